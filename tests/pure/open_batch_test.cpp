// When the items gathered in the running player are due, and how they are
// ordered and made unique. The natural order itself is the system's; here a
// stand-in order shows that the batch sorts by whatever order it is given.
#include "app/open_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

std::u16string Upper(std::u16string_view text) {
  std::u16string upper(text);
  for (char16_t& unit : upper) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return upper;
}

// Compares names without regard to case, as the system's order does; names
// equal in that sense are ties.
OpenItemOrder CaselessOrder() {
  return OpenItemOrder{
      [](std::u16string_view a, std::u16string_view b) { return Upper(a).compare(Upper(b)); },
      &Upper};
}

TEST(OpenBatch, IsDueAQuietSpellAfterTheLatestArrival) {
  OpenBatch batch;
  EXPECT_EQ(batch.DueAt(), std::nullopt);
  batch.Add({u"C:\\a"}, 1000);
  EXPECT_EQ(batch.DueAt(), 1000 + kBatchQuietMs);
  batch.Add({u"C:\\b"}, 1400);
  EXPECT_EQ(batch.DueAt(), 1400 + kBatchQuietMs);
  // Nothing arrived: the due time stays.
  batch.Add({}, 1800);
  EXPECT_EQ(batch.DueAt(), 1400 + kBatchQuietMs);
}

TEST(OpenBatch, IsDueAtTheLatestTwoSecondsAfterItsFirstArrival) {
  OpenBatch batch;
  for (std::uint64_t now = 1000; now <= 4000; now += 250) {
    batch.Add({u"C:\\a"}, now);
    EXPECT_EQ(batch.DueAt(), std::min(now + kBatchQuietMs, 1000 + kBatchLongestMs)) << now;
  }
}

TEST(OpenBatch, TakenItemsAreUniqueAndSortedAndTheNextBatchStartsAfresh) {
  OpenBatch batch;
  batch.Add({u"C:\\B.mkv", u"https://x/Clip", u"C:\\a.mkv"}, 1000);
  // The same paths in another case, and a link that differs only in case:
  // links are not case-folded.
  batch.Add({u"c:\\b.MKV", u"https://x/clip", u"https://x/Clip", u"C:\\A.MKV"}, 1100);
  EXPECT_EQ(batch.size(), 7u);
  EXPECT_THAT(batch.Take(CaselessOrder()),
              ElementsAre(u"C:\\a.mkv", u"C:\\B.mkv", u"https://x/Clip", u"https://x/clip"));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(batch.DueAt(), std::nullopt);

  batch.Add({u"C:\\a.mkv"}, 5000);
  EXPECT_EQ(batch.DueAt(), 5000 + kBatchQuietMs);
  EXPECT_THAT(batch.Take(CaselessOrder()), ElementsAre(u"C:\\a.mkv"));
}

TEST(OpenBatch, APathAndALinkWithTheSameTextAreBothKept) {
  OpenBatch batch;
  // A link's text never meets a folded path under one key, even where the
  // fold would make them equal.
  batch.Add({u"magnet:x", u"MAGNET:X"}, 0);
  const OpenItemOrder order{
      [](std::u16string_view a, std::u16string_view b) { return a.compare(b); },
      [](std::u16string_view path) { return std::u16string(path); }};
  EXPECT_THAT(batch.Take(order), ElementsAre(u"MAGNET:X", u"magnet:x"));
}

}  // namespace
