// The link rules: what is a link prefix, where a link ends, what is cut off
// and decoded, and the scan that finds every link of a text.
#include "drop/link_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_reference.h"

namespace {

using Items = std::vector<std::string>;
using namespace std::string_literals;

// Every position at which a link prefix begins, left to right.
std::vector<std::size_t> PrefixPositions(std::string_view text) {
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Tries every byte, also inside a link already found, so a link within a link gives two
    // positions.
    if (LinkPrefixLengthAt(text, i) != 0) positions.push_back(i);
  }
  return positions;
}

// ---------------------------------------------------------------------------
// The link rules: worked examples and edge cases, one table. "prefix yes/no"
// rows check StartsWithLinkPrefix; "cut" rows call CutOutLinkAt at every
// position where a prefix begins, left to right, and list what is appended.

enum class Check { kPrefixYes, kPrefixNo, kCut };

// The text is a std::string so that a row can hold NUL bytes, written with the s suffix; a plain
// literal would be cut at the first one. The items stay empty in prefix rows, which do not read
// them.
struct LinkRuleCase {
  const char* what;
  std::string text;
  Check check;
  Items items;
};

// Some literals are split after a hex escape because the escape takes every hex digit that
// follows: \x01b would be read as one number.
const LinkRuleCase kLinkRuleCases[] = {
    // Whole-text prefix test.
    {"https with host", "https://host", Check::kPrefixYes, {}},
    {"bare rtmp prefix", "rtmp://", Check::kPrefixYes, {}},
    {"magnet with query", "magnet:?xt=1", Check::kPrefixYes, {}},
    {"bare http prefix", "http://", Check::kPrefixYes, {}},
    {"bare https prefix", "https://", Check::kPrefixYes, {}},
    {"bare rtsp prefix", "rtsp://", Check::kPrefixYes, {}},
    {"bare file prefix", "file://", Check::kPrefixYes, {}},
    {"bare magnet prefix", "magnet:", Check::kPrefixYes, {}},
    {"prefix then text with spaces", "http://a b c", Check::kPrefixYes, {}},
    {"empty text", "", Check::kPrefixNo, {}},
    {"leading space", " https://host", Check::kPrefixNo, {}},
    {"upper case", "HTTPS://host", Check::kPrefixNo, {}},
    {"one slash short", "https:/", Check::kPrefixNo, {}},
    {"other scheme", "ftp://host", Check::kPrefixNo, {}},
    {"rtmps is not rtmp", "rtmps://host", Check::kPrefixNo, {}},
    {"magnet without colon", "magnet", Check::kPrefixNo, {}},
    {"leading NUL", "\0http://host"s, Check::kPrefixNo, {}},

    // Worked examples.
    {"apostrophe ends, entity decoded",
     "href='https://host/v?id=1&amp;t=2'",
     Check::kCut,
     {"https://host/v?id=1&t=2"}},
    {"quotation mark ends",
     "href=\"https://host/v?id=1&amp;t=2\"",
     Check::kCut,
     {"https://host/v?id=1&t=2"}},
    {"space ends and comma stripped, parenthesis ends",
     "see https://host/a, and rtsp://cam/live). Bye",
     Check::kCut,
     {"https://host/a", "rtsp://cam/live"}},
    {"left parenthesis belongs, right one ends",
     "(https://host/w_(x))",
     Check::kCut,
     {"https://host/w_(x"}},
    {"square brackets", "[https://host/a]", Check::kCut, {"https://host/a"}},
    {"magnet in apostrophes",
     "'magnet:?xt=urn:btih:ab12'",
     Check::kCut,
     {"magnet:?xt=urn:btih:ab12"}},
    {"inner full stop stays, final goes",
     "open file:///C:/m/a.mp4.",
     Check::kCut,
     {"file:///C:/m/a.mp4"}},
    {"entity at the end loses its semicolon first",
     "go https://host/a?b=1&amp;",
     Check::kCut,
     {"https://host/a?b=1&amp"}},
    {"decoded output not scanned again",
     "go https://host/?a=1&amp;amp;b=2",
     Check::kCut,
     {"https://host/?a=1&amp;b=2"}},
    {"bare prefix after stripping", "go http://.", Check::kCut, {"http://"}},
    {"less-than and greater-than end links",
     "1 https://host/a<2 https://host/b>3",
     Check::kCut,
     {"https://host/a", "https://host/b"}},

    // Edge cases.
    {"TAB ends", "go https://host/a\tb", Check::kCut, {"https://host/a"}},
    {"CR ends", "go https://host/a\rb", Check::kCut, {"https://host/a"}},
    {"LF ends", "go https://host/a\nb", Check::kCut, {"https://host/a"}},
    {"NUL ends", "go https://host/a\0b"s, Check::kCut, {"https://host/a"}},
    {"every control byte ends",
     "go http://a\x01"
     "b http://c\x1f"
     "d",
     Check::kCut,
     {"http://a", "http://c"}},
    {"DEL belongs",
     "go http://a\x7f"
     "b",
     Check::kCut,
     {"http://a\x7f"
      "b"}},
    {"runs to the end and loses several punctuation bytes",
     "go https://host/a.;,",
     Check::kCut,
     {"https://host/a"}},
    {"UTF-8 bytes stay", "go https://host/\xC3\xA9", Check::kCut, {"https://host/\xC3\xA9"}},
    {"bytes 0x80 to 0xFF stay",
     "go https://h/\x80\xBF\xFF",
     Check::kCut,
     {"https://h/\x80\xBF\xFF"}},
    {"every entity replaced",
     "go https://h/?a=1&amp;b=2&amp;c=3",
     Check::kCut,
     {"https://h/?a=1&b=2&c=3"}},
    {"lone ampersand and entity without semicolon stay",
     "go https://h/?a=1&b=2&ampc",
     Check::kCut,
     {"https://h/?a=1&b=2&ampc"}},
    {"no entity: exactly as cut",
     "go rtmp://h/live/x_1?k=v#f{}|^`\\%",
     Check::kCut,
     {"rtmp://h/live/x_1?k=v#f{}|^`\\%"}},
    {"link in a link yields both",
     "see https://host/r?u=http://other/v",
     Check::kCut,
     {"https://host/r?u=http://other/v", "http://other/v"}},
    {"no separator needed", "xfile://c", Check::kCut, {"file://c"}},
    {"http never inside https", "x https://a", Check::kCut, {"https://a"}},
    {"prefixes back to back", "http://http://x", Check::kCut, {"http://http://x", "http://x"}},
    {"magnet needs no slashes", "x magnet:", Check::kCut, {"magnet:"}},
    {"punctuation only after prefix", "x rtsp://;;", Check::kCut, {"rtsp://"}},
    {"double-decoded entity inside", "x http://a&amp;amp;", Check::kCut, {"http://a&amp"}},
    {"prefix at the very end", "x file://", Check::kCut, {"file://"}},
    {"prefix cut short at the end", "x https:/", Check::kCut, {}},
};

