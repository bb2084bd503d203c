/*
 * Tests the line in which drops wait so that their items go out in the order the drops began. A
 * drop takes its place with Join, hands over its items with Ready, and leaves through TakeNext.
 * Times are plain numbers passed in, so no test sleeps or reads a clock. The first tests stay at
 * time 0, where no wait can run out; the table of timed cases then moves the time on and checks
 * when a ready drop may pass an earlier one.
 */
#include "drop/drop_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// Whatever may go out now, in order.
std::vector<Items> TakeAll(DropOrder& order, DropOrder::Millis now = 0) {
  // Stops at the first empty optional. A drop that ended with an empty list is still a result and
  // lands in out as an empty entry.
  std::vector<Items> out;
  while (auto next = order.TakeNext(now)) out.push_back(std::move(*next));
  return out;
}

TEST(DropOrderTest, EndsGoOutInTheOrderTheDropsBeganWhateverOrderTheyAreReadyIn) {
  // Has to start sorted: next_permutation goes on to the next larger order and ends after the
  // largest, which makes 24 rounds here.
  std::vector<int> ready_order = {0, 1, 2, 3};
  do {
    SCOPED_TRACE(testing::PrintToString(ready_order));
    DropOrder order;
    std::vector<DropOrder::Place> places;
    for (int i = 0; i < 4; ++i) places.push_back(order.Join());
    std::vector<Items> sent;
    std::vector<bool> is_ready(4, false);
    for (const int drop : ready_order) {
      order.Ready(places[drop], {"item " + std::to_string(drop)}, 0);
      is_ready[drop] = true;
      for (Items& items : TakeAll(order)) sent.push_back(std::move(items));
      // Exactly the drops up to the first one not ready have gone out.
      const auto unready = std::find(is_ready.begin(), is_ready.end(), false);
      // With the ready order 2, 0, 1, 3 the number sent goes 0, 1, 3, 4: drop 2 is held until 0
      // and 1 are out, and leaves right behind 1.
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
  order.Ready(link, {"https://host/v"}, 0);
  // The link is ready, but the drop ahead is not, and at time 0 the link has not waited at all.
  // Both still count as waiting.
  EXPECT_EQ(order.TakeNext(0), std::nullopt);
  EXPECT_EQ(order.waiting(), 2u);
  order.Ready(copying, {}, 0);
  // The first drop yields an empty list instead of vanishing, so the caller learns that it ended,
  // and the link behind it is released in the same pass.
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{}, {"https://host/v"}}));
  // A drop that begins later still goes out at once when nothing is ahead.
  const DropOrder::Place later = order.Join();
  order.Ready(later, {"C:\\a.mp4"}, 0);
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"C:\\a.mp4"}}));
}

TEST(DropOrderTest, PlacesNotInLineAreIgnored) {
  DropOrder order;
  const DropOrder::Place first = order.Join();
  const DropOrder::Place second = order.Join();
  order.Ready(first, {"first"}, 0);
  // Given twice: the first items stand.
  order.Ready(first, {"again"}, 0);
  // Never given out, or none at all.
  order.Ready(second + 1, {"unknown"}, 0);
  order.Ready(DropOrder::kNoPlace, {"none"}, 0);
  // The second drop is still in line, so the calls with foreign places must neither make it ready
  // nor add an entry of their own.
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"first"}}));
  // Taken already.
  order.Ready(first, {"late"}, 0);
  order.Ready(second, {"second"}, 0);
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"second"}}));
  EXPECT_NE(first, DropOrder::kNoPlace);
  EXPECT_NE(second, first);
}

TEST(DropOrderTest, ClearForgetsWhatWaitsAndThePlacesGivenOut) {
  DropOrder order;
  const DropOrder::Place running = order.Join();
  const DropOrder::Place ready = order.Join();
  order.Ready(ready, {"ready"}, 0);
  order.Clear();
  EXPECT_EQ(order.waiting(), 0u);
  EXPECT_EQ(order.TakeNext(0), std::nullopt);
  // The copy that still ran ends after the clear: it goes nowhere, and does
  // not hold up the drops that begin afterwards.
  const DropOrder::Place next = order.Join();
  // Places from before the clear must not be given out again: if next equalled running, this list
  // would go out in its name.
  order.Ready(running, {"stale"}, 0);
  order.Ready(ready, {"stale"}, 0);
  order.Ready(next, {"next"}, 0);
  EXPECT_EQ(TakeAll(order), (std::vector<Items>{{"next"}}));
}

