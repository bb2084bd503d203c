// The engine and the plugins are bound through the import table: a copy of
// the player that lacks one of them is refused by the system's loader before
// any of its code runs (the process ends with the loader's status, or does
// not start at all).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/player_process.h"

namespace {

namespace fs = std::filesystem;

// STATUS_DLL_NOT_FOUND, with which the loader ends a process whose import
// table names a library it cannot find.
constexpr DWORD kDllNotFound = 0xC0000135;

// The bundle, whole but for one library, in a folder of its own.
class BundleWithout {
 public:
  explicit BundleWithout(const std::wstring& library) {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temporary);
    folder_ = fs::path(temporary) /
              (L"velunor-without-" + library + L"-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::copy(BundleDirectory(), folder_, fs::copy_options::recursive);
    fs::remove(folder_ / library);
  }
  ~BundleWithout() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  BundleWithout(const BundleWithout&) = delete;
  BundleWithout& operator=(const BundleWithout&) = delete;

  std::wstring folder() const { return folder_.wstring(); }

 private:
  fs::path folder_;
};

class PlayerMissingLibraryTest : public testing::TestWithParam<const wchar_t*> {};

TEST_P(PlayerMissingLibraryTest, TheLoaderRefusesToStartIt) {
  const std::wstring library = GetParam();
  const BundleWithout copy(library);
  PlayerLaunch launch;
  launch.program_directory = copy.folder();
  const PlayerProcess player(launch);
  ASSERT_TRUE(player.started());
  EXPECT_EQ(player.WaitForExit(30000), std::optional<DWORD>(kDllNotFound));
  // Nothing of ours ran: no engine, no word from the player.
  EXPECT_EQ(ReadWholeFile(player.trace_path()), "");
  EXPECT_EQ(player.StandardError(), "");
}

INSTANTIATE_TEST_SUITE_P(Libraries, PlayerMissingLibraryTest,
                         testing::Values(L"flutter_windows.dll", L"window_manager_plugin.dll"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           return std::wstring(info.param) == L"flutter_windows.dll" ? "Engine"
                                                                                     : "Plugin";
                         });

}  // namespace