class LinkRuleTable : public testing::TestWithParam<LinkRuleCase> {};

// Runs each row through the rules under test and through the reference, against the same expected
// value, so a row that misstates the rules fails on both sides.
TEST_P(LinkRuleTable, Holds) {
  const LinkRuleCase& c = GetParam();
  switch (c.check) {
    case Check::kPrefixYes:
    case Check::kPrefixNo: {
      const bool expected = c.check == Check::kPrefixYes;
      EXPECT_EQ(StartsWithLinkPrefix(c.text), expected);
      EXPECT_EQ(reference::StartsWithLinkPrefix(c.text), expected);
      EXPECT_EQ(LinkPrefixLengthAt(c.text, 0) != 0, expected);
      break;
    }
    case Check::kCut: {
      Items cut;
      for (std::size_t position : PrefixPositions(c.text)) CutOutLinkAt(c.text, position, cut);
      EXPECT_EQ(cut, c.items);
      Items scanned;
      AppendLinksFromText(c.text, scanned);
      EXPECT_EQ(scanned, c.items);
      Items expected_by_reference;
      reference::AppendLinksFromText(c.text, expected_by_reference);
      EXPECT_EQ(expected_by_reference, c.items);
      for (const std::string& item : cut) EXPECT_TRUE(StartsWithLinkPrefix(item)) << item;
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkRuleTable, testing::ValuesIn(kLinkRuleCases),
                         [](const testing::TestParamInfo<LinkRuleCase>& info) {
                           // The what texts hold spaces, which test names may not, so cases go by
                           // row number; a row put in the middle renumbers those after it.
                           return "case" + std::to_string(info.index);
                         });

// Goes through all 256 values, so a byte wrongly added fails as surely as one left out. The
// counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
TEST(LinkRules, TerminatorsAreExactlyTheListedBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool expected = byte <= 0x20 || byte == '"' || byte == '\'' || byte == ')' ||
                          byte == '<' || byte == '>' || byte == ']';
    EXPECT_EQ(IsLinkTerminator(static_cast<unsigned char>(byte)), expected) << byte;
  }
}

TEST(LinkRules, PrefixLengthAtEveryPrefix) {
  EXPECT_EQ(LinkPrefixLengthAt("xhttps://", 1), 8u);
  EXPECT_EQ(LinkPrefixLengthAt("xhttp://", 1), 7u);
  EXPECT_EQ(LinkPrefixLengthAt("xmagnet:", 1), 7u);
  EXPECT_EQ(LinkPrefixLengthAt("xmagnet:", 2), 0u);
  EXPECT_EQ(LinkPrefixLengthAt("http://", 7), 0u);
  EXPECT_EQ(LinkPrefixLengthAt("http://", 100), 0u);
}

// In &amp;amp; the first five bytes become & and the remaining amp; is copied, giving &amp;.
// Decoding until nothing changed would give & instead. An &amp without its semicolon stays.
TEST(LinkRules, UnescapeAmpIsOnePass) {
  EXPECT_EQ(UnescapeAmp(""), "");
  EXPECT_EQ(UnescapeAmp("&amp;"), "&");
  EXPECT_EQ(UnescapeAmp("&amp;amp;"), "&amp;");
  EXPECT_EQ(UnescapeAmp("a&amp;&amp;b&amp"), "a&&b&amp");
  EXPECT_EQ(UnescapeAmp("&&amp;;"), "&&;");
}

// ---------------------------------------------------------------------------
// What one text format contributes once read and trimmed: the whole text
// when it begins with a prefix, else every link the scan finds.

struct TextCase {
  const char* what;
  std::string text;
  Items items;
};

// A text that begins with a prefix is one item, byte for byte: line ends, trailing full stops and
// &amp; stay. The same link after even one space is scanned, and then terminators, stripping and
// decoding apply.
const TextCase kTextCases[] = {
    {"empty text yields nothing", "", {}},
    {"link then zeros already trimmed", "https://host/a", {"https://host/a"}},
    {"whole text with spaces", "https://host/a is here", {"https://host/a is here"}},
    {"whole text keeps final full stop", "https://host/a.", {"https://host/a."}},
    {"whole text stays undecoded", "https://host/v?x=1&amp;y=2", {"https://host/v?x=1&amp;y=2"}},
    {"uri-list of two lines is one item",
     "https://host/1\r\nhttps://host/2",
     {"https://host/1\r\nhttps://host/2"}},
    {"leading spaces: scanned", "  https://host/a", {"https://host/a"}},
    {"nested link yields both",
     "see https://host/r?u=http://other/v",
     {"https://host/r?u=http://other/v", "http://other/v"}},
    {"same link twice yields two items",
     "a https://host/x b https://host/x",
     {"https://host/x", "https://host/x"}},
    {"prefixes are case-sensitive", "HTTP://HOST/A", {}},
    {"no prefix yields nothing", "hello", {}},
    {"no separator before prefix", "xfile://c", {"file://c"}},
    {"html header lines scanned from the first byte",
     "Version:0.9\r\nStartHTML:000000105\r\nSourceURL:https://src/page\r\n<html><a "
     "href=\"http://x/y?a=1&amp;b=2\">rtsp://cam/1</a>",
     {"https://src/page", "http://x/y?a=1&b=2", "rtsp://cam/1"}},
    {"uri-list with a comment line scanned",
     "# list\r\nhttps://h/1\r\nmagnet:?xt=a\r\n",
     {"https://h/1", "magnet:?xt=a"}},
    {"eight-bit bytes unchanged", "x https://h/\x80\xFE\xFF", {"https://h/\x80\xFE\xFF"}},
    {"whole text with eight-bit bytes", "magnet:\xFF\x01", {"magnet:\xFF\x01"}},
    {"embedded NUL in a whole text stays", "http://a\0b"s, {"http://a\0b"s}},
    {"embedded NUL in a scanned text ends the link",
     "x http://a\0http://b"s,
     {"http://a", "http://b"}},
};

class TextTable : public testing::TestWithParam<TextCase> {};

TEST_P(TextTable, Holds) {
  const TextCase& c = GetParam();
  Items items;
  AppendTextOrLinks(c.text, items);
  EXPECT_EQ(items, c.items);
  Items by_reference;
  reference::AppendTextOrLinks(c.text, by_reference);
  EXPECT_EQ(by_reference, c.items);
  Items owned;
  AppendOwnedTextOrLinks(std::string(c.text), owned);
  EXPECT_EQ(owned, c.items);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextTable, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// Items of earlier texts must survive, as the functions append to the list and do not replace it.
TEST(LinkScan, AppendsAfterItemsAlreadyThere) {
  Items items = {"first"};
  AppendTextOrLinks("x http://a", items);
  EXPECT_EQ(items, (Items{"first", "http://a"}));
}

// The same address before and after proves that the buffer was handed over and not copied. The
// text has 1013 bytes so that it lies on the heap; a short string is stored in the object itself,
// and its address would change even on a move.
TEST(LinkScan, OwnedWholeTextIsMovedIn) {
  std::string text = "https://host/" + std::string(1000, 'a');
  const char* bytes = text.data();
  Items items;
  AppendOwnedTextOrLinks(std::move(text), items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data(), bytes);
}

TEST(LinkScan, ReturnsTheCostOfWhatItAppended) {
  Items items;
  EXPECT_EQ(AppendLinksFromText("a http://ab b magnet:x", items), 9u + 8u + 2 * kLinkItemCost);
}

// ---------------------------------------------------------------------------
// The output bound: once the items of one text cost more than the limit (their
// bytes and a fixed cost each), no more are cut; the items already cut stay,
// in order.

TEST(LinkScanBound, CutsUntilTheLimitIsExceeded) {
  const std::string text = "a http://x b http://x c http://x d http://x";  // items of 8 bytes
  constexpr std::size_t kItem = 8 + kLinkItemCost;
  // Pairs of limit and expected count. A link is cut as long as the cost so far is not above the
  // limit: at kItem - 1 the first item already exceeds it, at kItem the first item equals it and a
  // second follows. The first link is cut even at limit 0.
  for (const auto& [limit, count] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 1},
                                                        {kItem - 1, 1},
                                                        {kItem, 2},
                                                        {2 * kItem - 1, 2},
                                                        {2 * kItem, 3},
                                                        {3 * kItem, 4},
                                                        {100 * kItem, 4}}) {
    Items items;
    const std::size_t appended = AppendLinksFromText(text, items, limit);
    EXPECT_EQ(items.size(), count) << "limit " << limit;
    EXPECT_EQ(appended, kItem * count);
    Items by_reference;
    reference::AppendLinksFromText(text, by_reference, limit);
    EXPECT_EQ(items, by_reference);
  }
}

