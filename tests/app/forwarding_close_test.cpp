// A primary closed just after launches handed it their items, with real
// processes: items a launch was told were taken open exactly once across
// the players (the closing one hands what it did not send to a new player),
// and none opens twice because its launch gave up and opened it itself.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/forwarding_client.h"
#include "app/forwarding_protocol.h"
#include "app/instance_identity.h"
#include "app/open_batch.h"
#include "standin/engine/trace_names.h"
#include "tests/app/opened_items_trace.h"
#include "tests/app/player_process.h"
#include "tests/support/engine_trace.h"
#include "win32/unique_handle.h"

namespace {

using velunor_test::DecodeJsonStringArray;
using velunor_test::ReadEngineTrace;
using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;
// The closing player waits for its successor to take the items.
constexpr DWORD kHandoverExitTimeoutMs = 90000;
constexpr DWORD kOpenTimeoutMs = 60000;
constexpr DWORD kNothingMoreMs = static_cast<DWORD>(kBatchLongestMs) + 500;
constexpr int kLaunches = 3;

PlayerLaunch Launch(const std::wstring& arguments) {
  PlayerLaunch launch;
  launch.arguments = arguments;
  return launch;
}

// How often each item was opened, in the players whose traces these are: as
// a message on "desktop_open" or as an entrypoint argument.
std::map<std::string, int> OpenedItems(const std::vector<std::wstring>& traces) {
  std::map<std::string, int> opened;
  for (const std::wstring& trace : traces) {
    for (const OpenMessage& message : OpenMessages(trace)) {
      for (const std::string& item : message.items) ++opened[item];
    }
    for (const TraceRecord& created :
         RecordsNamed(ReadEngineTrace(trace), ENGINE_FN(FlutterDesktopEngineCreate))) {
      if (created.Integer("argc") == 0) continue;
      for (const std::string& argument :
           DecodeJsonStringArray(created.Raw("argv")).value_or(std::vector<std::string>{"?"})) {
        ++opened[argument];
      }
    }
  }
  return opened;
}

// Waits until each item was opened, then long enough for any second opening
// to have come, and expects each opened exactly once.
void ExpectEachOpenedOnce(const std::vector<std::wstring>& traces,
                          const std::vector<std::string>& expected) {
  const ULONGLONG deadline = GetTickCount64() + kOpenTimeoutMs;
  for (;;) {
    const std::map<std::string, int> opened = OpenedItems(traces);
    const bool all = std::all_of(expected.begin(), expected.end(),
                                 [&opened](const std::string& item) { return opened.count(item); });
    if (all || GetTickCount64() >= deadline) break;
    Sleep(200);
  }
  Sleep(kNothingMoreMs);
  const std::map<std::string, int> opened = OpenedItems(traces);
  for (const std::string& item : expected) {
    EXPECT_EQ(opened.count(item) != 0 ? opened.at(item) : 0, 1) << item;
  }
}

// Waits until the launch ended (it handed its items over) or shows a window
// of its own.
void WaitUntilDecided(const PlayerProcess& launch) {
  const ULONGLONG deadline = GetTickCount64() + kShowTimeoutMs;
  while (GetTickCount64() < deadline) {
    if (launch.WaitForExit(10)) return;
    const HWND window = launch.FindPlayerWindow();
    if (window != nullptr && IsWindowVisible(window)) return;
  }
  ADD_FAILURE() << "a launch neither ended nor showed a window";
}

// Closes every player window left (the players the closing one started), as
// a user does, and waits for those players to end.
void CloseRemainingPlayers() {
  const ULONGLONG deadline = GetTickCount64() + kHandoverExitTimeoutMs;
  while (GetTickCount64() < deadline) {
    const HWND window = FindPlayerWindow(0);
    if (window == nullptr) return;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    const UniqueKernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, owner));
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (process) WaitForSingleObject(process.get(), kExitTimeoutMs);
  }
  ADD_FAILURE() << "players started by the closing one did not end";
}

class ForwardingCloseTest : public testing::TestWithParam<DWORD> {};

TEST_P(ForwardingCloseTest, ItemsTakenJustBeforeTheCloseOpenExactlyOnce) {
  const DWORD offset_ms = GetParam();
  std::vector<std::wstring> names;
  for (int number = 0; number < kLaunches; ++number) {
    names.push_back(L"closing " + std::to_wstring(offset_ms) + L" ep " + std::to_wstring(number) +
                    L".mkv");
  }
  const MediaFolder media(L"velunor closing", names);

  PlayerProcess primary(Launch(L""));
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);

  std::vector<PlayerLaunch> started;
  for (const std::wstring& name : names) started.push_back(Launch(Quoted(media / name)));
  const std::vector<std::unique_ptr<PlayerProcess>> launches = StartTogether(started);
  // The players the closing one starts trace to its file: they inherit its
  // environment.
  std::vector<std::wstring> traces = {primary.trace_path()};
  for (const auto& launch : launches) {
    ASSERT_TRUE(launch->started());
    traces.push_back(launch->trace_path());
    WaitUntilDecided(*launch);
  }

  // Which path the items took depends on scheduling: a figure, not a check.
  const auto handed_over = std::count_if(launches.begin(), launches.end(), [](const auto& launch) {
    return launch->WaitForExit(0).has_value() && launch->FindPlayerWindow() == nullptr;
  });
  std::printf("%d ms: %d of %d launches handed their items over\n", static_cast<int>(offset_ms),
              static_cast<int>(handed_over), kLaunches);

  // The close comes this long after the last launch ended.
  Sleep(offset_ms);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kHandoverExitTimeoutMs), 0u);

  std::vector<std::string> expected;
  for (const std::wstring& name : names) expected.push_back(Utf8(media / name));
  ExpectEachOpenedOnce(traces, expected);

  for (const auto& launch : launches) {
    if (const HWND own = launch->FindPlayerWindow()) PostMessageW(own, WM_CLOSE, 0, 0);
    EXPECT_EQ(launch->WaitForExit(kExitTimeoutMs), 0u);
  }
  CloseRemainingPlayers();
}

// More items than one command line holds, taken just before the close: the
// new player gets what its command line holds, the rest follow it through
// the pipe.
TEST(ForwardingCloseHandoverTest, MoreItemsThanOneCommandLineHoldsOpenExactlyOnce) {
  std::vector<std::u16string> links;
  std::vector<std::string> expected;
  for (int number = 0; number < 400; ++number) {
    std::u16string link = u"https://example.com/closing/";
    for (const char digit : std::to_string(number)) link.push_back(static_cast<char16_t>(digit));
    link += u"/" + std::u16string(100, u'v');
    expected.push_back(Utf8(std::wstring(link.begin(), link.end())));
    links.push_back(std::move(link));
  }
  PlayerProcess primary(Launch(L""));
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);

  // This process forwards as a launch does, and the close follows at once.
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();
  ASSERT_TRUE(identity.has_value());
  const ForwardingResult forwarded = ForwardToPrimary(*identity, EncodeOpenRequest(links),
                                                      GetTickCount64() + kForwardingPatienceMs);
  ASSERT_EQ(forwarded.outcome, ForwardingResult::Outcome::kTaken);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kHandoverExitTimeoutMs), 0u);

  ExpectEachOpenedOnce({primary.trace_path()}, expected);
  CloseRemainingPlayers();
}

INSTANTIATE_TEST_SUITE_P(MillisecondsAfterTheLaunches, ForwardingCloseTest,
                         testing::Values(0u, 100u, 300u, 500u, 700u));

}  // namespace
