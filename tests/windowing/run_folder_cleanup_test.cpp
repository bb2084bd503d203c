// The host window removes what the run wrote for dropped virtual files when
// it closes, and what ended runs left when it opens.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "drop/owned_files.h"
#include "drop/run_folder_name.h"
#include "drop/virtual_file_folders.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/hostile_files.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_file_checks.h"
#include "tests/windowing/window_test_support.h"
#include "windowing/flutter_window.h"

namespace {

namespace fs = std::filesystem;

constexpr WindowOrigin kOrigin{10, 10};
constexpr WindowExtent kExtent{640, 360};

// One file in a new drop folder of the run; the file's path.
fs::path WriteOneFile(RunFolder& run) {
  const std::optional<HeldFolder> drop = run.CreateDropFolder();
  if (!drop) return {};
  const UniqueFileHandle file = run.CreateFile(*drop, L"clip.mp4");
  if (!file) return {};
  return fs::path(DisplayPath(drop->final_path)) / L"clip.mp4";
}

class RunFolderCleanupTest : public testing::Test {
 protected:
  void TearDown() override { TakeQuitMessage(); }

  velunor_test::EngineTraceFile trace_;
  RunFolderWatch run_folder_;
};

TEST_F(RunFolderCleanupTest, ClosingRemovesWhatThisRunWrote) {
  HostWindow window(EngineProject(velunor_test::StandinBundleDirectory()));
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  const std::shared_ptr<RunFolder> run = ThisRunFolder();
  ASSERT_NE(run, nullptr);
  const fs::path file = WriteOneFile(*run);
  ASSERT_FALSE(file.empty());
  const fs::path folder = run->display_path();

  ::DestroyWindow(window.native_window());

  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RunFolderCleanupTest, OpeningRemovesWhatEndedRunsLeftOnly) {
  std::shared_ptr<RunFolder> ended_run = RunFolder::Create();
  std::shared_ptr<RunFolder> running = RunFolder::Create();
  ASSERT_TRUE(ended_run && running);
  ASSERT_FALSE(WriteOneFile(*ended_run).empty() || WriteOneFile(*running).empty());
  // The first is let go as a crash lets go, and named for a process that ended.
  const fs::path made = ended_run->display_path();
  ended_run.reset();
  const std::u16string ended_name = FormatRunFolderName({velunor_test::EndedRunIdentity(), 0x5EED});
  const fs::path ended = made.parent_path() / std::wstring(ended_name.begin(), ended_name.end());
  ASSERT_TRUE(::MoveFileW(made.c_str(), ended.c_str()));

  HostWindow window(EngineProject(velunor_test::StandinBundleDirectory()));
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));

  // Removed beside the start, by a thread of its own, once the window shows.
  EXPECT_TRUE(velunor_test::PumpMessagesUntil([&] { return !fs::exists(ended); }, 30000));
  // This process still runs: its other folder is not an ended run's.
  EXPECT_TRUE(fs::exists(running->display_path()));
  running->RemoveAll();
}

}  // namespace
