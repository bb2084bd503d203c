// One player for every file, with real processes: launches of items hand
// them to the running primary, which sends them to the application on
// "desktop_open"; every other launch opens its own window as before.
#include <windows.h>

#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/forwarding_client.h"
#include "app/forwarding_protocol.h"
#include "app/instance_identity.h"
#include "app/open_batch.h"
#include "app/primary_claim.h"
#include "standin/engine/trace_names.h"
#include "tests/app/opened_items_trace.h"
#include "tests/app/player_process.h"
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
  EXPECT_EQ(launch.WaitForExit(kExitTimeoutMs), 0u) << launch.Evidence();
  EXPECT_THAT(EngineCreations(launch), IsEmpty()) << launch.Evidence();
}

// A launch that opened its own window with these entrypoint arguments; it is
// closed afterwards, as a user closes it.
void ExpectOwnWindowAndClose(const PlayerProcess& launch,
                             const std::vector<std::string>& arguments) {
  const HWND window = launch.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << launch.Evidence();
  EXPECT_EQ(EngineCreations(launch).size(), 1u);
  EXPECT_EQ(EntrypointArguments(launch), arguments);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(launch.WaitForExit(kExitTimeoutMs), 0u) << launch.Evidence();
}

std::vector<PlayerLaunch> LaunchesOf(const std::vector<std::wstring>& arguments) {
  std::vector<PlayerLaunch> launches;
  for (const std::wstring& argument : arguments) launches.push_back(Launch(argument));
  return launches;
}

std::wstring Episode(int number) { return L"ep " + std::to_wstring(number) + L".mkv"; }