TEST(LinkScanBound, MebibyteOfHttpNotAtTheStart) {
  // 4 bytes and 149796 times 7 bytes make exactly 1048576. Without the limit the nested items
  // would add up to about 78 GB.
  std::string text = "see ";
  while (text.size() + 7 <= (std::size_t{1} << 20)) text += "http://";
  Items items;
  const std::size_t appended = AppendLinksFromText(text, items);

  // Item k begins at the k-th "http://" and runs to the end of the text.
  std::size_t expected_total = 0;
  std::size_t expected_count = 0;
  for (std::size_t start = 4; start < text.size() && expected_total <= kLinkScanOutputLimit;
       start += 7) {
    expected_total += text.size() - start + kLinkItemCost;
    ++expected_count;
  }
  ASSERT_EQ(items.size(), expected_count);
  EXPECT_EQ(appended, expected_total);
  EXPECT_GT(appended, kLinkScanOutputLimit);
  // The last item may cross the limit, but nothing may follow it; the overshoot is therefore at
  // most the cost of that item.
  EXPECT_LE(appended, kLinkScanOutputLimit + items.back().size() + kLinkItemCost);
  // Item 0 has 1048572 bytes and each later one 7 fewer. ASSERT ends the test at the first
  // mismatch instead of reporting one for each item.
  for (std::size_t k = 0; k < items.size(); ++k) {
    ASSERT_EQ(items[k].size(), text.size() - 4 - 7 * k);
    ASSERT_EQ(0, text.compare(4 + 7 * k, std::string::npos, items[k]));
  }
}

