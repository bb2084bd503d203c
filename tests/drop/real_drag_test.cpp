// Real OLE drags onto the installed target: DoDragDrop on this thread with a
// scripted drop source, so registration, OLE's own calls into the target and
// the screen coordinates are the real ones.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "tests/drop/drop_event.h"
#include "tests/drop/recording_messenger.h"
#include "tests/support/scripted_drop_source.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"

namespace {

// The child's client area starts at screen point (420, 180).
constexpr POINT kOrigin{400, 150};
constexpr SIZE kSize{300, 300};
// Neither window has a border, so the child's client origin is (400 + 20, 150 + 30) = (420, 180).
// Every expected position below is a screen point minus that origin.
constexpr POINT kChildOffset{20, 30};
// The child covers screen x 420 to 619 and y 180 to 379, so the path points from (500, 300) to
// (520, 320) all fall on it.
constexpr SIZE kChildSize{200, 200};

// Puts a drop target on the child of a visible window, runs a whole drag over it and then reads
// back what the target sent to the messenger.
class RealDragTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows_.child(), nullptr);
    ASSERT_NE(target_.get(), nullptr);
    // Both a file list and a text with a URL are on offer, so a test can tell from the queried
    // formats which one the target went for.
    data_->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\media\\a.mp4", u"C:\\media\\b c.mkv"}));
    data_->Serve(CF_UNICODETEXT, WideBytes(u"https://host/a"));
  }

  // The drag starts at the first point of path.
  DragOutcome Drag(const std::vector<POINT>& path, HRESULT ending) {
    return RunRealDrag(data_.get(), path, ending);
  }

  // Decodes the recorded messages in sending order. An undecodable one is reported with
  // ADD_FAILURE and left out, since the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  std::vector<DropEvent> Events() const {
    std::vector<DropEvent> events;
    for (const SentMessage& message : messenger_.messages()) {
      EXPECT_EQ(message.channel, kDropChannel);
      const auto event = DecodeDropEvent(message.bytes);
      if (event) {
        events.push_back(*event);
      } else {
        ADD_FAILURE() << "undecodable message";
      }
    }
    return events;
  }

  // Member order matters: target_ is built from the child window and the messenger's address, so
  // both must be declared before it, and they also outlive it on destruction. The windows are
  // visible because OLE finds the target by what lies under the screen point.
  TargetWindows windows_{kOrigin, kSize, kChildOffset, kChildSize, true};
  RecordingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
  ComPtr<TestDataObject> data_ = TestDataObject::Create();
};

// The positions of the "updated" events from first to last, each run of
// equal positions counted once.
std::vector<DropEvent> DistinctUpdates(const std::vector<DropEvent>& events) {
  // OLE may call DragOver repeatedly while the pointer rests, so the raw number of updates is not
  // predictable. Updates at (80, 120), (80, 120), (90, 130) become two entries. Only neighbours
  // are compared, so a return to an earlier position counts again.
  std::vector<DropEvent> updates;
  for (const DropEvent& event : events) {
    if (event.method == kDragUpdatedMethod && (updates.empty() || !(updates.back() == event))) {
      updates.push_back(event);
    }
  }
  return updates;
}

TEST_F(RealDragTest, DropSendsEnteredUpdatesThenUpdatedAtTheDropPointAndTheItems) {
  const DragOutcome outcome = Drag({{500, 300}, {510, 310}, {520, 320}}, DRAGDROP_S_DROP);

  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const std::vector<DropEvent> events = Events();
  // Stops the test before front(), back() and size() - 2 are used on a list too short for them.
  ASSERT_GE(events.size(), 4u);
  // (500 - 420, 300 - 180) = (80, 120).
  EXPECT_EQ(events.front(), Entered(80, 120));
  // The last event but one must carry the drop point, (520 - 420, 320 - 180) = (100, 140), just
  // ahead of the items.
  EXPECT_EQ(events[events.size() - 2], Updated(100, 140));
  EXPECT_EQ(events.back(), PerformOperation({"C:\\media\\a.mp4", "C:\\media\\b c.mkv"}));
  // Checks everything strictly between the first and the last event; i + 1 < size() leaves the
  // last one out.
  for (std::size_t i = 1; i + 1 < events.size(); ++i)
    EXPECT_EQ(events[i].method, kDragUpdatedMethod) << i;
  EXPECT_EQ(DistinctUpdates(events),
            (std::vector<DropEvent>{Updated(80, 120), Updated(90, 130), Updated(100, 140)}));
  // The text was on offer too, but once the file list has given items it must not even be asked
  // for.
  EXPECT_EQ(data_->queried_formats(), std::vector<CLIPFORMAT>{CF_HDROP});
  EXPECT_EQ(data_->media_released(), data_->media_served());
}

TEST_F(RealDragTest, CancelledDragSendsEnteredUpdatesThenExited) {
  const DragOutcome outcome = Drag({{500, 300}, {510, 310}}, DRAGDROP_S_CANCEL);

  EXPECT_EQ(outcome.result, DRAGDROP_S_CANCEL);
  const std::vector<DropEvent> events = Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), Entered(80, 120));
  EXPECT_EQ(events.back(), Exited());
  for (std::size_t i = 1; i + 1 < events.size(); ++i)
    EXPECT_EQ(events[i].method, kDragUpdatedMethod) << i;
  EXPECT_EQ(DistinctUpdates(events), (std::vector<DropEvent>{Updated(80, 120), Updated(90, 130)}));
  // A drag that ends without a drop must leave the data object unasked.
  EXPECT_TRUE(data_->queried_formats().empty());
}

TEST_F(RealDragTest, DragThatLeavesTheWindowSendsExitedAndNoItems) {
  // (50, 50) lies outside both windows; the drag is dropped there.
  const DragOutcome outcome = Drag({{500, 300}, {510, 310}, {50, 50}, {60, 60}}, DRAGDROP_S_DROP);

  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_NONE));
  const std::vector<DropEvent> events = Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), Entered(80, 120));
  EXPECT_EQ(events.back(), Exited());
  // The two points outside the windows must add no updates: the last position sent is still the
  // one at (510, 310).
  EXPECT_EQ(DistinctUpdates(events), (std::vector<DropEvent>{Updated(80, 120), Updated(90, 130)}));
  EXPECT_TRUE(data_->queried_formats().empty());
}

}  // namespace
