// Reading texts and dropped-file lists out of memory blocks: exact sizes,
// odd sizes, missing terminators and malformed lists. Every block lives in a
// heap allocation of exactly its size, so a read past it is caught by
// AddressSanitizer in the native sanitizer build.
#include "drop/text_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link_reference.h"

namespace {

using namespace std::string_literals;

// A heap block of exactly the given bytes.
class Block {
 public:
  // The bytes end where the allocation ends, whatever the offset, so reading one byte too many
  // leaves the allocation. An offset of 1 moves the start to an odd address. An empty block still
  // has a non-null pointer, which keeps it apart from the null cases.
  explicit Block(const std::string& bytes, std::size_t offset = 0)
      : storage_(new unsigned char[bytes.size() + offset]), offset_(offset), size_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(storage_.get() + offset, bytes.data(), bytes.size());
  }
  const void* data() const { return storage_.get() + offset_; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  std::size_t offset_;
  std::size_t size_;
};

// UTF-16 little-endian bytes of the given units.
std::string Wide(std::u16string_view units) {
  // The low byte goes first whatever the machine's order: U+65E5 becomes E5 65. No terminator is
  // added, so each case appends the zero bytes it wants.
  std::string bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Shared by the tests that count conversions; each must set it to 0 before it starts.
int g_conversions = 0;
std::string CountingUtf16ToUtf8(const void* units, std::size_t count) {
  ++g_conversions;
  return reference::Utf16ToUtf8(units, count);
}

// ---------------------------------------------------------------------------
// Trimming.

TEST(TrimTrailingBlanks, RemovesOnlyTrailingBlankBytes) {
  struct Case {
    std::string in, out;
  };
  // The s suffix keeps NUL bytes in the literals, which would otherwise end at the first one. A
  // NUL between other characters stays; only the run of blanks at the end goes. A vertical tab and
  // the byte A0 do not count as blanks.
  const Case cases[] = {
      {"", ""},           {"abc", "abc"},         {"abc \r\n\t\0"s, "abc"},
      {"\0 \t\r\n"s, ""}, {"  abc", "  abc"},     {"a b\0c \0"s, "a b\0c"s},
      {"abc\v", "abc\v"}, {"abc\xA0", "abc\xA0"}, {"abc.", "abc."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimTrailingBlanks(std::string_view(c.in)), c.out);
    std::string owned = c.in;
    // The overload for an owned string shortens it in place and must agree with the one that
    // returns a view.
    TrimTrailingBlanks(owned);
    EXPECT_EQ(owned, c.out);
  }
  // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(IsTrailingBlank(static_cast<unsigned char>(byte)),
              byte == 0 || byte == ' ' || byte == '\r' || byte == '\n' || byte == '\t');
  }
}

// ---------------------------------------------------------------------------
// Narrow and wide texts.

struct TextBlockCase {
  const char* what;
  std::string bytes;
  TextEncoding encoding;
  std::string text;
};

constexpr TextEncoding kUtf16 = TextEncoding::kUtf16;
constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;

