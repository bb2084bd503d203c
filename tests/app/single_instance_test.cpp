// One player for every file, with real processes: launches of items hand
// them to the running primary, which sends them to the application on
// "desktop_open"; every other launch opens its own window as before.
#include <windows.h>

#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/forwarding_protocol.h"
#include "app/instance_identity.h"
#include "app/open_batch.h"
#include "app/primary_claim.h"
#include "standin/engine/trace_names.h"
#include "tests/app/opened_items_trace.h"
#include "tests/app/player_process.h"
#include "tests/app/players_started_together.h"
#include "tests/support/engine_trace.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;
using velunor_test::DecodeJsonStringArray;
using velunor_test::ReadEngineTrace;
using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;
// Far beyond a batch's longest wait.
constexpr DWORD kMessageTimeoutMs = 10000;
// Long enough for a batch that would still come to have come.
constexpr DWORD kNothingMoreMs = static_cast<DWORD>(kBatchLongestMs) + 500;

std::vector<TraceRecord> EngineCreations(const PlayerProcess& player) {
  return RecordsNamed(ReadEngineTrace(player.trace_path()), ENGINE_FN(FlutterDesktopEngineCreate));
}

std::vector<std::string> EntrypointArguments(const PlayerProcess& player) {
  const std::vector<TraceRecord> created = EngineCreations(player);
  if (created.size() != 1 || created[0].Integer("argc") == 0) return {};
  return DecodeJsonStringArray(created[0].Raw("argv")).value_or(std::vector<std::string>{"?"});
}

PlayerLaunch Launch(const std::wstring& arguments, const std::wstring& working_directory = L"") {
  PlayerLaunch launch;
  launch.arguments = arguments;
  launch.working_directory = working_directory;
  return launch;
}

// A launch that handed its items over: it ended with 0 and never started an engine.
void ExpectForwarded(const PlayerProcess& launch) {
  EXPECT_EQ(launch.WaitForExit(kExitTimeoutMs), 0u);
  EXPECT_THAT(EngineCreations(launch), IsEmpty());
}

// A launch that opened its own window with these entrypoint arguments; it is
// closed afterwards, as a user closes it.
void ExpectOwnWindowAndClose(const PlayerProcess& launch,
                             const std::vector<std::string>& arguments) {
  const HWND window = launch.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(EngineCreations(launch).size(), 1u);
  EXPECT_EQ(EntrypointArguments(launch), arguments);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(launch.WaitForExit(kExitTimeoutMs), 0u);
}

bool NaturallyOrdered(const std::vector<std::string>& items) {
  std::vector<std::wstring> wide;
  for (const std::string& item : items) wide.push_back(Utf8ToUtf16(item));
  return std::is_sorted(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
    return StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
  });
}

std::wstring Episode(int number) { return L"ep " + std::to_wstring(number) + L".mkv"; }

