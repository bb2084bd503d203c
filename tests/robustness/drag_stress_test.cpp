// Ten thousand drags in a row onto the drop target installed on a real
// window, each driven through the target's IDropTarget as OLE calls it:
// enter, several updates, then a drop or a leave. Afterwards the process
// holds what it held before and the target's count is the host's again.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "tests/robustness/decoding_messenger.h"
#include "tests/robustness/process_resources.h"
#include "tests/support/allocation_hook.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"

namespace {

constexpr int kWarmUpDrags = 200;
constexpr int kDrags = 10000;
constexpr ResourceMargin kMargin{/*handles=*/4, /*user_objects=*/0, /*gdi_objects=*/4,
                                 /*bytes=*/1 << 20};

struct DragPayload {
  ComPtr<TestDataObject> data;
  int items;  // what a drop of it sends
};

// What a drag carries, in turn: files, links in text, nothing usable.
DragPayload DragData(int drag) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  switch (drag % 3) {
    case 0:
      data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\media\\a.mp4", u"D:\\Видео\\б в.mkv"}));
      data->Serve(CF_UNICODETEXT, WideBytes(u"https://host/a"));
      return {std::move(data), 2};
    case 1:
      data->Serve(CF_TEXT, std::string("see https://host/v?x=1&amp;y=2, and rtsp://cam/live).") +
                               std::string(1, '\0'));
      return {std::move(data), 2};
    default:
      data->Serve(CF_UNICODETEXT, WideBytes(u"nothing to play here"));
      return {std::move(data), 0};
  }
}

struct DragTally {
  int drops = 0;
  int leaves = 0;
  int items = 0;
  int faults = 0;
};

class DragStressTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows_.child(), nullptr);
    ASSERT_NE(target_.get(), nullptr);
  }

  // One drag as OLE runs it; what went wrong is counted, not asserted, so
  // that a failing run does not allocate inside the measured stretch.
  void Drag(int drag, DragTally& tally) {
    const DragPayload payload = DragData(drag);
    TestDataObject* data = payload.data.get();
    const POINT center = windows_.ChildCenter();
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    bool accepted =
        target_->DragEnter(data, MK_LBUTTON, POINTL{center.x, center.y}, &effect) == S_OK &&
        effect == DROPEFFECT_COPY;
    const int updates = 3 + drag % 3;
    for (int update = 0; update < updates; ++update) {
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      accepted =
          accepted &&
          target_->DragOver(MK_LBUTTON, POINTL{center.x + update, center.y}, &effect) == S_OK &&
          effect == DROPEFFECT_COPY;
    }
    const bool drop = drag % 2 == 0;
    if (drop) {
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      accepted = accepted && target_->Drop(data, 0, POINTL{center.x, center.y}, &effect) == S_OK &&
                 effect == DROPEFFECT_COPY;
      ++tally.drops;
    } else {
      accepted = accepted && target_->DragLeave() == S_OK;
      ++tally.leaves;
    }

    const std::vector<ReceivedEvent>& events = messenger_.events();
    const std::size_t expected_events = 1 + updates + (drop ? 2 : 1);
    bool as_expected = accepted && events.size() == expected_events &&
                       data->media_released() == data->media_served() &&
                       data->extra_releases() == 0 && data->reference_count() == 1;
    for (const ReceivedEvent& event : events) as_expected = as_expected && event.decoded;
    if (as_expected) {
      const ReceivedEvent& last = events.back();
      if (drop) {
        as_expected = last.method == kPerformOperationMethod &&
                      last.arguments.kind == standin::ValueKind::kList &&
                      last.arguments.children.size() == static_cast<std::size_t>(payload.items);
        tally.items += payload.items;
      } else {
        as_expected = last.method == kDragExitedMethod;
      }
    }
    if (!as_expected) ++tally.faults;
    messenger_.Clear();
  }

  TargetWindows windows_{RECT{700, 500, 1000, 800}, 20, false};
  DecodingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
};