TEST(LinkScanBound, ManySmallItemsAreBoundedByTheirCountToo) {
  // 9.6 MB of " magnet:": 1.2 million items of 7 bytes, whose bytes alone
  // stay far below the limit; their objects do not.
  std::string text;
  while (text.size() < 9'600'000) text += " magnet:";
  Items items;
  const std::size_t cost = AppendLinksFromText(text, items);

  const std::size_t item_cost = 7 + kLinkItemCost;
  // Cutting stops at the first count whose cost exceeds the limit, which is the quotient rounded
  // down plus one. With a limit of 100 and a cost of 30 that is 4 items: after 3 the cost is 90,
  // still within it.
  EXPECT_EQ(items.size(), kLinkScanOutputLimit / item_cost + 1);
  EXPECT_EQ(cost, items.size() * item_cost);
  // The text holds size / 8 links, so a smaller count proves that the limit, not the end of the
  // text, stopped the scan.
  EXPECT_LT(items.size(), text.size() / 8);
  EXPECT_EQ(items.back(), "magnet:");
}

TEST(LinkScanBound, OrdinaryNestedLinksStillYieldBothItems) {
  Items items;
  AppendTextOrLinks("see https://host/r?u=http://other/v", items);
  EXPECT_EQ(items, (Items{"https://host/r?u=http://other/v", "http://other/v"}));
}

// The limit belongs to the scan. This text begins with a prefix and so is taken whole, at 17 bytes
// over the limit.
TEST(LinkScanBound, WholeTextIsNotBounded) {
  std::string text = "http://";
  text.append(kLinkScanOutputLimit + 10, 'a');
  Items items;
  AppendTextOrLinks(text, items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].size(), text.size());
}

TEST(LinkScanBound, LongPunctuationTailIsNotScannedPerPrefix) {
  // Many prefixes sharing one end followed by a long run of full stops: each
  // item is short, and finding their common end must not repeat per prefix.
  std::string text = "x ";
  for (int i = 0; i < 2000; ++i) text += "http://";
  // 8 MiB of full stops. Walking back over them once for each of the 2000 prefixes would take some
  // 16.8 billion steps. That would show only as a very long run, as no assertion measures time.
  text.append(std::size_t{8} << 20, '.');
  Items items;
  AppendLinksFromText(text, items);
  ASSERT_EQ(items.size(), 2000u);
  EXPECT_EQ(items.back(), "http://");
  // The first item spans all 2000 prefixes, 14000 bytes, and the last only its own 7: the full
  // stops are gone from both.
  EXPECT_EQ(items.front().size(), 7u * 2000);
}

}  // namespace