TEST(SingleInstanceTest, LaunchesOfItemsReachThePrimaryAsOrderedMessagesAndOthersOpenTheirOwn) {
  std::vector<std::wstring> names = {L"own.mkv", L"Extra.mkv"};
  for (int number = 1; number <= 20; ++number) names.push_back(Episode(number));
  const MediaFolder shows(L"velunor shows", names);
  const MediaFolder elsewhere(L"velunor elsewhere", {});

  PlayerProcess primary(Launch(Quoted(shows / L"own.mkv")));
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);
  // The first player's own item is its entrypoint argument, as it always was.
  EXPECT_THAT(EntrypointArguments(primary), ElementsAre(Utf8(shows / L"own.mkv")));

  // Twenty at once, the last episode first, while the player is minimised.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  std::vector<PlayerLaunch> twenty;
  for (int number = 20; number >= 1; --number) {
    twenty.push_back(Launch(Quoted(shows / Episode(number))));
  }
  std::vector<std::unique_ptr<PlayerProcess>> launches = StartTogether(twenty);
  for (const auto& launch : launches) ExpectForwarded(*launch);
  std::vector<std::string> episodes;
  for (int number = 1; number <= 20; ++number) episodes.push_back(Utf8(shows / Episode(number)));
  std::vector<OpenMessage> messages =
      WaitForOpenMessages(primary.trace_path(), 1, kMessageTimeoutMs);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].items, ElementsAreArray(episodes));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), window);

  // Relative paths from other working folders, links as given, a folder,
  // several items in one launch, the same file named twice.
  const std::wstring shows_name = shows.path().substr(shows.path().rfind(L'\\') + 1);
  const std::wstring links =
      L"https://example.com/watch?v=1&t=2 \"magnet:?xt=urn:btih:ABC&dn=Ep 1\" file:///C:/a%20b.mkv";
  launches.clear();
  launches.push_back(std::make_unique<PlayerProcess>(
      Launch(L"\"ep 3.mkv\" extra.mkv \"..\\" + shows_name + L"\\EXTRA.MKV\"", shows.path())));
  launches.push_back(std::make_unique<PlayerProcess>(
      Launch(Quoted(L"..\\" + shows_name + L"\\ep 3.mkv"), elsewhere.path())));
  launches.push_back(std::make_unique<PlayerProcess>(Launch(links)));
  launches.push_back(std::make_unique<PlayerProcess>(Launch(Quoted(shows.path()))));
  for (const auto& launch : launches) ExpectForwarded(*launch);
  messages = WaitForOpenMessages(primary.trace_path(), 2, kMessageTimeoutMs);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_THAT(
      messages[1].items,
      UnorderedElementsAreArray(
          {Utf8(shows / L"ep 3.mkv"), Utf8(shows / L"extra.mkv"), Utf8(shows.path()),
           std::string("https://example.com/watch?v=1&t=2"),
           std::string("magnet:?xt=urn:btih:ABC&dn=Ep 1"), std::string("file:///C:/a%20b.mkv")}));
  EXPECT_TRUE(NaturallyOrdered(messages[1].items));

  // These open their own window, the primary running or not.
  struct OwnWindow {
    std::wstring arguments;
    std::vector<std::string> expected;
  };
  const std::wstring episode = shows / Episode(1);
  const std::vector<OwnWindow> own_windows = {
      {L"", {}},
      {L"--fullscreen", {"--fullscreen"}},
      {Quoted(shows / L"missing.mkv"), {Utf8(shows / L"missing.mkv")}},
      {L"\"\"", {""}},
      {Quoted(episode) + L" --start=30", {Utf8(episode), "--start=30"}},
      {L"--new-window " + Quoted(episode), {Utf8(episode)}},
      {L"--new-window --new-window", {"--new-window"}},
      // Not COM's launch: that has the embedding argument alone.
      {Quoted(episode) + L" /EMBEDDING", {Utf8(episode), "/EMBEDDING"}},
  };
  launches.clear();
  for (const OwnWindow& own : own_windows) {
    launches.push_back(std::make_unique<PlayerProcess>(Launch(own.arguments)));
  }
  for (std::size_t index = 0; index < own_windows.size(); ++index) {
    SCOPED_TRACE(Utf8(own_windows[index].arguments));
    ExpectOwnWindowAndClose(*launches[index], own_windows[index].expected);
  }
  Sleep(kNothingMoreMs);
  EXPECT_EQ(OpenMessages(primary.trace_path()).size(), 2u);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kExitTimeoutMs), 0u);
}

TEST(SingleInstanceTest, LaunchesThatKeepComingAreSentAtLeastEveryTwoSeconds) {
  std::vector<std::wstring> names;
  for (int number = 1; number <= 12; ++number) names.push_back(Episode(number));
  const MediaFolder shows(L"velunor series", names);
  PlayerProcess primary(Launch(L""));
  ASSERT_NE(primary.WaitForShownWindow(kShowTimeoutMs), nullptr);

  // One launch every quarter of a second, each well within the quiet spell
  // of the one before, for longer than a batch may wait.
  std::vector<std::unique_ptr<PlayerProcess>> launches;
  const ULONGLONG start = GetTickCount64();
  for (int number = 1; number <= 12; ++number) {
    const ULONGLONG due = start + 250 * static_cast<ULONGLONG>(number - 1);
    if (GetTickCount64() < due) Sleep(static_cast<DWORD>(due - GetTickCount64()));
    launches.push_back(std::make_unique<PlayerProcess>(Launch(Quoted(shows / Episode(number)))));
  }
  for (const auto& launch : launches) ExpectForwarded(*launch);
  const int64_t last_arrived_us = CounterMicroseconds();

  std::vector<OpenMessage> messages;
  std::vector<std::string> delivered;
  const ULONGLONG deadline = GetTickCount64() + kMessageTimeoutMs;
  while (delivered.size() < names.size() && GetTickCount64() < deadline) {
    messages = WaitForOpenMessages(primary.trace_path(), messages.size() + 1, 500);
    delivered.clear();
    for (const OpenMessage& message : messages) {
      delivered.insert(delivered.end(), message.items.begin(), message.items.end());
    }
  }
  std::vector<std::string> expected;
  for (const std::wstring& name : names) expected.push_back(Utf8(shows / name));
  EXPECT_THAT(delivered, UnorderedElementsAreArray(expected));
  ASSERT_GE(messages.size(), 2u);
  // The first batch went out while launches were still arriving.
  EXPECT_LT(messages[0].time_us, last_arrived_us);
  for (const OpenMessage& message : messages) EXPECT_TRUE(NaturallyOrdered(message.items));
}

