// Real OLE drags (DoDragDrop on this thread, OLE calling the registered
// target): a long run onto the installed target, which must leave the process
// as it found it, and a drag onto the host window while the engine's
// messenger fails every send.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "engine/engine_project.h"
#include "drop/url_drop_target.h"
#include "standin/engine/trace_names.h"
#include "tests/robustness/decoding_messenger.h"
#include "tests/robustness/process_resources.h"
#include "tests/support/allocation_hook.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scripted_drop_source.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"
#include "tests/support/test_paths.h"
#include "tests/windowing/window_test_support.h"
#include "windowing/flutter_window.h"

namespace {

using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

constexpr int kWarmUpDrags = 10;
// A real drag costs 2 to 15 ms here, depending on the load on the machine,
// so the test command runs 2,000; VELUNOR_REAL_DRAGS asks for a longer run.
int RealDragCount() {
  wchar_t text[16] = {};
  // The return value is the text length without its terminator, 0 when the variable is unset or
  // empty, and at least 16 when the value does not fit. Only 1 to 15 therefore means text holds
  // the whole value.
  const DWORD length = GetEnvironmentVariableW(L"VELUNOR_REAL_DRAGS", text, 16);
  const int count = length > 0 && length < 16 ? _wtoi(text) : 0;
  // _wtoi gives 0 for text that is not a number, so "abc" and "-5" both fall back to 2000, while
  // "500" gives 500.
  return count > 0 ? count : 2000;
}
// Handles and memory may drift a little during a run, so they get a margin (2 << 20 is 2 MiB). The
// operator-new count is compared exactly instead.
constexpr ResourceMargin kMargin{/*handles=*/8, /*user_objects=*/2, /*gdi_objects=*/8,
                                 /*bytes=*/2 << 20};

// Three screen points, each 10 right and 5 down from the last. All must lie over the target
// window: in the first test the child spans 720 to 980 by 520 to 780, so the path runs from (850,
// 650) to (870, 660).
std::vector<POINT> PathAround(POINT center) {
  return {center, POINT{center.x + 10, center.y + 5}, POINT{center.x + 20, center.y + 10}};
}

TEST(RealDragStress, TwoThousandRealDragsLeaveTheProcessAsTheyFoundIt) {
  TargetWindows windows(RECT{700, 500, 1000, 800}, 20, true);
  DecodingMessenger messenger;
  InstalledDropTarget target(windows.child(), &messenger);
  ASSERT_NE(target.get(), nullptr);
  // AddRef returns the new count, so one less is the count before the call. The Release on the
  // next line restores it, and held is the baseline for the checks after the run.
  const ULONG held = target->AddRef() - 1;
  ASSERT_EQ(target->Release(), held);
  const std::vector<POINT> path = PathAround(windows.ChildCenter());

  int drops = 0;
  int cancels = 0;
  int faults = 0;
  const auto drag = [&](int index) {
    ComPtr<TestDataObject> data = TestDataObject::Create();
    data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\media\\a.mp4"}));
    // Even indexes drop and odd ones cancel, so the ten warm-up drags are five of each.
    const bool drop = index % 2 == 0;
    const DragOutcome outcome =
        RunRealDrag(data.get(), path, drop ? DRAGDROP_S_DROP : DRAGDROP_S_CANCEL);
    const std::vector<ReceivedEvent>& events = messenger.events();
    // The size test comes first because front() and back() need a non-empty list. The later
    // conditions start with as_expected, so they too are skipped when it failed.
    bool as_expected = events.size() >= 2 && events.front().method == kDragEnteredMethod &&
                       data->media_released() == data->media_served() &&
                       data->extra_releases() == 0;
    if (drop) {
      as_expected = as_expected && outcome.result == DRAGDROP_S_DROP &&
                    outcome.effect == DROPEFFECT_COPY &&
                    events.back().method == kPerformOperationMethod &&
                    StringList(events.back().arguments) ==
                        std::optional<std::vector<std::string>>({"C:\\media\\a.mp4"});
      ++drops;
    } else {
      as_expected = as_expected && outcome.result == DRAGDROP_S_CANCEL &&
                    events.back().method == kDragExitedMethod;
      ++cancels;
    }
    // Faults are counted rather than asserted, so a bad run reports one number instead of a
    // message for each drag.
    if (!as_expected) ++faults;
    // The next drag must start with an empty list, or front() would still be the first event of an
    // earlier drag.
    messenger.Clear();
  };

  // Things set up once, on the first drags, are in place before the first measurement and so do
  // not count as growth.
  for (int index = 0; index < kWarmUpDrags; ++index) drag(index);
  ASSERT_EQ(faults, 0);
  const ProcessResources before = MeasureProcessResources();
  // Read after the first resource measurement, and its counterpart is read before the second one.
  // Anything the first result holds is in both counts, and the second result is in neither.
  const std::int64_t allocations_before = LiveAllocations();
  const int drags = RealDragCount();
  for (int index = 0; index < drags; ++index) drag(index);
  const std::int64_t allocations_after = LiveAllocations();
  const ProcessResources after = MeasureProcessResources();

  // The counters include the warm-up, so its half is taken off each: 2,000 drags leave 1,005
  // drops, printed as 1,000.
  std::printf("%d real OLE drags (%d drops, %d cancelled):\n%s", drags, drops - kWarmUpDrags / 2,
              cancels - kWarmUpDrags / 2, DescribeResources(before, after).c_str());
  std::printf("  %-44s %12lld -> %12lld\n", "live operator-new allocations",
              static_cast<long long>(allocations_before),
              static_cast<long long>(allocations_after));
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(allocations_after, allocations_before);
  EXPECT_EQ(ResourcesBeyondMargin(before, after, kMargin), "");
  // A reference leaked or released once too often during the drags would show here as a count
  // other than held + 1.
  EXPECT_EQ(target->AddRef(), held + 1);
  EXPECT_EQ(target->Release(), held);
  // Revoking makes OLE give up its reference on the target. The next AddRef returning 2 shows that
  // a single reference was left.
  ASSERT_EQ(::RevokeDragDrop(windows.child()), S_OK);
  EXPECT_EQ(target->AddRef(), 2u);
  EXPECT_EQ(target->Release(), 1u);
}

// Finds the view's window through the trace record of its creation. Unless there is exactly one
// such record it returns null, which the caller asserts against.
HWND ViewWindowOf(const std::vector<TraceRecord>& records) {
  const std::vector<TraceRecord> created =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerCreate));
  if (created.size() != 1) return nullptr;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(created[0].Handle("view_hwnd")));
}

