// Extraction from a data object that serves real global memory blocks, read
// with the real shell and conversion calls.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drop/link_rules.h"
#include "drop/payload_extraction.h"
#include "tests/support/test_data_object.h"
#include "win32/utf8_conversion.h"

namespace {

using Answer = TestDataObject::Answer;
using namespace std::literals;

// Stands in for the clipboard ids so that the case table can name a format without registering it.
// Id() turns a value into the real number when a test runs.
enum class Format { kFileList, kUrlWide, kUnicodeText, kUriList, kHtml, kUrl, kText };

// The registered formats have no fixed number: Windows assigns one per session for the name, so
// they are looked up on each call, while the CF_ constants are returned directly.
CLIPFORMAT Id(Format format) {
  switch (format) {
    case Format::kFileList:
      return CF_HDROP;
    case Format::kUrlWide:
      return RegisteredFormat(L"UniformResourceLocatorW");
    case Format::kUnicodeText:
      return CF_UNICODETEXT;
    case Format::kUriList:
      return RegisteredFormat(L"text/uri-list");
    case Format::kHtml:
      return RegisteredFormat(L"HTML Format");
    case Format::kUrl:
      return RegisteredFormat(L"UniformResourceLocator");
    case Format::kText:
      return CF_TEXT;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point out a format added without an id here.
  return 0;
}

// The order in which CollectDroppedItems must query the formats when none of them yields. It is
// compared whole with the recorded queries, so a format added to, removed from or moved in the
// extraction needs the same change here.
const std::vector<Format> kFormatOrder = {Format::kFileList, Format::kUrlWide, Format::kUnicodeText,
                                          Format::kUriList,  Format::kHtml,    Format::kUrl,
                                          Format::kText};

// One format that the data object offers. The bytes are the exact contents of the memory block, so
// terminators, missing terminators and odd sizes are spelled out by each case and not added later.
struct Served {
  Format format;
  std::string bytes;
  // Rows about content leave this out and get a normal answer. The other values make one step of
  // the request fail, such as the query, the fetch or the lock, and the extraction must then go on
  // to the next format.
  Answer answer = Answer::kServe;
};

// One row of the table. The items are the complete expected list in order, so surplus items and
// duplicates count as differences. The name ends up in the test name and must be unique.
struct ExtractionCase {
  const char* name;
  std::vector<Served> served;
  std::vector<std::string> items;
};

// Adds no terminator, for blocks that end right after the last character or in the middle of a
// structure.
std::string Wide(std::u16string_view text) { return WideBytes(text); }
// The s suffix matters: as a plain literal, the two zero bytes would be taken as an empty C string
// and nothing would be appended.
std::string WideZ(std::u16string_view text) { return WideBytes(text) + "\0\0"s; }
// Takes a view so that a caller can pass text with a zero byte inside, using the sv suffix. The
// whole length is copied before the final terminator is added.
std::string NarrowZ(std::string_view text) { return std::string(text) + '\0'; }

// Must stay above kExtractionCases, which copies it while being initialised. Objects in one source
// file are initialised from top to bottom, so a table placed earlier would copy a string that does
// not exist yet.
const std::string kTextLink = WideZ(u"https://host/text");

// GoogleTest finds this by argument-dependent lookup and uses it when it prints a parameter.
// Without it, a failure would show the raw bytes of the struct.
void PrintTo(const ExtractionCase& c, std::ostream* out) { *out << c.name; }

class ExtractionTest : public testing::TestWithParam<ExtractionCase> {};

// Runs one row through CollectDroppedItems with a fresh data object, then checks the resulting
// list and that the object was handled correctly. The second part applies to the failure rows too,
// where an early exit could easily skip a release.
TEST_P(ExtractionTest, YieldsTheItemsOfTheFirstUsableFormat) {
  const ExtractionCase& c = GetParam();
  // The test prefix's ANSI code page, for which the narrow cases are written.
  ASSERT_EQ(GetACP(), 1252u);
  auto data = TestDataObject::Create();
  // Serving order is not priority order. UrlWideComesBeforeUnicodeText serves its formats from
  // last to first, so an extraction that followed the order of offering would return the item
  // ending in 7 instead of the one ending in 2.
  for (const Served& served : c.served) data->Serve(Id(served.format), served.bytes, served.answer);

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  EXPECT_EQ(items, c.items);
  EXPECT_TRUE(data->all_requests_well_formed());
  // Each medium handed out has to be given back, including one of a foreign type or one whose
  // block cannot be locked. The next check covers the opposite mistake, releasing too often.
  EXPECT_EQ(data->media_released(), data->media_served());
  EXPECT_EQ(data->extra_releases(), 0);
  // The one reference left is the test's own, so the extraction may not keep the data object after
  // it returns.
  EXPECT_EQ(data->reference_count(), 1u);
}

// Rows that expect the kTextLink address beside a file list show that the list was passed over.
// The header takes 20 bytes, so offset 20 is the first valid one and 16 still lies inside it. Text
// that begins with a link prefix is kept whole, including blanks and later links; other text is
// scanned and yields each link up to the next blank. That is why
// WholeTextKeepsSpacesAndFurtherLinks expects one item and RepeatedLinksStay two. Wide text is
// read to the end of its block, narrow text to its first zero byte.
const ExtractionCase kExtractionCases[] = {
    // Dropped file lists.
    {"WideFileList",
     {{Format::kFileList, DroppedFileListBytes({u"C:\\media\\a b.mp4", u"D:\\\u00e9t\u00e9.mkv"})}},
     {"C:\\media\\a b.mp4", "D:\\\xC3\xA9t\xC3\xA9.mkv"}},
    {"NarrowFileList",
     {{Format::kFileList, NarrowDroppedFileListBytes({"C:\\a.mp4", "C:\\b c.mkv"})}},
     {"C:\\a.mp4", "C:\\b c.mkv"}},
    {"FileListWinsOverText",
     {{Format::kUnicodeText, kTextLink}, {Format::kFileList, DroppedFileListBytes({u"C:\\a.mp4"})}},
     {"C:\\a.mp4"}},
    {"FileNamesLoseTrailingBlanksOnly",
     {{Format::kFileList, DroppedFileListBytes({u" C:\\a.mp4 \t", u"C:\\b\r\n", u"\tC:\\c"})}},
     {" C:\\a.mp4", "C:\\b", "\tC:\\c"}},
    {"FileNamesAreNotCheckedForLinks",
     {{Format::kFileList, DroppedFileListBytes({u"https://host/a b."})}},
     {"https://host/a b."}},
    {"BlankFileNamesOnlyFallThroughToText",
     {{Format::kFileList, DroppedFileListBytes({u" ", u"\t\r\n"})},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"EmptyFileListFallsThroughToText",
     {{Format::kFileList, DroppedFileListBytes({})}, {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"TruncatedFileListIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(20, true) + WideZ(u"C:\\a.mp4")},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListCutInsideANameIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(20, true) + Wide(u"C:\\a.m")},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListWithHalfATerminatorIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(20, true) + WideZ(u"C:\\a.mp4") + "\0"s},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"NarrowTruncatedFileListIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(20, false) + "C:\\a.mp4"s},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListOffsetPastTheBlockIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(4096, true) + WideZ(u"C:\\a.mp4") + "\0\0"s},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    // Read from there, the wide flag would make a first name of U+0001.
    {"FileListOffsetIntoTheHeaderIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(16, true) + WideZ(u"C:\\a.mp4") + "\0\0"s},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListShorterThanItsHeaderIsSkipped",
     {{Format::kFileList, DroppedFileListHeader(20, true).substr(0, 12)},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListThatCannotBeLockedFallsThrough",
     {{Format::kFileList, DroppedFileListBytes({u"C:\\a.mp4"}), Answer::kUnlockableBlock},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListInAnotherMediumFallsThrough",
     {{Format::kFileList, DroppedFileListBytes({u"C:\\a.mp4"}), Answer::kForeignMedium},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListThatFailsGetDataFallsThrough",
     {{Format::kFileList, DroppedFileListBytes({u"C:\\a.mp4"}), Answer::kGetDataFails},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},
    {"FileListQueryAnsweredFalseFallsThrough",
     {{Format::kFileList, DroppedFileListBytes({u"C:\\a.mp4"}), Answer::kQueryGetDataSaysFalse},
      {Format::kUnicodeText, kTextLink}},
     {"https://host/text"}},

    // Which text format is read.
    {"UrlWideComesBeforeUnicodeText",
     {{Format::kText, NarrowZ("https://7")},
      {Format::kUrl, NarrowZ("https://6")},
      {Format::kHtml, NarrowZ("https://5")},
      {Format::kUriList, NarrowZ("https://4")},
      {Format::kUnicodeText, WideZ(u"https://3")},
      {Format::kUrlWide, WideZ(u"https://2")}},
     {"https://2"}},
    {"UnicodeTextComesBeforeUriList",
     {{Format::kText, NarrowZ("https://7")},
      {Format::kUriList, NarrowZ("https://4")},
      {Format::kUnicodeText, WideZ(u"https://3")}},
     {"https://3"}},
    {"UriListComesBeforeHtml",
     {{Format::kText, NarrowZ("https://7")},
      {Format::kHtml, NarrowZ("https://5")},
      {Format::kUriList, NarrowZ("https://4")}},
     {"https://4"}},
    {"HtmlComesBeforeUrl",
     {{Format::kText, NarrowZ("https://7")},
      {Format::kUrl, NarrowZ("https://6")},
      {Format::kHtml, NarrowZ("https://5")}},
     {"https://5"}},
    {"UrlComesBeforeAnsiText",
     {{Format::kText, NarrowZ("https://7")}, {Format::kUrl, NarrowZ("https://6")}},
     {"https://6"}},
    {"AnsiTextLast", {{Format::kText, NarrowZ("https://7")}}, {"https://7"}},
    {"FormatsWithoutLinksFallThrough",
     {{Format::kUrlWide, WideZ(u"hello")},
      {Format::kUnicodeText, WideZ(u"no link here")},
      {Format::kUriList, NarrowZ("x https://4 y")}},
     {"https://4"}},
    {"TextThatFailsGetDataFallsThrough",
     {{Format::kUnicodeText, kTextLink, Answer::kGetDataFails},
      {Format::kText, NarrowZ("https://7")}},
     {"https://7"}},
    {"TextQueryFailureFallsThrough",
     {{Format::kUnicodeText, kTextLink, Answer::kQueryGetDataFails},
      {Format::kText, NarrowZ("https://7")}},
     {"https://7"}},
    {"TextThatCannotBeLockedFallsThrough",
     {{Format::kUnicodeText, kTextLink, Answer::kUnlockableBlock},
      {Format::kText, NarrowZ("https://7")}},
     {"https://7"}},
    {"TextInAnotherMediumFallsThrough",
     {{Format::kUnicodeText, kTextLink, Answer::kForeignMedium},
      {Format::kText, NarrowZ("https://7")}},
     {"https://7"}},
    {"EmptyBlockFallsThrough",
     {{Format::kUnicodeText, ""}, {Format::kText, NarrowZ("https://7")}},
     {"https://7"}},
    {"NothingUsableLeavesTheListEmpty",
     {{Format::kUnicodeText, WideZ(u"hello")}, {Format::kText, NarrowZ("HTTP://HOST/A")}},
     {}},
    {"NoFormatsLeaveTheListEmpty", {}, {}},

    // The whole-text rule and the scan.
    {"WholeTextWithUrlWideTerminators",
     {{Format::kUrlWide, WideBytes(u"https://host/a") + std::string(8, '\0')}},
     {"https://host/a"}},
    {"WholeTextKeepsSpacesAndFurtherLinks",
     {{Format::kUnicodeText, WideZ(u"https://host/a is here https://b")}},
     {"https://host/a is here https://b"}},
    {"WholeTextKeepsFinalFullStop",
     {{Format::kUnicodeText, WideZ(u"https://host/a.")}},
     {"https://host/a."}},
    {"WholeTextIsNotDecoded",
     {{Format::kUnicodeText, WideZ(u"https://host/v?x=1&amp;y=2")}},
     {"https://host/v?x=1&amp;y=2"}},
    {"UriListLinesStayOneItem",
     {{Format::kUriList, NarrowZ("https://host/1\r\nhttps://host/2\r\n")}},
     {"https://host/1\r\nhttps://host/2"}},
    {"LeadingSpacesMeanAScan",
     {{Format::kUnicodeText, WideZ(u"  https://host/a")}},
     {"https://host/a"}},
    {"NestedLinksYieldBoth",
     {{Format::kUnicodeText, WideZ(u"see https://host/r?u=http://other/v")}},
     {"https://host/r?u=http://other/v", "http://other/v"}},
    {"RepeatedLinksStay",
     {{Format::kUnicodeText, WideZ(u"a https://host/x b https://host/x")}},
     {"https://host/x", "https://host/x"}},
    {"PrefixesAreCaseSensitive", {{Format::kUnicodeText, WideZ(u"HTTP://HOST/A")}}, {}},
    {"HtmlIsScannedFromItsFirstByte",
     {{Format::kHtml,
       NarrowZ("Version:0.9\r\nStartHTML:0000000105\r\nSourceURL:https://src/page\r\n"
               "<a href=\"https://host/v?a=1&amp;b=2\">x</a>")}},
     {"https://src/page", "https://host/v?a=1&b=2"}},
    // Narrow text reaches the list as UTF-8 whatever its bytes: the ANSI
    // formats are read in the system's code page (1252 in the test prefix),
    // the UTF-8 ones have ill-formed sequences replaced.
    {"AnsiTextIsReadInTheCodePage",
     {{Format::kText, NarrowZ("x https://host/caf\xE9\x80 y")}},
     {"https://host/caf\xC3\xA9\xE2\x82\xAC"}},
    {"AnsiLinkIsReadInTheCodePage",
     {{Format::kUrl, NarrowZ("https://host/\xE0 la")}},
     {"https://host/\xC3\xA0 la"}},
    {"UriListKeepsWellFormedUtf8",
     {{Format::kUriList, NarrowZ("https://host/\xC3\xA9\xE6\x97\xA5")}},
     {"https://host/\xC3\xA9\xE6\x97\xA5"}},
    {"HtmlIllFormedBytesAreReplacedInPlace",
     {{Format::kHtml, NarrowZ("x https://host/\xC3\xA9\x80\xFF\xC3 y https://b/c")}},
     {"https://host/\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "https://b/c"}},

    // Reading the blocks.
    {"WideTextWithoutTerminator",
     {{Format::kUnicodeText, Wide(u"https://host/a")}},
     {"https://host/a"}},
    {"WideTextOfOddSizeDropsItsLastByte",
     {{Format::kUnicodeText, Wide(u"https://host/a") + "Z"}},
     {"https://host/a"}},
    {"WideTextIsReadPastAnInnerTerminator",
     {{Format::kUnicodeText, WideZ(u"https://host/a\0junk"sv)}},
     {"https://host/a\0junk"s}},
    {"WideTextTrailingBlanksGo",
     {{Format::kUnicodeText, WideZ(u"https://host/a \r\n\t ")}},
     {"https://host/a"}},
    {"LoneHighSurrogateBecomesReplacement",
     {{Format::kUnicodeText, WideZ(u"https://host/\xD800x")}},
     {"https://host/\xEF\xBF\xBDx"}},
    {"LoneLowSurrogateAtTheEndBecomesReplacement",
     {{Format::kUnicodeText, Wide(u"https://host/\xDC00")}},
     {"https://host/\xEF\xBF\xBD"}},
    {"SurrogatePairBecomesOneCharacter",
     {{Format::kUnicodeText, WideZ(u"https://host/\xD83D\xDE00")}},
     {"https://host/\xF0\x9F\x98\x80"}},
    {"NarrowTextWithoutNulIsReadToTheEndOfItsBlock",
     {{Format::kText, "https://host/a"}},
     {"https://host/a"}},
    {"NarrowTextWithoutNulIsScannedToTheEndOfItsBlock",
     {{Format::kUriList, "see https://host/a"}},
     {"https://host/a"}},
    {"NarrowTextEndsAtItsFirstNul",
     {{Format::kText, NarrowZ("https://host/a\0https://host/b"sv)}},
     {"https://host/a"}},
    {"NarrowTextTrailingBlanksGo",
     {{Format::kText, NarrowZ("https://host/a \r\n\t")}},
     {"https://host/a"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractionTest, testing::ValuesIn(kExtractionCases),
                         [](const testing::TestParamInfo<ExtractionCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // refuses duplicates, which limits what a row may be called.
                           return std::string(info.param.name);
                         });

// Keeps the order and length of the input, so comparing the result with a recorded list also
// catches a format that was requested twice or out of turn.
std::vector<CLIPFORMAT> Ids(const std::vector<Format>& formats) {
  std::vector<CLIPFORMAT> ids;
  for (Format format : formats) ids.push_back(Id(format));
  return ids;
}

// Both served texts lack a link, so the search has to run through the whole list and end with
// nothing.
TEST(ExtractionOrder, AsksForEveryFormatInTheFixedOrderWhenNoneYields) {
  auto data = TestDataObject::Create();
  data->Serve(Id(Format::kUnicodeText), WideZ(u"hello"));
  data->Serve(Id(Format::kHtml), NarrowZ("<b>hello</b>"));

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  EXPECT_TRUE(items.empty());
  EXPECT_EQ(data->queried_formats(), Ids(kFormatOrder));
  // Seven formats are queried but just two are fetched: data is requested only after the query has
  // said the format is there. Unicode text comes first because of the fixed order, not because it
  // was served first.
  EXPECT_EQ(data->fetched_formats(), Ids({Format::kUnicodeText, Format::kHtml}));
}

// A file list ends the search at once, even though two text formats with usable links are on
// offer.
TEST(ExtractionOrder, RequestsNoTextFormatOnceTheFileListYields) {
  auto data = TestDataObject::Create();
  data->Serve(Id(Format::kFileList), DroppedFileListBytes({u"C:\\a.mp4"}));
  data->Serve(Id(Format::kUrlWide), WideZ(u"https://host/a"));
  data->Serve(Id(Format::kText), NarrowZ("https://host/b"));

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  EXPECT_EQ(items, std::vector<std::string>{"C:\\a.mp4"});
  // Checks the queries as well as the fetches, since asking about a text format would already be
  // one step too many.
  EXPECT_EQ(data->queried_formats(), Ids({Format::kFileList}));
  EXPECT_EQ(data->fetched_formats(), Ids({Format::kFileList}));
}

// The HTML block also holds a link, but it comes after the URI list in the order and so is not
// even queried.
TEST(ExtractionOrder, StopsAtTheFirstTextFormatThatYields) {
  auto data = TestDataObject::Create();
  data->Serve(Id(Format::kUriList), NarrowZ("https://host/4"));
  data->Serve(Id(Format::kHtml), NarrowZ("https://host/5"));

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  EXPECT_EQ(items, std::vector<std::string>{"https://host/4"});
  EXPECT_EQ(data->queried_formats(),
            Ids({Format::kFileList, Format::kUrlWide, Format::kUnicodeText, Format::kUriList}));
}

// A run of prefixes without terminators would cut one link per prefix, each
// running to the end of the text: hundreds of gigabytes for this text.
TEST(ExtractionBound, RunOfNestedPrefixesStopsAtTheScanLimit) {
  const std::string run_unit = "http://";
  // The unit has 7 characters, so 1048576 / 7 gives 149796 repeats and a run of 1048572
  // characters, just under one mebibyte.
  const std::size_t repeats = (std::size_t{1} << 20) / run_unit.size();
  // The leading x keeps the text from starting with a link prefix. Without it the whole text would
  // be taken as a single item and the scan, which is what the limit applies to, would not run.
  std::string text = "x";
  for (std::size_t i = 0; i < repeats; ++i) text += run_unit;
  auto data = TestDataObject::Create();
  data->Serve(Id(Format::kText), NarrowZ(text));

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  ASSERT_FALSE(items.empty());
  // Fewer items than prefixes proves that the scan stopped early. Both checks are fatal because
  // the code below relies on a list that is neither empty nor complete.
  ASSERT_LT(items.size(), repeats);
  std::size_t total = 0;
  // The first item has 1048572 characters, the second 1048565, and so on, 7 fewer each time.
  // Checking each length shows that the limit leaves out later links but does not shorten the ones
  // it keeps.
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Item i is the link that begins at the i-th prefix and runs to the end.
    ASSERT_EQ(items[i].size(), text.size() - 1 - i * run_unit.size()) << i;
    // Counts a fixed cost per item besides its characters, so that many short links would also use
    // up the limit.
    total += items[i].size() + kLinkItemCost;
  }
  // The two bounds together say that the scan stops with the item that crosses the limit: the
  // total is above it, but by no more than the cost of one item, and no item is longer than the
  // text.
  EXPECT_GT(total, kLinkScanOutputLimit);
  EXPECT_LE(total, kLinkScanOutputLimit + text.size() + kLinkItemCost);
  EXPECT_EQ(items.front(), text.substr(1));
  EXPECT_EQ(data->media_released(), data->media_served());
}

TEST(ExtractFormatLinks, ReadsOnlyTheFormatItIsGiven) {
  auto data = TestDataObject::Create();
  data->Serve(Id(Format::kText), NarrowZ("x https://host/a"));
  data->Serve(Id(Format::kUnicodeText), WideZ(u"https://host/b"));

  // The entry already in the list shows that links are appended and that earlier contents survive.
  std::vector<std::string> items{"kept"};
  ExtractFormatLinks(data.get(), CF_TEXT, TextEncoding::kAnsi, items);

  EXPECT_EQ(items, (std::vector<std::string>{"kept", "https://host/a"}));
  // Unicode text would win in CollectDroppedItems, but this function does not choose between
  // formats: it reads the id it is given and no other.
  EXPECT_EQ(data->fetched_formats(), std::vector<CLIPFORMAT>{CF_TEXT});
  EXPECT_EQ(data->media_released(), 1);
}

// The encoding argument decides how the bytes are read, not the format id. CF_TEXT normally holds
// narrow text, yet here it is read as UTF-16 when the caller says so.
TEST(ExtractFormatLinks, ReadsTheSameBlockAsWideOrNarrowAsTold) {
  auto data = TestDataObject::Create();
  data->Serve(CF_TEXT, WideZ(u"https://a"));

  std::vector<std::string> wide_items;
  ExtractFormatLinks(data.get(), CF_TEXT, TextEncoding::kUtf16, wide_items);
  std::vector<std::string> narrow_items;
  ExtractFormatLinks(data.get(), CF_TEXT, TextEncoding::kAnsi, narrow_items);

  EXPECT_EQ(wide_items, std::vector<std::string>{"https://a"});
  // Read narrow, the text ends at the zero high byte of the wide 'h'.
  EXPECT_TRUE(narrow_items.empty());
  // Each call fetches a medium of its own and has to release it, also when the text holds no link.
  EXPECT_EQ(data->media_released(), 2);
}

// Like the link functions, this one adds to the caller's list and does not clear it first.
TEST(ReadDroppedFileList, AppendsAfterWhatTheListHolds) {
  auto data = TestDataObject::Create();
  data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\a.mp4"}));

  std::vector<std::string> items{"kept"};
  ReadDroppedFileList(data.get(), items);

  EXPECT_EQ(items, (std::vector<std::string>{"kept", "C:\\a.mp4"}));
  EXPECT_EQ(data->media_released(), 1);
}

// Gives the same bytes to the shell and to ReadDroppedFileList and expects the same names, so the
// test's idea of the block layout is checked against Windows itself.
TEST(ReadDroppedFileList, ReadsWhatTheShellReads) {
  // A path with a blank, a network path and a name outside the ANSI code page, which would be
  // damaged by a detour through narrow text.
  const std::vector<std::u16string> names = {u"C:\\x y\\1.mp4", u"\\\\server\\share\\2.mkv",
                                             u"Z:\\\u65e5\u672c.avi"};
  const std::string bytes = DroppedFileListBytes(names);
  // A movable block is known by a handle, not an address, so it has to be locked before the bytes
  // can be copied in.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  ASSERT_NE(block, nullptr);
  std::memcpy(::GlobalLock(block), bytes.data(), bytes.size());
  ::GlobalUnlock(block);
  std::vector<std::string> from_shell;
  // An HDROP is a handle to a global block with this layout, so the cast is enough and the block
  // can later be freed as ordinary global memory.
  const auto drop = static_cast<HDROP>(block);
  // The index 0xFFFFFFFF asks DragQueryFileW for the number of files instead of a name.
  for (UINT i = 0; i < ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
    wchar_t name[MAX_PATH];
    ::DragQueryFileW(drop, i, name, MAX_PATH);
    // Stores a converted copy, so the names outlive the block, which is freed before the
    // comparison.
    from_shell.push_back(Utf16ToUtf8(name));
  }
  ::GlobalFree(block);
  auto data = TestDataObject::Create();
  data->Serve(CF_HDROP, bytes);

  std::vector<std::string> items;
  ReadDroppedFileList(data.get(), items);

  // Makes sure the shell understood the block. Otherwise two empty lists could agree and the
  // comparison below would prove nothing.
  ASSERT_EQ(from_shell.size(), names.size());
  EXPECT_EQ(items, from_shell);
  // Spells out the UTF-8 bytes by hand. Both lists could share a conversion mistake, and comparing
  // them with each other would not show it.
  EXPECT_EQ(items[2], "Z:\\\xE6\x97\xA5\xE6\x9C\xAC.avi");
}

TEST(ReadGlobalText, ReadsAMediumWithoutTheDataObject) {
  // The two leading blanks must survive while the line break and the terminator go. Leading blanks
  // decide whether a text counts as starting with a link, so they may not be trimmed at this
  // stage.
  const std::string bytes = WideZ(u"  https://host/a\r\n");
  // Zeroing also clears pUnkForRelease, which makes ReleaseStgMedium free the block itself at the
  // end of the test.
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  ASSERT_NE(medium.hGlobal, nullptr);
  std::memcpy(::GlobalLock(medium.hGlobal), bytes.data(), bytes.size());
  ::GlobalUnlock(medium.hGlobal);

  // Reading leaves ownership with the caller: the handle is still used below for the lock count
  // and the release.
  EXPECT_EQ(ReadGlobalText(medium, TextEncoding::kUtf16), "  https://host/a");
  // The lock is given back: the block is unlocked again.
  EXPECT_EQ(::GlobalFlags(medium.hGlobal) & GMEM_LOCKCOUNT, 0u);
  ::ReleaseStgMedium(&medium);
}

// The zeroed medium has the right type but a null handle, which must give an empty string and not
// a failure, whichever of the encodings is asked for.
TEST(ReadGlobalText, NullBlockGivesEmptyText) {
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  for (const TextEncoding encoding :
       {TextEncoding::kUtf16, TextEncoding::kUtf8, TextEncoding::kAnsi}) {
    EXPECT_EQ(ReadGlobalText(medium, encoding), "");
  }
}

TEST(AnsiToUtf8, ConvertsFromTheSystemCodePage) {
  // The test prefix's ANSI code page; the cases below are written for it.
  ASSERT_EQ(GetACP(), 1252u);
  // Empty input deserves its own check because the Windows conversion calls report a length of
  // zero as an error.
  EXPECT_EQ(AnsiToUtf8(""), "");
  EXPECT_EQ(AnsiToUtf8("abc"), "abc");
  // One byte can grow to two or three: E9 becomes C3 A9, while 80, the euro sign in code page
  // 1252, becomes E2 82 AC. Output sized like the input would be too short.
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80 \xFF"), "caf\xC3\xA9 \xE2\x82\xAC \xC3\xBF");
  // The length comes from the view, so a zero byte in the middle is converted like any other and
  // does not end the text. The suffixes keep both literals at three characters.
  EXPECT_EQ(AnsiToUtf8("a\0b"sv), "a\0b"s);
}

}  // namespace