TEST_F(DragStressTest, TenThousandDragsLeaveTheProcessAsTheyFoundIt) {
  // The host's reference and OLE's, as AddRef and Release report them.
  const ULONG held = target_->AddRef() - 1;
  ASSERT_EQ(target_->Release(), held);

  DragTally warm_up;
  for (int drag = 0; drag < kWarmUpDrags; ++drag) Drag(drag, warm_up);
  ASSERT_EQ(warm_up.faults, 0);

  const ProcessResources before = MeasureProcessResources();
  const std::int64_t allocations_before = LiveAllocations();
  DragTally tally;
  for (int drag = 0; drag < kDrags; ++drag) Drag(drag, tally);
  const std::int64_t allocations_after = LiveAllocations();
  const ProcessResources after = MeasureProcessResources();

  std::printf("%d drags through the installed target (%d drops, %d leaves, %d items sent):\n%s",
              kDrags, tally.drops, tally.leaves, tally.items,
              DescribeResources(before, after).c_str());
  std::printf("  %-44s %12lld -> %12lld\n", "live operator-new allocations",
              static_cast<long long>(allocations_before),
              static_cast<long long>(allocations_after));
  EXPECT_EQ(tally.faults, 0);
  EXPECT_EQ(tally.drops, kDrags / 2);
  EXPECT_EQ(allocations_after, allocations_before);
  EXPECT_EQ(ResourcesBeyondMargin(before, after, kMargin), "");

  EXPECT_EQ(target_->AddRef(), held + 1);
  EXPECT_EQ(target_->Release(), held);
  // Once OLE has let go, only the host's reference is left.
  ASSERT_EQ(::RevokeDragDrop(windows_.child()), S_OK);
  EXPECT_EQ(target_->AddRef(), 2u);
  EXPECT_EQ(target_->Release(), 1u);
}

long long Grown(std::size_t before, std::size_t after) {
  return static_cast<long long>(after) - static_cast<long long>(before);
}

// The figures above are only worth something if they move: each of them, or
// its second count where the platform reports nothing, sees what is taken.
TEST(ProcessResourceFigures, SeeHandlesWindowsGdiObjectsAndMemoryTaken) {
  constexpr int kTaken = 16;
  constexpr SIZE_T kBytes = SIZE_T{8} << 20;
  const ProcessResources before = MeasureProcessResources();
  std::vector<HANDLE> events;
  std::vector<HBRUSH> brushes;
  for (int i = 0; i < kTaken; ++i) {
    events.push_back(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    brushes.push_back(::CreateSolidBrush(RGB(i, 0, 0)));
  }
  TargetWindows windows(RECT{0, 0, 50, 50}, 5, false);
  void* memory = ::VirtualAlloc(nullptr, kBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(memory, nullptr);
  std::memset(memory, 1, kBytes);
  const ProcessResources after = MeasureProcessResources();
  for (HANDLE event : events) ::CloseHandle(event);
  for (HBRUSH brush : brushes) ::DeleteObject(brush);
  ::VirtualFree(memory, 0, MEM_RELEASE);

  std::printf("taking %d events, %d brushes, 2 windows and 8 MiB:\n%s", kTaken, kTaken,
              DescribeResources(before, after).c_str());
  EXPECT_GE(std::max(Grown(before.handle_count, after.handle_count),
                     Grown(before.listed_handles, after.listed_handles)),
            kTaken);
  EXPECT_GE(std::max(Grown(before.user_objects, after.user_objects),
                     Grown(before.windows, after.windows)),
            2);
  EXPECT_GE(std::max(Grown(before.gdi_objects, after.gdi_objects),
                     Grown(before.gdi_table_entries, after.gdi_table_entries)),
            kTaken);
  EXPECT_GE(std::max(Grown(before.private_bytes, after.private_bytes),
                     Grown(before.committed_bytes, after.committed_bytes)),
            static_cast<long long>(kBytes));
}

}  // namespace