// Narrow text ends at its first NUL, while wide text loses only its trailing zero units and keeps
// those inside. In the odd-sized case with a zero unit, 7 bytes make 3 whole units; the byte 41 is
// dropped, then the zero unit, which leaves ab.
const TextBlockCase kTextBlockCases[] = {
    {"narrow with terminator", "https://host/a\0"s, kUtf8, "https://host/a"},
    {"narrow without terminator: whole block", "https://host/a", kUtf8, "https://host/a"},
    {"narrow stops at first NUL", "abc\0def\0"s, kUtf8, "abc"},
    {"narrow NUL first", "\0abc"s, kUtf8, ""},
    {"narrow empty block", "", kUtf8, ""},
    {"narrow one byte", "x", kUtf8, "x"},
    {"narrow trailing blanks trimmed", "abc \r\n\t", kUtf8, "abc"},
    {"narrow leading blanks kept", "\r\n  abc\0"s, kUtf8, "\r\n  abc"},
    {"narrow well-formed UTF-8 unchanged", "h\xC3\xA9\xE6\x97\xA5\0"s, kUtf8,
     "h\xC3\xA9\xE6\x97\xA5"},
    {"narrow ill-formed bytes replaced", "\x80\xFF\xC3\xA9\0"s, kUtf8,
     "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
    {"wide with terminators", Wide(u"https://host/a") + "\0\0\0\0"s, kUtf16, "https://host/a"},
    {"wide without terminator", Wide(u"abc"), kUtf16, "abc"},
    {"wide odd size drops last byte", Wide(u"abc") + "d", kUtf16, "abc"},
    {"wide odd size with zero unit", Wide(u"ab") + "\0\0\x41"s, kUtf16, "ab"},
    {"wide one byte", "a", kUtf16, ""},
    {"wide empty", "", kUtf16, ""},
    {"wide only zeros", "\0\0\0\0\0"s, kUtf16, ""},
    {"wide reads past an inner terminator", Wide(u"ab") + "\0\0"s + Wide(u"cd") + "\0\0"s, kUtf16,
     "ab\0cd"s},
    {"wide blank tail trimmed after conversion", Wide(u"abc \r\n\t") + "\0\0"s, kUtf16, "abc"},
    {"wide non-ASCII", Wide(u"h\u00e9\u65e5"), kUtf16, "h\xC3\xA9\xE6\x97\xA5"},
    {"wide surrogate pair", Wide(u"\xD83C\xDFB5"), kUtf16, "\xF0\x9F\x8E\xB5"},
    {"wide lone high surrogate", Wide(u"a\xD800"), kUtf16, "a\xEF\xBF\xBD"},
    {"wide lone low surrogate", Wide(u"\xDC00z"), kUtf16, "\xEF\xBF\xBDz"},
};

class TextBlockTable : public testing::TestWithParam<TextBlockCase> {};

TEST_P(TextBlockTable, ReadsTheTrimmedText) {
  const TextBlockCase& c = GetParam();
  // At offset 1 the wide units start at an odd address, so the reader may not count on the
  // alignment of char16_t.
  for (std::size_t offset : {0, 1}) {  // aligned and unaligned blocks
    Block block(c.bytes, offset);
    EXPECT_EQ(ReadBlockText(block.data(), block.size(), c.encoding, reference::Utf16ToUtf8), c.text)
        << "offset " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextBlockTable, testing::ValuesIn(kTextBlockCases),
                         [](const testing::TestParamInfo<TextBlockCase>& info) {
                           // The name is built from the index because the descriptions hold spaces
                           // and punctuation, which test names may not contain.
                           return "case" + std::to_string(info.index);
                         });

TEST(NarrowBlockText, ViewsTheBlockItself) {
  Block block("ab\0c"s);
  const std::string_view text = NarrowBlockText(block.data(), block.size());
  // Equal pointers show that nothing was copied, so the view is good only as long as the block
  // lives.
  EXPECT_EQ(text.data(), block.data());
  EXPECT_EQ(text.size(), 2u);
  // A null block gives an empty text even when a size is claimed for it.
  EXPECT_TRUE(NarrowBlockText(nullptr, 10).empty());
}

TEST(WideBlockUnitCount, CountsWholeUnitsLessTrailingZeros) {
  // The temporary block lives until the end of the full expression, so the pointer is still good
  // during the call.
  EXPECT_EQ(WideBlockUnitCount(Block(Wide(u"abc")).data(), 6), 3u);
  EXPECT_EQ(WideBlockUnitCount(Block(Wide(u"abc") + "x").data(), 7), 3u);
  // Seven bytes hold three whole units: 0, 'a' and 0. The last unit is stripped and the odd byte
  // ignored, but the leading zero unit counts, which gives 2.
  EXPECT_EQ(WideBlockUnitCount(Block("\0\0a\0\0\0\0"s).data(), 7), 2u);
  EXPECT_EQ(WideBlockUnitCount(Block("\0\0\0"s).data(), 3), 0u);
  EXPECT_EQ(WideBlockUnitCount(Block("").data(), 0), 0u);
  EXPECT_EQ(WideBlockUnitCount(nullptr, 8), 0u);
}

TEST(ReadBlockText, NoConversionForAnEmptyWideText) {
  g_conversions = 0;
  // Four zero bytes are two zero units, and both are stripped, so there is nothing left to
  // convert.
  Block zeros("\0\0\0\0"s);
  EXPECT_EQ(ReadBlockText(zeros.data(), zeros.size(), TextEncoding::kUtf16, CountingUtf16ToUtf8),
            "");
  EXPECT_EQ(g_conversions, 0);
  Block text(Wide(u"a"));
  EXPECT_EQ(ReadBlockText(text.data(), text.size(), TextEncoding::kUtf16, CountingUtf16ToUtf8),
            "a");
  EXPECT_EQ(g_conversions, 1);
}

// ANSI bytes go to the converter as they stand, up to the first NUL; the
// conversion's result is trimmed.
std::string g_ansi_seen;
std::string RecordingAnsiToUtf8(const void* bytes, std::size_t count) {
  g_ansi_seen.assign(static_cast<const char*>(bytes), count);
  // The blanks at the end are there to be trimmed: a result without them shows that trimming comes
  // after the conversion.
  return "converted \r\n";
}

TEST(ReadBlockText, AnsiBytesGoToTheConverter) {
  Block block("x \xE9\x80\0tail"s);
  EXPECT_EQ(ReadBlockText(block.data(), block.size(), TextEncoding::kAnsi, RecordingAnsiToUtf8),
            "converted");
  // The converter sees four bytes, with the eight-bit ones neither repaired nor replaced, and
  // neither the NUL nor the tail behind it.
  EXPECT_EQ(g_ansi_seen, "x \xE9\x80");
  // A marker that the converter would overwrite; finding it unchanged shows that a text starting
  // with NUL is not converted.
  g_ansi_seen = "untouched";
  Block empty("\0abc"s);
  EXPECT_EQ(ReadBlockText(empty.data(), empty.size(), TextEncoding::kAnsi, RecordingAnsiToUtf8),
            "");
  EXPECT_EQ(g_ansi_seen, "untouched");
}

struct RepairCase {
  const char* name;
  std::string text;
  std::string repaired;
};

// Each ill-formed part becomes one U+FFFD: a maximal part that could have
// begun a sequence, or a stray byte; ASCII never moves.
const RepairCase kRepairCases[] = {
    {"empty", "", ""},
    {"ascii", "https://host/a b", "https://host/a b"},
    {"every length", "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5",
     "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5"},
    {"stray continuation",
     "a\x80"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"two strays, two replacements", "\x80\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"cut sequence before ASCII", "\xE6\x97/x", "\xEF\xBF\xBD/x"},
    {"cut sequence at the end", "ab\xF0\x9F\x8E", "ab\xEF\xBF\xBD"},
    {"overlong two bytes", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong three bytes", "\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"lead bytes past F4", "\xF5\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"latin-1 text", "caf\xE9 \xE0 la", "caf\xEF\xBF\xBD \xEF\xBF\xBD la"},
    {"after sixteen ASCII bytes", "0123456789abcdef\xFFz", "0123456789abcdef\xEF\xBF\xBDz"},
};

class RepairTable : public testing::TestWithParam<RepairCase> {};

// The number of replacements follows from what could begin a sequence. E6 97 is the start of a
// three-byte character, so together they become one U+FFFD, while C0 can start none, so C0 AF
// becomes two.
TEST_P(RepairTable, ReplacesIllFormedPartsAndKeepsTheRest) {
  // The repair works in place and the parameter is const, so it needs a copy.
  std::string text = GetParam().text;
  RepairUtf8(text);
  EXPECT_EQ(text, GetParam().repaired);
  EXPECT_TRUE(IsValidUtf8(text));
  // Ties the two functions together: a text is valid exactly when the repair leaves it as it was.
  EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().text == GetParam().repaired);
}

INSTANTIATE_TEST_SUITE_P(Cases, RepairTable, testing::ValuesIn(kRepairCases),
                         [](const testing::TestParamInfo<RepairCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------
// Dropped-file lists.

std::string Header(std::uint32_t names_offset, bool wide) {
  // The header starts as zeros, so only the fields set below differ from 0. The offset is written
  // low byte first: 1000 becomes E8 03 00 00.
  std::string header(kDroppedFileListHeaderSize, '\0');
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>(names_offset >> (8 * i) & 0xFF);
  header[4] = 7;   // a point the list does not use
  header[12] = 0;  // not in the non-client area
  // The flag takes four bytes, of which only the lowest is set here. Cases that need another value
  // replace all four.
  header[16] = wide ? 1 : 0;
  return header;
}

struct FileListCase {
  const char* what;
  std::string bytes;
  // Says whether a shape is expected at all. The count and the width are compared only if there is
  // one, so in the failing cases they are mere fillers.
  bool complete;
  std::size_t name_count;
  bool wide;
};

// Each name ends with a zero unit and the list with one more, so the last four zero bytes are the
// end of the second name and the end of the list. Both strings are built at start-up in the order
// of definition and must stand above the tables that use them.
const std::string kWideTwo = Wide(u"C:\\a.mp3") + "\0\0"s + Wide(u"D:\\b") + "\0\0\0\0"s;
const std::string kNarrowTwo = "C:\\a.mp3\0D:\\b\0\0"s;

// The offset just past the block is 20 + 15 = 35, the size of the block, so not even an empty list
// fits there. Wide ab read as narrow is 61 00 62 00 00 00: the names a and b, the empty name that
// ends the list, and a spare byte. The narrow names read as wide give three units, none of them
// zero.
const FileListCase kFileListCases[] = {
    {"wide, two names", Header(20, true) + kWideTwo, true, 2, true},
    {"narrow, two names", Header(20, false) + kNarrowTwo, true, 2, false},
    {"wide, names further on", Header(24, true) + "\x01\x02\x03\x04"s + kWideTwo, true, 2, true},
    {"wide, empty list", Header(20, true) + "\0\0"s, true, 0, true},
    {"narrow, empty list", Header(20, false) + "\0"s, true, 0, false},
    {"wide, spare bytes after the list", Header(20, true) + kWideTwo + "junk", true, 2, true},
    {"wide, odd offset", Header(21, true) + "x" + kWideTwo, true, 2, true},
    {"wide flag any nonzero value", Header(20, false).replace(16, 4, "\0\0\0\x80"s) + kWideTwo,
     true, 2, true},
    {"empty block", "", false, 0, false},
    {"header cut short", Header(20, true).substr(0, 19), false, 0, false},
    {"header alone", Header(20, true), false, 0, false},
    {"offset past the block", Header(1000, true) + kWideTwo, false, 0, false},
    {"offset just past the block",
     Header(static_cast<std::uint32_t>(20 + kNarrowTwo.size()), false) + kNarrowTwo, false, 0,
     false},
    {"offset huge", Header(0xFFFFFFFF, true) + kWideTwo, false, 0, false},
    {"offset inside the header", Header(8, true) + kWideTwo, false, 0, false},
    {"offset zero", Header(0, false) + kNarrowTwo, false, 0, false},
    {"wide truncated in a name", Header(20, true) + kWideTwo.substr(0, 9), false, 0, false},
    {"wide truncated before the double terminator",
     Header(20, true) + kWideTwo.substr(0, kWideTwo.size() - 2), false, 0, false},
    {"wide truncated inside the last unit",
     Header(20, true) + kWideTwo.substr(0, kWideTwo.size() - 1), false, 0, false},
    {"narrow truncated before the double terminator",
     Header(20, false) + kNarrowTwo.substr(0, kNarrowTwo.size() - 1), false, 0, false},
    {"narrow truncated in a name", Header(20, false) + "C:\\a.m", false, 0, false},
    {"wide, no terminator at all", Header(20, true) + Wide(u"abcdef"), false, 0, false},
    {"wide, two bytes of garbage after the header", Header(20, true) + "\x41\x00"s, false, 0,
     false},
    {"wide names read as narrow: one byte each", Header(20, false) + Wide(u"ab") + "\0\0"s, true, 2,
     false},
    {"narrow names read as wide have no double terminator", Header(20, true) + "abc\0d\0"s, false,
     0, false},
};

class FileListTable : public testing::TestWithParam<FileListCase> {};

TEST_P(FileListTable, ChecksTheShape) {
  const FileListCase& c = GetParam();
  Block block(c.bytes);
  const auto shape = CheckDroppedFileList(block.data(), block.size());
  // The test must stop here if the two differ, since the fields below exist only when the check
  // succeeded.
  ASSERT_EQ(shape.has_value(), c.complete);
  if (shape) {
    EXPECT_EQ(shape->name_count, c.name_count);
    EXPECT_EQ(shape->wide, c.wide);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileListTable, testing::ValuesIn(kFileListCases),
                         [](const testing::TestParamInfo<FileListCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// What the system's drop paths write, as opposed to bytes that merely parse
// as a list: in a movable block, and in a fixed one (a block of the process
// heap, which nothing but its bytes tells from any other).
struct SystemListCase {
  const char* what;
  std::string bytes;
  // The two expected answers for the same bytes. A movable block may have room after the list,
  // while a fixed one must end exactly with it and hold at least one name.
  bool movable;
  bool fixed;
};

// The case with a small first field could pass as a list: offset 32, narrow, and a zero byte there
// as the empty list. It is refused because the names have to begin right after the header, at 20.
const SystemListCase kSystemListCases[] = {
    {"wide, two names, exact", Header(20, true) + kWideTwo, true, true},
    {"narrow, two names, exact", Header(20, false) + kNarrowTwo, true, true},
    {"in the non-client area", Header(20, true).replace(12, 1, "\x01"s) + kWideTwo, true, true},
    {"room after the list", Header(20, true) + kWideTwo + "\0\0"s, true, false},
    {"narrow, one byte after the list", Header(20, false) + kNarrowTwo + "\0"s, true, false},
    {"empty list", Header(20, true) + "\0\0"s, true, false},
    {"names further on", Header(24, true) + "\x01\x02\x03\x04"s + kWideTwo, false, false},
    {"wide flag not 0 or 1", Header(20, false).replace(16, 4, "\0\0\0\x80"s) + kWideTwo, false,
     false},
    {"point flag not 0 or 1", Header(20, true).replace(12, 1, "\x02"s) + kWideTwo, false, false},
    {"small first field, zeros after", "\x20"s + std::string(63, '\0'), false, false},
    {"not a complete list", Header(20, true) + Wide(u"abcdef"), false, false},
};

class SystemListTable : public testing::TestWithParam<SystemListCase> {};

TEST_P(SystemListTable, TellsTheSystemsListsFromLookAlikes) {
  const SystemListCase& c = GetParam();
  Block block(c.bytes);
  // The same bytes are judged twice, so that only the kind of block can make the difference.
  EXPECT_EQ(IsSystemDroppedFileList(block.data(), block.size(), DropBlockKind::kMovable),
            c.movable);
  EXPECT_EQ(IsSystemDroppedFileList(block.data(), block.size(), DropBlockKind::kFixed), c.fixed);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemListTable, testing::ValuesIn(kSystemListCases),
                         [](const testing::TestParamInfo<SystemListCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(CheckDroppedFileList, NullBlock) { EXPECT_FALSE(CheckDroppedFileList(nullptr, 100)); }

TEST(CheckDroppedFileList, EveryTruncationOfAValidListFails) {
  for (bool wide : {true, false}) {
    const std::string whole = Header(20, wide) + (wide ? kWideTwo : kNarrowTwo);
    // Goes from no bytes at all to one byte short of the whole. Each cut gets an allocation of its
    // own size, so a check that looks for the end beyond the cut leaves the allocation.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      Block block(whole.substr(0, size));
      EXPECT_FALSE(CheckDroppedFileList(block.data(), block.size())) << size;
    }
    // The uncut list must pass, or the failures above would prove nothing about the cuts.
    Block block(whole);
    EXPECT_TRUE(CheckDroppedFileList(block.data(), block.size()));
  }
}

// ---------------------------------------------------------------------------
// The names of a checked list.

// The bytes of each name that DroppedFileNames finds, read back through the
// spans it returns; each span must lie in the block with its terminator.
std::vector<std::string> NamesAt(const Block& block, const DroppedFileListShape& shape) {
  const auto* bytes = static_cast<const unsigned char*>(block.data());
  // Offsets count bytes and lengths count units, so lengths are multiplied by this. The first wide
  // name of eight units ends, with its terminator, at 20 + 9 * 2 = 38.
  const std::size_t unit = shape.wide ? 2 : 1;
  std::vector<std::string> names;
  for (const DroppedFileName& name : DroppedFileNames(block.data(), block.size(), shape)) {
    EXPECT_LE(name.offset + (name.length + 1) * unit, block.size());
    // The expectation above only records the failure. The break keeps this helper from reading
    // past the block itself.
    if (name.offset + (name.length + 1) * unit > block.size()) break;
    const std::string terminator(unit, '\0');
    // Compared as bytes, so that a wide list at an odd offset needs no aligned read here.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(bytes) + name.offset + name.length * unit, unit),
        terminator);
    names.emplace_back(reinterpret_cast<const char*>(bytes) + name.offset, name.length * unit);
  }
  return names;
}

struct NameWalkCase {
  const char* what;
  std::string bytes;
  // Each name's bytes as it stands in the list (UTF-16LE for wide lists).
  std::vector<std::string> names;
};

// A wide terminator is a whole zero unit counted from the start of the names. U+0100, U+0001 and x
// are stored as 00 01 01 00 78 00, and with the terminator behind them a search by bytes would
// find two zeros one byte too early.
const NameWalkCase kNameWalkCases[] = {
    {"wide, two names", Header(20, true) + kWideTwo, {Wide(u"C:\\a.mp3"), Wide(u"D:\\b")}},
    {"narrow, two names", Header(20, false) + kNarrowTwo, {"C:\\a.mp3", "D:\\b"}},
    {"wide, empty list", Header(20, true) + "\0\0"s, {}},
    {"narrow, empty list", Header(20, false) + "\0"s, {}},
    {"wide, names further on",
     Header(24, true) + "\x01\x02\x03\x04"s + kWideTwo,
     {Wide(u"C:\\a.mp3"), Wide(u"D:\\b")}},
    {"wide, odd offset", Header(21, true) + "x" + kWideTwo, {Wide(u"C:\\a.mp3"), Wide(u"D:\\b")}},
    {"wide, names after the list's end stay unread",
     Header(20, true) + kWideTwo + Wide(u"E:\\c") + "\0\0"s,
     {Wide(u"C:\\a.mp3"), Wide(u"D:\\b")}},
    {"narrow, names after the list's end stay unread",
     Header(20, false) + kNarrowTwo + "E:\\c\0"s,
     {"C:\\a.mp3", "D:\\b"}},
    {"wide, a unit with a zero byte is no terminator",
     Header(20, true) + Wide(u"\u0100\u0001x") + "\0\0\0\0"s,
     {Wide(u"\u0100\u0001x")}},
    {"wide, blank and non-ASCII names",
     Header(20, true) + Wide(u"  ") + "\0\0"s + Wide(u"\t\r\n") + "\0\0"s +
         Wide(u"\u65e5\xD83C\xDFB5") + "\0\0\0\0"s,
     {Wide(u"  "), Wide(u"\t\r\n"), Wide(u"\u65e5\xD83C\xDFB5")}},
    {"narrow, eight-bit and blank names",
     Header(20, false) + "\x80\xFF\xE9\0 \0\0"s,
     {"\x80\xFF\xE9", " "}},
    {"wide names read as narrow: one byte each",
     Header(20, false) + Wide(u"ab") + "\0\0"s,
     {"a", "b"}},
    {"narrow, one name of 32,000 bytes",
     Header(20, false) + std::string(32000, 'n') + "\0\0"s,
     {std::string(32000, 'n')}},
    {"wide, one name of 32,000 units",
     Header(20, true) + Wide(std::u16string(32000, u'\u00e9')) + "\0\0\0\0"s,
     {Wide(std::u16string(32000, u'\u00e9'))}},
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the struct. Without it a
// failure would print the case as raw bytes.
void PrintTo(const NameWalkCase& c, std::ostream* out) { *out << c.what; }

class NameWalkTable : public testing::TestWithParam<NameWalkCase> {};

TEST_P(NameWalkTable, FindsEveryNameInOrder) {
  const NameWalkCase& c = GetParam();
  Block block(c.bytes);
  const auto shape = CheckDroppedFileList(block.data(), block.size());
  // The shape is dereferenced below, so a list that fails the check has to end the test here.
  ASSERT_TRUE(shape);
  EXPECT_EQ(NamesAt(block, *shape), c.names);
}

INSTANTIATE_TEST_SUITE_P(Cases, NameWalkTable, testing::ValuesIn(kNameWalkCases),
                         [](const testing::TestParamInfo<NameWalkCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(DroppedFileNames, RandomListsGiveBackTheirNames) {
  // The standard fixes this generator's sequence, and the code takes remainders instead of using a
  // distribution, so the rounds are the same with every library.
  std::mt19937 random(0x5eed1e57u);
  for (int round = 0; round < 300; ++round) {
    const bool wide = random() % 2 == 0;
    // About one list in three may get 1 to 6 bytes between header and names. An odd gap puts wide
    // names at odd addresses.
    const std::size_t gap = random() % 3 == 0 ? random() % 7 : 0;
    std::string bytes =
        Header(static_cast<std::uint32_t>(20 + gap), wide) + std::string(gap, '\x55');
    // From 0 to 39 names, so empty lists turn up as well.
    std::vector<std::string> names(random() % 40);
    for (std::string& name : names) {
      // At least one unit, since an empty name would end the list early. About one name in eight
      // may be as long as 3000 units, the rest at most 40.
      const std::size_t length = random() % 8 == 0 ? 1 + random() % 3000 : 1 + random() % 40;
      if (wide) {
        std::u16string units;
        for (std::size_t i = 0; i < length; ++i) {
          // The range is 1 to 0xFFFF, without the zero that would cut the name. Lone surrogates
          // can occur and do no harm, as the names are compared as bytes and not converted.
          units.push_back(static_cast<char16_t>(1 + random() % 0xFFFF));
        }
        name = Wide(units);
      } else {
        for (std::size_t i = 0; i < length; ++i)
          name.push_back(static_cast<char>(1 + random() % 255));
      }
      bytes += name + std::string(wide ? 2 : 1, '\0');
    }
    // First the empty name that ends the list, then 0 to 3 spare bytes, which must not be taken
    // for another name or change the count.
    bytes += std::string(wide ? 2 : 1, '\0') + std::string(random() % 4, '\x41');
    Block block(bytes);
    const auto shape = CheckDroppedFileList(block.data(), block.size());
    ASSERT_TRUE(shape) << "round " << round;
    ASSERT_EQ(shape->name_count, names.size());
    EXPECT_EQ(NamesAt(block, *shape), names) << "round " << round;
  }
}

TEST(DroppedFileNames, StopsAtTheCountTheShapeGives) {
  Block block(Header(20, true) + kWideTwo);
  // Dereferenced without a check, because this list is one that the shape test above accepts.
  auto shape = *CheckDroppedFileList(block.data(), block.size());
  // The count is a cap: the walk must stop after one name although a second follows, and a count
  // of 0 must give none.
  shape.name_count = 1;
  EXPECT_EQ(NamesAt(block, shape), std::vector<std::string>{Wide(u"C:\\a.mp3")});
  shape.name_count = 0;
  EXPECT_TRUE(NamesAt(block, shape).empty());
}

TEST(DroppedFileNames, AShapeThatDoesNotFitReadsNothingPastTheBlockOrTheList) {
  for (bool wide : {true, false}) {
    // The bytes after the list look like one more name, which a walk that went past the empty name
    // would return.
    const std::string whole = Header(20, wide) + (wide ? kWideTwo : kNarrowTwo) + "after\0\0"s;
    const std::vector<std::string> names =
        wide ? std::vector<std::string>{Wide(u"C:\\a.mp3"), Wide(u"D:\\b")}
             : std::vector<std::string>{"C:\\a.mp3", "D:\\b"};
    // This shape is filled in by hand instead of by the check, so it can promise more than the
    // block holds. With a count of 1000, only the block's end or the list's empty name can stop
    // the walk.
    DroppedFileListShape shape;
    shape.wide = wide;
    shape.names_offset = 20;
    shape.name_count = 1000;
    // Every cut of the block: only names that lie wholly inside it, and
    // never the bytes after the list's empty name.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
      // The smallest cuts end inside the header, before the names' offset, and must give no names.
      Block block(whole.substr(0, size));
      const std::vector<std::string> found = NamesAt(block, shape);
      // Must come first, because std::equal with three iterators reads as many names from the
      // expected list as were found.
      ASSERT_LE(found.size(), names.size()) << size;
      EXPECT_TRUE(std::equal(found.begin(), found.end(), names.begin())) << size;
    }
    // The names would start exactly at the end of the block, where there is no byte left to read.
    shape.names_offset = whole.size();
    Block block(whole);
    EXPECT_TRUE(DroppedFileNames(block.data(), block.size(), shape).empty());
    EXPECT_TRUE(DroppedFileNames(nullptr, 100, shape).empty());
  }
}

}  // namespace