TEST(SingleInstanceTest, APrimaryThatDoesNotAnswerNeverDeliversWhatItWasSentThen) {
  const MediaFolder media(L"velunor stuck", {L"sent while stuck.mkv", L"sent after.mkv"});
  PlayerProcess primary(Launch(L""));
  ASSERT_NE(primary.WaitForShownWindow(kShowTimeoutMs), nullptr);

  // Its user-interface thread stops; its endpoint's thread still runs.
  const UniqueKernelHandle ui_thread(
      OpenThread(THREAD_SUSPEND_RESUME, FALSE, primary.main_thread_id()));
  ASSERT_TRUE(ui_thread);
  ASSERT_NE(SuspendThread(ui_thread.get()), static_cast<DWORD>(-1));
  {
    const ULONGLONG started = GetTickCount64();
    const PlayerProcess launch(Launch(Quoted(media / L"sent while stuck.mkv")));
    ExpectOwnWindowAndClose(launch, {Utf8(media / L"sent while stuck.mkv")});
    EXPECT_GE(GetTickCount64() - started, kForwardingPatienceMs);
  }
  ASSERT_NE(ResumeThread(ui_thread.get()), static_cast<DWORD>(-1));

  // It answers again and takes the next launch; what it was sent while it
  // did not answer never comes.
  const PlayerProcess after(Launch(Quoted(media / L"sent after.mkv")));
  ExpectForwarded(after);
  ASSERT_EQ(WaitForOpenMessages(primary.trace_path(), 1, kMessageTimeoutMs).size(), 1u);
  Sleep(kNothingMoreMs);
  const std::vector<OpenMessage> messages = OpenMessages(primary.trace_path());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].items, ElementsAre(Utf8(media / L"sent after.mkv")));
}

TEST(SingleInstanceTest, ALaunchWhoseEndpointNeverAnswersOpensItsOwnWindowAfterTwoSeconds) {
  const MediaFolder media(L"velunor silent", {L"clip.mkv"});
  // An endpoint of the same user that takes the request and says nothing.
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();
  ASSERT_TRUE(identity.has_value());
  const UniqueFileHandle silent = CreateEndpointInstance(*identity, true);
  ASSERT_TRUE(silent);

  const ULONGLONG started = GetTickCount64();
  const PlayerProcess launch(Launch(Quoted(media / L"clip.mkv")));
  ExpectOwnWindowAndClose(launch, {Utf8(media / L"clip.mkv")});
  EXPECT_GE(GetTickCount64() - started, kForwardingPatienceMs);
}

TEST(SingleInstanceTest, ALaunchTakesThePlaceOfAPrimaryThatIsGone) {
  const MediaFolder media(L"velunor gone", {L"first.mkv", L"second.mkv"});
  {
    const PlayerProcess gone(Launch(L""));
    ASSERT_NE(gone.WaitForShownWindow(kShowTimeoutMs), nullptr);
    // Ended without a word (the destructor terminates it), its endpoint and
    // its place with it.
  }
  const PlayerProcess successor(Launch(Quoted(media / L"first.mkv")));
  const HWND window = successor.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);
  EXPECT_THAT(EntrypointArguments(successor), ElementsAre(Utf8(media / L"first.mkv")));

  const PlayerProcess next(Launch(Quoted(media / L"second.mkv")));
  ExpectForwarded(next);
  const std::vector<OpenMessage> messages =
      WaitForOpenMessages(successor.trace_path(), 1, kMessageTimeoutMs);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].items, ElementsAre(Utf8(media / L"second.mkv")));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(successor.WaitForExit(kExitTimeoutMs), 0u);
}

}  // namespace