// One step of a timed case: at a time, drops join or become ready (each ready
// drop's items are its name), then whatever may go out is taken.
struct Step {
  DropOrder::Millis at;
  std::vector<std::string> join;
  std::vector<std::string> ready;
  std::vector<std::string> sent;
  // What NextDue must give once the step's drops are taken: the time at which a waiting ready drop
  // may pass those ahead, or nothing when no ready drop waits.
  std::optional<DropOrder::Millis> due;
};

struct TimedCase {
  const char* name;
  std::vector<Step> steps;
};

class DropOrderWaitTest : public testing::TestWithParam<TimedCase> {};

// In the first case b becomes ready at 100 behind a, so it is due at 100 + 2000 = 2100. At 2099 it
// is held, at 2100 it leaves, and a still goes out when it ends at 9000.
TEST_P(DropOrderWaitTest, AReadyDropWaitsForEarlierOnesAtMostTwoSeconds) {
  DropOrder order;
  std::map<std::string, DropOrder::Place> places;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE(step.at);
    // Joins come first, then the ready drops, then the taking, so a drop may join and become ready
    // in the same step.
    for (const std::string& name : step.join) places[name] = order.Join();
    for (const std::string& name : step.ready) order.Ready(places.at(name), {name}, step.at);
    std::vector<std::string> sent;
    for (const Items& items : TakeAll(order, step.at)) {
      // Ends the test before items[0] is read from an empty list.
      ASSERT_EQ(items.size(), 1u);
      sent.push_back(items[0]);
    }
    EXPECT_EQ(sent, step.sent);
    EXPECT_EQ(order.NextDue(), step.due);
  }
  // The steps of a case have to end all their drops, those that were passed included, or this
  // fails.
  EXPECT_EQ(order.waiting(), 0u);
}

// Where c is ready at 0 and b at 1000, both leave at 2000: c's wait is over, and b goes with it
// because it stands before c. A drop that joins after a pass gets a full wait of its own: d, ready
// at 2100 behind c, is due at 4100. When c and a end together at 5000, a goes first, by place. In
// the last case the time 100 lies before the ready time 5000, and must not be taken for a long
// wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropOrderWaitTest,
    testing::Values(TimedCase{"SentWhenTheWaitEnds",
                              {{0, {"a", "b"}, {}, {}, std::nullopt},
                               {100, {}, {"b"}, {}, 2100},
                               {2099, {}, {}, {}, 2100},
                               {2100, {}, {}, {"b"}, std::nullopt},
                               // The passed drop is sent when it ends.
                               {9000, {}, {"a"}, {"a"}, std::nullopt}}},
                    TimedCase{"AnEarlierDropEndingWithinTheWaitKeepsTheOrder",
                              {{0, {"a", "b"}, {"b"}, {}, 2000},
                               {1999, {}, {"a"}, {"a", "b"}, std::nullopt}}},
                    TimedCase{"ReadyDropsBehindAStuckOneGoTogetherInOrder",
                              {{0, {"a", "b", "c"}, {"c"}, {}, 2000},
                               {1000, {}, {"b"}, {}, 2000},
                               {2000, {}, {}, {"b", "c"}, std::nullopt},
                               {2500, {}, {"a"}, {"a"}, std::nullopt}}},
                    TimedCase{"APassedDropHoldsUpNobody",
                              {{0, {"a", "b", "c"}, {"b"}, {}, 2000},
                               {2000, {}, {}, {"b"}, std::nullopt},
                               {2500, {}, {"c"}, {"c"}, std::nullopt},
                               {3000, {}, {"a"}, {"a"}, std::nullopt}}},
                    TimedCase{"PassedDropsEndInAnyOrder",
                              {{0, {"a", "b", "c"}, {"c"}, {}, 2000},
                               {2000, {}, {}, {"c"}, std::nullopt},
                               {2500, {}, {"b"}, {"b"}, std::nullopt},
                               {3000, {}, {"a"}, {"a"}, std::nullopt}}},
                    TimedCase{"ADropThatBeginsAfterAPassHoldsUpLaterOnes",
                              {{0, {"a", "b"}, {"b"}, {}, 2000},
                               {2000, {"c", "d"}, {}, {"b"}, std::nullopt},
                               {2100, {}, {"d"}, {}, 4100},
                               {4100, {}, {}, {"d"}, std::nullopt},
                               {5000, {}, {"c", "a"}, {"a", "c"}, std::nullopt}}},
                    TimedCase{"AClockBeforeTheReadyTimeEndsNoWait",
                              {{5000, {"a", "b"}, {"b"}, {}, 7000},
                               {100, {}, {}, {}, 7000},
                               {7000, {}, {}, {"b"}, std::nullopt},
                               {7000, {}, {"a"}, {"a"}, std::nullopt}}}),
    [](const testing::TestParamInfo<TimedCase>& info) { return std::string(info.param.name); });

}  // namespace