// Returns the method names in trace order. Each send must be on the drop channel, well formed and
// marked as the caller expects; a mismatch fails the test, but the loop goes on.
std::vector<std::string> SentMethods(const std::vector<TraceRecord>& records, bool delivered) {
  std::vector<std::string> methods;
  for (const TraceRecord& send : RecordsNamed(records, ENGINE_FN(FlutterDesktopMessengerSend))) {
    EXPECT_EQ(send.Text("channel"), kDropChannel);
    EXPECT_FALSE(send.Has("malformed"));
    EXPECT_EQ(send.Flag("delivered"), delivered);
    methods.push_back(send.Text("method"));
  }
  return methods;
}

TEST(RealDragOnTheHostWindow, IsAcceptedWhileTheMessengerFailsEverySend) {
  // Opened before the window, so that the creation record read by ViewWindowOf is in it.
  velunor_test::EngineTraceFile trace;
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", WindowOrigin{700, 100}, WindowExtent{400, 300}));
  const HWND handle = window.native_window();
  // OLE looks for the target under the cursor, so the window has to be on screen before the drag
  // starts.
  ASSERT_TRUE(velunor_test::PumpMessagesUntil([&] { return ::IsWindowVisible(handle) != FALSE; }));
  const HWND view = ViewWindowOf(trace.Read());
  ASSERT_NE(view, nullptr);
  RECT area{};
  ::GetWindowRect(view, &area);
  const std::vector<POINT> path =
      PathAround(POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2});
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_UNICODETEXT, WideBytes(u"https://example.org/clip.mp4"));

  DragOutcome outcome{};
  // Drops the records from start-up, since SentMethods checks every send it finds.
  trace.Clear();
  {
    // The variable is set for this block only, so the second drag below runs without it.
    velunor_test::ScopedEnvironment failing(L"VELUNOR_STANDIN_FAIL_SEND", L"1");
    outcome = RunRealDrag(data.get(), path, DRAGDROP_S_DROP);
  }
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  std::vector<std::string> methods = SentMethods(trace.Read(), false);
  // At least enter, update and perform. This must stop the test, because size() - 2 below would
  // wrap around on a shorter list.
  ASSERT_GE(methods.size(), 3u);
  EXPECT_EQ(methods.front(), kDragEnteredMethod);
  EXPECT_EQ(methods[methods.size() - 2], kDragUpdatedMethod);
  EXPECT_EQ(methods.back(), kPerformOperationMethod);
  // The served media must be released even though no send got through.
  EXPECT_EQ(data->media_released(), data->media_served());

  // The target is unharmed: the next drag is delivered.
  trace.Clear();
  outcome = RunRealDrag(data.get(), path, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  methods = SentMethods(trace.Read(), true);
  ASSERT_FALSE(methods.empty());
  EXPECT_EQ(methods.back(), kPerformOperationMethod);
}

}  // namespace
