// What a failing wait for a player reports: its exit state, the tail of its
// engine trace and, for a player that hangs, its threads' stacks, which are
// also kept in a file beside the test's output. Every player a test started
// is ended by the test.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/app/player_process.h"
#include "tests/support/engine_trace.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr DWORD kHangTimeoutMs = 60000;

PlayerLaunch WithSwitch(const wchar_t* name, const wchar_t* value) {
  PlayerLaunch launch;
  launch.environment = {{name, value}};
  return launch;
}

// The message of a wait for the window that fails, as a test writes it.
std::string FailedWaitMessage(const PlayerProcess& player) {
  testing::TestPartResultArray failures;
  {
    const testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    EXPECT_NE(player.WaitForShownWindow(2000), nullptr) << player.Evidence();
  }
  return failures.size() == 1 ? failures.GetTestPartResult(0).message() : std::string();
}

std::string ThreadHeader(DWORD thread_id) {
  char header[32];
  std::snprintf(header, sizeof(header), "thread 0x%04lx:", static_cast<unsigned long>(thread_id));
  return header;
}

bool TraceHolds(const PlayerProcess& player, const char* function) {
  return !velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(player.trace_path()), function)
              .empty();
}

TEST(HangEvidenceTest, AHungPlayerShowsItsStacksAndTraceTailInTheFailingWaitAndIsEnded) {
  UniqueKernelHandle watched;
  {
    const PlayerProcess player(
        WithSwitch(L"VELUNOR_STANDIN_HANG", L"FlutterDesktopViewControllerCreate"));
    ASSERT_TRUE(player.started());
    watched.reset(OpenProcess(SYNCHRONIZE, FALSE, player.process_id()));
    ASSERT_TRUE(watched);
    // It stops for good in the view's creation: the window never comes.
    const ULONGLONG deadline = GetTickCount64() + kHangTimeoutMs;
    while (!TraceHolds(player, "Hang") && GetTickCount64() < deadline) Sleep(50);
    ASSERT_TRUE(TraceHolds(player, "Hang")) << player.Evidence();

    const std::string message = FailedWaitMessage(player);
    EXPECT_THAT(message, HasSubstr("velunor_player.exe"));
    EXPECT_THAT(message, HasSubstr(": running"));
    // The trace's last lines: the call that hung and the stand-in's word of it.
    EXPECT_THAT(message, HasSubstr(R"({"fn":"FlutterDesktopViewControllerCreate")"));
    EXPECT_THAT(message, HasSubstr(R"({"fn":"Hang","in":"FlutterDesktopViewControllerCreate"})"));
    // The debugger's backtraces, and each thread's stack as found on it:
    // the hung one stopped in Sleep inside the engine, called from the player.
    EXPECT_THAT(message, HasSubstr("Backtrace:"));
    const std::size_t main_thread = message.find(ThreadHeader(player.main_thread_id()));
    ASSERT_NE(main_thread, std::string::npos) << message;
    const std::string hung =
        message.substr(main_thread, message.find("thread 0x", main_thread + 1) - main_thread);
    EXPECT_THAT(hung, HasSubstr("  at "));
    EXPECT_THAT(hung, HasSubstr("from flutter_windows.dll+0x"));
    EXPECT_THAT(hung, HasSubstr("from velunor_player.exe+0x"));
    // Kept beside the test's output.
    const std::size_t kept = message.find("kept in ");
    ASSERT_NE(kept, std::string::npos) << message;
    const std::string file = message.substr(kept + 8, message.find(')', kept) - kept - 8);
    EXPECT_THAT(file, HasSubstr("\\Testing\\evidence\\"));
    const std::string saved = ReadWholeFile(Utf8ToUtf16(file));
    EXPECT_THAT(saved, HasSubstr(ThreadHeader(player.main_thread_id())));
    // The debugger let go: the player still runs, as it did.
    EXPECT_EQ(WaitForSingleObject(watched.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  }
  // The test's player object ended it.
  EXPECT_EQ(WaitForSingleObject(watched.get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(HangEvidenceTest, APlayerThatEndedShowsItsExitCodeAndTraceTailWithoutStacks) {
  const PlayerProcess player(WithSwitch(L"VELUNOR_STANDIN_FAIL_ENGINE", L"1"));
  ASSERT_TRUE(player.WaitForExit(kHangTimeoutMs).has_value()) << player.Evidence();
  const std::string message = FailedWaitMessage(player);
  EXPECT_THAT(message, HasSubstr(": exited with code 1"));
  EXPECT_THAT(message, HasSubstr(R"({"fn":"FlutterDesktopEngineCreate")"));
  EXPECT_THAT(message, Not(HasSubstr("Backtrace:")));
}

}  // namespace
