#include "drop/drop_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// Whatever may go out now, in order.
std::vector<Items> TakeAll(DropOrder& order) {
  std::vector<Items> out;
  while (auto next = order.TakeNext()) out.push_back(std::move(*next));
  return out;
}

TEST(DropOrderTest, EndsGoOutInTheOrderTheDropsBeganWhateverOrderTheyAreReadyIn) {
  std::vector<int> ready_order = {0, 1, 2, 3};
  do {
    SCOPED_TRACE(testing::PrintToString(ready_order));
    DropOrder order;
    std::vector<DropOrder::Place> places;
    for (int i = 0; i < 4; ++i) places.push_back(order.Join());
    std::vector<Items> sent;
    std::vector<bool> is_ready(4, false);
    for (const int drop : ready_order) {
      order.Ready(places[drop], {"item " + std::to_string(drop)});
      is_ready[drop] = true;
      for (Items& items : TakeAll(order)) sent.push_back(std::move(items));
      // Exactly the drops up to the first one not ready have gone out.
      const auto unready = std::find(is_ready.begin(), is_ready.end(), false);
      EXPECT_EQ(sent.size(), static_cast<std::size_t>(unready - is_ready.begin()));
    }
    EXPECT_EQ(sent, (std::vector<Items>{{"item 0"}, {"item 1"}, {"item 2"}, {"item 3"}}));
    EXPECT_EQ(order.waiting(), 0u);
  } while (std::next_permutation(ready_order.begin(), ready_order.end()));
}

TEST(DropOrderTest, AReadyDropWaitsBehindAnEarlierOneAndAnEmptyListIsAnEnd) {
  DropOrder order;
  const DropOrder::Place copying = order.Join();
  const DropOrder::Place link = order.Join();
  order.Ready(link, {"https://host/v"});
  EXPECT_EQ(order.TakeNext(), std::nullopt);
  EXPECT_EQ(order.waiting(), 2u);
  order.Ready(copying, {});
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{}, {"https://host/v"}}));
  // A drop that begins later still goes out at once when nothing is ahead.
  const DropOrder::Place later = order.Join();
  order.Ready(later, {"C:\\a.mp4"});
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"C:\\a.mp4"}}));
}

TEST(DropOrderTest, PlacesNotInLineAreIgnored) {
  DropOrder order;
  const DropOrder::Place first = order.Join();
  const DropOrder::Place second = order.Join();
  order.Ready(first, {"first"});
  // Given twice: the first items stand.
  order.Ready(first, {"again"});
  // Never given out, or none at all.
  order.Ready(second + 1, {"unknown"});
  order.Ready(DropOrder::kNoPlace, {"none"});
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"first"}}));
  // Taken already.
  order.Ready(first, {"late"});
  order.Ready(second, {"second"});
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"second"}}));
  EXPECT_NE(first, DropOrder::kNoPlace);
  EXPECT_NE(second, first);
}

TEST(DropOrderTest, ClearForgetsWhatWaitsAndThePlacesGivenOut) {
  DropOrder order;
  const DropOrder::Place running = order.Join();
  const DropOrder::Place ready = order.Join();
  order.Ready(ready, {"ready"});
  order.Clear();
  EXPECT_EQ(order.waiting(), 0u);
  EXPECT_EQ(order.TakeNext(), std::nullopt);
  // The copy that still ran ends after the clear: it goes nowhere, and does
  // not hold up the drops that begin afterwards.
  const DropOrder::Place next = order.Join();
  order.Ready(running, {"stale"});
  order.Ready(ready, {"stale"});
  order.Ready(next, {"next"});
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"next"}}));
}

}  // namespace
