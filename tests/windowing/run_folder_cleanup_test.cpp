// The host window removes dropped virtual files: this run's when it closes
// (all but a file still open), and those of ended runs when it opens.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drop/run_folder_name.h"
#include "drop/virtual_file_folders.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/test_paths.h"
#include "tests/support/virtual_file_checks.h"
#include "tests/windowing/window_test_support.h"
#include "win32/unique_handle.h"
#include "windowing/flutter_window.h"

namespace {

namespace fs = std::filesystem;

constexpr WindowOrigin kOrigin{10, 10};
constexpr WindowExtent kExtent{640, 360};

class HostWindow : public FlutterWindow {
 public:
  using FlutterWindow::FlutterWindow;
  using Win32Window::native_window;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
  const UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << path;
  DWORD written = 0;
  ASSERT_TRUE(
      ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::uint64_t StartTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(process, &created, &exited, &kernel, &user);
  return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

// A process of this session that does nothing until it is ended.
class IdleProcess {
 public:
  IdleProcess() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring command = L"cmd.exe /c exit";
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                         nullptr, nullptr, &startup, &info)) {
      process_.reset(info.hProcess);
      thread_.reset(info.hThread);
      run_ = RunIdentity{info.dwProcessId, StartTime(info.hProcess)};
    }
  }
  ~IdleProcess() { End(); }
  IdleProcess(const IdleProcess&) = delete;
  IdleProcess& operator=(const IdleProcess&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  const RunIdentity& run() const { return run_; }
  void End() {
    if (!process_) return;
    ::TerminateProcess(process_.get(), 0);
    ::WaitForSingleObject(process_.get(), 5000);
  }

 private:
  UniqueKernelHandle process_;
  UniqueKernelHandle thread_;
  RunIdentity run_;
};

fs::path FolderOf(const RunIdentity& run) {
  const std::u16string name = RunFolderName(run);
  return fs::path(ProgramTempFolder()) / std::wstring(name.begin(), name.end());
}

class RunFolderCleanupTest : public testing::Test {
 protected:
  void TearDown() override { TakeQuitMessage(); }

  velunor_test::EngineTraceFile trace_;
  RunFolderWatch run_folder_;
};

TEST_F(RunFolderCleanupTest, ClosingRemovesThisRunsFilesButOneStillOpen) {
  HostWindow window(EngineProject(velunor_test::StandinBundleDirectory()));
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  const std::optional<std::wstring> first = CreateDropFolder();
  const std::optional<std::wstring> second = CreateDropFolder();
  ASSERT_TRUE(first && second);
  fs::create_directory(fs::path(*first) / L"Album");
  WriteFile(fs::path(*first) / L"Album" / L"song.flac", "song");
  WriteFile(fs::path(*second) / L"clip.mp4", "clip");
  const fs::path held = fs::path(*second) / L"held.mp4";
  WriteFile(held, "held");
  // Open as a player would open a file: others may read, nobody may delete.
  UniqueFileHandle open_file(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(open_file);

  ::DestroyWindow(window.native_window());

  EXPECT_FALSE(fs::exists(*first));
  EXPECT_EQ(FolderEntries(RunFolder()),
            (std::vector<std::string>{fs::path(*second).filename().string(),
                                      fs::path(*second).filename().string() + "/held.mp4"}));
  open_file.reset();
}

TEST_F(RunFolderCleanupTest, OpeningRemovesTheFoldersOfEndedRunsOnly) {
  IdleProcess ended;
  IdleProcess running;
  ASSERT_TRUE(ended.started() && running.started());
  ended.End();
  const RunIdentity self{::GetCurrentProcessId(), StartTime(::GetCurrentProcess())};
  const RunIdentity reused{self.process_id, self.start_time + 1};
  const fs::path program = ProgramTempFolder();
  const std::vector<fs::path> removed = {FolderOf(ended.run()), FolderOf(reused)};
  const std::vector<fs::path> kept = {FolderOf(running.run()), FolderOf(self), program / L"notes",
                                      program / L"12-0123456789ABCDEF.txt"};
  for (const fs::path& folder : removed) {
    fs::create_directories(folder / L"3" / L"Album");
    WriteFile(folder / L"3" / L"Album" / L"left.flac", "left behind");
  }
  for (const fs::path& folder : kept) fs::create_directories(folder);

  HostWindow window(EngineProject(velunor_test::StandinBundleDirectory()));
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));

  for (const fs::path& folder : removed) EXPECT_FALSE(fs::exists(folder)) << folder;
  for (const fs::path& folder : kept) EXPECT_TRUE(fs::exists(folder)) << folder;
  for (const fs::path& folder : kept) fs::remove_all(folder);
}

}  // namespace