TEST(SingleInstanceTest, LaunchesOfItemsReachThePrimaryAsOrderedMessagesAndOthersOpenTheirOwn) {
  std::vector<std::wstring> names = {L"own.mkv", L"Extra.mkv"};
  for (int number = 1; number <= 20; ++number) names.push_back(Episode(number));
  const MediaFolder shows(L"velunor shows", names);
  const MediaFolder elsewhere(L"velunor elsewhere", {});

  PlayerProcess primary(Launch(Quoted(shows / L"own.mkv")));
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << primary.Evidence();
  // The first player's own item is its entrypoint argument, as it always was.
  EXPECT_THAT(EntrypointArguments(primary), ElementsAre(Utf8(shows / L"own.mkv")));

  // Twenty at once, as the shell starts a selection's launches, the last
  // episode first, while the player is minimised.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  std::vector<std::wstring> arguments;
  for (int number = 20; number >= 1; --number) arguments.push_back(Quoted(shows / Episode(number)));
  std::vector<std::unique_ptr<PlayerProcess>> launches = StartTogether(LaunchesOf(arguments));
  std::vector<std::string> episodes;
  for (int number = 20; number >= 1; --number) {
    const std::string episode = Utf8(shows / Episode(number));
    if (ForwardedOrOwnWindow(*launches[20 - number], {episode})) episodes.push_back(episode);
  }
  ASSERT_FALSE(episodes.empty()) << "no launch was taken" << primary.Evidence();
  std::vector<OpenMessage> messages =
      WaitForAllItems(primary.trace_path(), episodes, 0, kMessageTimeoutMs);
  // How many messages they became depends on when each arrived (the
  // forwarding benchmark measures it); each episode taken comes exactly once,
  // none other comes, and each message is in natural order.
  EXPECT_THAT(ItemsOfMessages(messages), UnorderedElementsAreArray(episodes)) << primary.Evidence();
  EXPECT_TRUE(OrderedAndDistinct(messages));
  std::printf("20 launches started together: %zu taken, as %zu message(s)\n", episodes.size(),
              messages.size());
  EXPECT_FALSE(IsIconic(window));
  // A launch that opened its own window may hold the foreground.
  if (episodes.size() == 20) {
    EXPECT_EQ(GetForegroundWindow(), window);
  }

  // Relative paths from other working folders, links as given, a folder,
  // several items in one launch, the same file named twice in one launch.
  const std::size_t first_of_mixed = messages.size();
  const std::wstring shows_name = shows.path().substr(shows.path().rfind(L'\\') + 1);
  const std::wstring links =
      L"https://example.com/watch?v=1&t=2 \"magnet:?xt=urn:btih:ABC&dn=Ep 1\" file:///C:/a%20b.mkv";
  const std::wstring relative_up = L"..\\" + shows_name + L"\\";
  launches = StartTogether({
      Launch(L"\"ep 3.mkv\" extra.mkv " + Quoted(relative_up + L"EXTRA.MKV") + L" " +
                 Quoted(relative_up + L"ep 3.mkv"),
             shows.path()),
      Launch(Quoted(relative_up + L"ep 4.mkv"), elsewhere.path()),
      Launch(links),
      Launch(Quoted(shows.path())),
  });
  // Each launch: what it hands over, and its arguments as its own window would get them.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> expected = {
      {{Utf8(shows / L"ep 3.mkv"), Utf8(shows / L"extra.mkv")},
       {"ep 3.mkv", "extra.mkv", Utf8(relative_up + L"EXTRA.MKV"),
        Utf8(relative_up + L"ep 3.mkv")}},
      {{Utf8(shows / L"ep 4.mkv")}, {Utf8(relative_up + L"ep 4.mkv")}},
      {{"https://example.com/watch?v=1&t=2", "magnet:?xt=urn:btih:ABC&dn=Ep 1",
        "file:///C:/a%20b.mkv"},
       {"https://example.com/watch?v=1&t=2", "magnet:?xt=urn:btih:ABC&dn=Ep 1",
        "file:///C:/a%20b.mkv"}},
      {{Utf8(shows.path())}, {Utf8(shows.path())}},
  };
  std::vector<std::string> mixed;
  for (std::size_t index = 0; index < launches.size(); ++index) {
    if (ForwardedOrOwnWindow(*launches[index], expected[index].second)) {
      mixed.insert(mixed.end(), expected[index].first.begin(), expected[index].first.end());
    }
  }
  messages = WaitForAllItems(primary.trace_path(), mixed, first_of_mixed, kMessageTimeoutMs);
  EXPECT_THAT(ItemsOfMessages(messages, first_of_mixed), UnorderedElementsAreArray(mixed))
      << primary.Evidence();
  EXPECT_TRUE(OrderedAndDistinct(messages, first_of_mixed));
  const std::size_t all_sent = messages.size();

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
  // Everything forwarded has come: nothing else may.
  Sleep(kNothingMoreMs);
  EXPECT_EQ(OpenMessages(primary.trace_path()).size(), all_sent);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kExitTimeoutMs), 0u) << primary.Evidence();
}

