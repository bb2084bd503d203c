// The real player's start-up cleanup of what ended runs left: in the fresh
// folders runs make beside the program's folder, and beside a window that
// opens and closes at once however much there is to clean.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/owned_files.h"
#include "drop/run_folder.h"
#include "drop/run_folder_name.h"
#include "drop/virtual_file_folders.h"
#include "tests/app/player_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/message_pump.h"
#include "tests/support/virtual_file_checks.h"

namespace {

namespace fs = std::filesystem;

using velunor_test::PumpMessagesUntil;

fs::path ProgramFolderPath() { return fs::path(ProgramTempFolder()); }

// The program's folder as other tests left it, set aside for the test.
class StartCleanupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (fs::exists(ProgramFolderPath())) {
      ASSERT_TRUE(::MoveFileW(ProgramFolderPath().c_str(), set_aside_.c_str())) << ::GetLastError();
    }
    // Only now is whatever appears at the name the test's own.
    program_folder_is_ours_ = true;
  }
  void TearDown() override {
    std::error_code error;
    for (const fs::path& folder : leftovers_) fs::remove_all(folder, error);
    if (!program_folder_is_ours_) return;
    fs::remove_all(ProgramFolderPath(), error);
    if (fs::exists(set_aside_)) {
      EXPECT_TRUE(::MoveFileW(set_aside_.c_str(), ProgramFolderPath().c_str())) << ::GetLastError();
    }
  }

  // Closes the player as a user does; its exit code.
  static std::optional<DWORD> Close(const PlayerProcess& player) {
    ::PostMessageW(player.FindPlayerWindow(), WM_CLOSE, 0, 0);
    return player.WaitForExit(10000);
  }

  const fs::path set_aside_ = ProgramFolderPath().wstring() + L" (set aside)";
  std::vector<fs::path> leftovers_;
  // False when the folder others left could not be set aside: then the
  // test leaves the name alone.
  bool program_folder_is_ours_ = false;
};

TEST_F(StartCleanupTest, AnEndedRunInAFreshFolderGoesAtTheNextStart) {
  // The program's folder fails its check: runs make fresh folders beside it.
  ASSERT_TRUE(velunor_test::WriteNewFile(ProgramFolderPath(), "not a folder"));
  fs::path fresh;
  {
    // A run cut short in the middle of a copy, as a kill leaves it.
    std::shared_ptr<RunFolder> run = RunFolder::Create();
    ASSERT_NE(run, nullptr);
    const std::optional<HeldFolder> drop = run->CreateDropFolder();
    ASSERT_TRUE(drop.has_value());
    const UniqueFileHandle file = run->CreateFile(*drop, L"film.mkv");
    ASSERT_TRUE(file);
    const std::string part(512 * 1024, 'p');
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), part.data(), static_cast<DWORD>(part.size()), &written, nullptr));
    const fs::path made = run->display_path();
    fresh = made.parent_path();
    leftovers_.push_back(fresh);
    const std::u16string name = FormatRunFolderName({velunor_test::EndedRunIdentity(), 0xC0FFEE});
    run.reset();
    ASSERT_TRUE(
        ::MoveFileW(made.c_str(), (fresh / std::wstring(name.begin(), name.end())).c_str()));
  }
  ASSERT_TRUE(IsFreshProgramFolderName(fresh.filename().u16string())) << fresh;

  PlayerProcess next(PlayerLaunch{});
  ASSERT_NE(next.WaitForShownWindow(30000), nullptr) << next.StandardError();
  EXPECT_TRUE(PumpMessagesUntil([&] { return !fs::exists(fresh); }, 30000))
      << testing::PrintToString(FolderEntries(fresh));
  EXPECT_EQ(Close(next), std::optional<DWORD>(0));
}

TEST_F(StartCleanupTest, TheWindowOpensAndClosesWhileABigCleanupIsPending) {
  fs::create_directory(ProgramFolderPath());
  for (int run = 0; run < 3; ++run) {
    leftovers_.push_back(velunor_test::PlantForgedEndedRun(
        ProgramFolderPath(), static_cast<std::uint64_t>(kMaxManifestBytes)));
    ASSERT_FALSE(leftovers_.back().empty());
  }

  PlayerProcess player(PlayerLaunch{});
  ASSERT_NE(player.WaitForShownWindow(30000), nullptr) << player.StandardError();
  EXPECT_EQ(Close(player), std::optional<DWORD>(0)) << player.StandardError();
}

}  // namespace