TEST(SingleInstanceTest, LaunchesThatKeepComingAreSentAtLeastEveryTwoSeconds) {
  // One launch every quarter of a second, each well within the quiet spell
  // of the one before, for 12 s. A batch goes at most 2 s after its first
  // launch; that is checked with a bound no loaded machine reaches (10 s),
  // which a batch that waited for the launches to stop (12 s) would break.
  constexpr int kLaunches = 48;
  constexpr ULONGLONG kPaceMs = 250;
  constexpr int64_t kBoundUs = 10'000'000;
  std::vector<std::wstring> names;
  for (int number = 1; number <= kLaunches; ++number) names.push_back(Episode(number));
  const MediaFolder shows(L"velunor series", names);
  PlayerProcess primary(Launch(L""));
  ASSERT_NE(primary.WaitForShownWindow(kShowTimeoutMs), nullptr) << primary.Evidence();
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();
  ASSERT_TRUE(identity.has_value());

  // Each launch makes the exchange a launch makes, from this process (a
  // process start would take longer than the pace).
  std::map<std::string, int64_t> started_us;  // item -> when its launch began
  std::vector<std::string> taken, not_taken;
  const ULONGLONG start = GetTickCount64();
  for (int number = 1; number <= kLaunches; ++number) {
    const ULONGLONG due = start + kPaceMs * static_cast<ULONGLONG>(number - 1);
    if (GetTickCount64() < due) Sleep(static_cast<DWORD>(due - GetTickCount64()));
    const std::wstring path = shows / Episode(number);
    started_us[Utf8(path)] = CounterMicroseconds();
    const ForwardingResult result =
        ForwardToPrimary(*identity, EncodeOpenRequest({std::u16string(path.begin(), path.end())}),
                         GetTickCount64() + kForwardingPatienceMs);
    ASSERT_NE(result.outcome, ForwardingResult::Outcome::kBecamePrimary) << primary.Evidence();
    (result.outcome == ForwardingResult::Outcome::kTaken ? taken : not_taken).push_back(Utf8(path));
  }

  // What was taken comes exactly once; what a launch gave up on never comes.
  WaitForAllItems(primary.trace_path(), taken, 0, kMessageTimeoutMs);
  Sleep(kNothingMoreMs);
  const std::vector<OpenMessage> messages = OpenMessages(primary.trace_path());
  EXPECT_THAT(ItemsOfMessages(messages), UnorderedElementsAreArray(taken)) << primary.Evidence();
  EXPECT_TRUE(OrderedAndDistinct(messages));
  int64_t longest_us = 0;
  for (const OpenMessage& message : messages) {
    int64_t first_us = message.time_us;
    for (const std::string& item : message.items) {
      if (started_us.count(item) != 0) first_us = std::min(first_us, started_us[item]);
    }
    longest_us = std::max(longest_us, message.time_us - first_us);
    EXPECT_LE(message.time_us - first_us, kBoundUs) << "a batch waited too long for later launches";
  }
  std::printf("%zu of %d launches taken, %zu message(s), longest wait of a batch %.0f ms\n",
              taken.size(), kLaunches, messages.size(), static_cast<double>(longest_us) / 1000.0);
}

TEST(SingleInstanceTest, APrimaryThatDoesNotAnswerNeverDeliversWhatItWasSentThen) {
  const MediaFolder media(L"velunor stuck", {L"sent while stuck.mkv", L"sent after.mkv"});
  PlayerProcess primary(Launch(L""));
  ASSERT_NE(primary.WaitForShownWindow(kShowTimeoutMs), nullptr) << primary.Evidence();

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
  std::vector<std::string> taken;
  if (ForwardedOrOwnWindow(after, {Utf8(media / L"sent after.mkv")})) {
    taken.push_back(Utf8(media / L"sent after.mkv"));
  }
  WaitForAllItems(primary.trace_path(), taken, 0, kMessageTimeoutMs);
  Sleep(kNothingMoreMs);
  EXPECT_THAT(ItemsOfMessages(OpenMessages(primary.trace_path())), ElementsAreArray(taken))
      << primary.Evidence();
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
    ASSERT_NE(gone.WaitForShownWindow(kShowTimeoutMs), nullptr) << gone.Evidence();
    // Ended without a word (the destructor terminates it), its endpoint and
    // its place with it.
  }
  const PlayerProcess successor(Launch(Quoted(media / L"first.mkv")));
  const HWND window = successor.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << successor.Evidence();
  EXPECT_THAT(EntrypointArguments(successor), ElementsAre(Utf8(media / L"first.mkv")));

  const PlayerProcess next(Launch(Quoted(media / L"second.mkv")));
  ExpectForwarded(next);
  const std::vector<OpenMessage> messages =
      WaitForOpenMessages(successor.trace_path(), 1, kMessageTimeoutMs);
  ASSERT_EQ(messages.size(), 1u) << successor.Evidence();
  EXPECT_THAT(messages[0].items, ElementsAre(Utf8(media / L"second.mkv")));
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(successor.WaitForExit(kExitTimeoutMs), 0u) << successor.Evidence();
}

}  // namespace
