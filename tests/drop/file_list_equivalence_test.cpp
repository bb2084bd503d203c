// ReadDroppedFileList against the reading it replaced: the shell asked for
// the count and then for every name by index. Both read the same real global
// memory blocks, so wide names, narrow names converted with the ANSI code
// page, blank names and names after the list's end must come out the same.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "win32/global_lock.h"
#include "drop/payload_extraction.h"
#include "win32/stg_medium.h"
#include "drop/text_block.h"
#include "tests/support/test_data_object.h"
#include "win32/utf8_conversion.h"

namespace {

using namespace std::literals;

// The reading by index, kept as it was: one DragQueryFileW walk from the
// list's start for each length and each name.
std::vector<std::string> ReadThroughTheShell(IDataObject* data) {
  // An lindex of -1 asks for the whole content, and TYMED_HGLOBAL alone means the list can only
  // come as a global memory block.
  FORMATETC request{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM filled{};
  // A refused request reads as an empty list, the same result as a list without names.
  if (data->GetData(&request, &filled) != S_OK) return {};
  // Declared before the lock, so that it is destroyed after it: the block is unlocked first and
  // only then released.
  const ScopedStgMedium medium(filled);
  const ScopedGlobalLock lock(medium.get().hGlobal);
  std::vector<std::string> items;
  // DragQueryFileW is given an address but no size, so the block is checked against its real size
  // before the shell walks it. A list that fails the check yields no items.
  const auto shape = CheckDroppedFileList(lock.data(), lock.size());
  if (!shape || shape->name_count == 0) return items;
  const auto drop = static_cast<HDROP>(const_cast<void*>(lock.data()));
  // Index 0xFFFFFFFF asks for the number of names. The smaller of the two counts wins, so the loop
  // never goes past the names the check found.
  const UINT count = static_cast<UINT>(
      std::min<std::size_t>(::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), shape->name_count));
  for (UINT index = 0; index < count; ++index) {
    // The length leaves out the terminator, while the buffer size passed below includes it. The
    // extra unit is the string's own terminating null, which the shell overwrites with another
    // null.
    const UINT length = ::DragQueryFileW(drop, index, nullptr, 0);
    std::wstring name(length, L'\0');
    ::DragQueryFileW(drop, index, name.data(), length + 1);
    // Trimming comes before the empty test, so a name of blanks alone is dropped and the result
    // can be shorter than the count.
    std::string path = Utf16ToUtf8(name);
    TrimTrailingBlanks(path);
    if (!path.empty()) items.push_back(std::move(path));
  }
  return items;
}

struct Readings {
  std::vector<std::string> read;
  std::vector<std::string> by_shell;
};

// Serves one block to both readers, one after the other. The final check needs each of them to
// have released the medium it was given; it is an EXPECT because ASSERT macros cannot be used in a
// function that returns a value.
Readings ReadBothWays(const std::string& bytes) {
  auto data = TestDataObject::Create();
  data->Serve(CF_HDROP, bytes);
  Readings readings;
  ReadDroppedFileList(data.get(), readings.read);
  readings.by_shell = ReadThroughTheShell(data.get());
  EXPECT_EQ(data->media_released(), data->media_served());
  return readings;
}

// The s suffix keeps both zero bytes of the UTF-16 terminator; as a plain C string the literal
// would count as empty.
std::string WideZ(std::u16string_view name) { return WideBytes(name) + "\0\0"s; }
std::string NarrowZ(std::string_view name) { return std::string(name) + '\0'; }

// Lays out a header, `gap` filler bytes, the terminated names, one more zero unit that ends the
// list, then `after`. The names start at 20 + gap, so a gap of 3 puts them at offset 23, where no
// wide unit is aligned.
std::string WideList(const std::vector<std::u16string>& names, std::uint32_t gap = 0,
                     const std::string& after = "") {
  std::string bytes = DroppedFileListHeader(20 + gap, true) + std::string(gap, '\x5A');
  for (const std::u16string& name : names) bytes += WideZ(name);
  return bytes + "\0\0"s + after;
}

// The same layout with one-byte terminators.
std::string NarrowList(const std::vector<std::string>& names, std::uint32_t gap = 0,
                       const std::string& after = "") {
  std::string bytes = DroppedFileListHeader(20 + gap, false) + std::string(gap, '\x5A');
  for (const std::string& name : names) bytes += NarrowZ(name);
  return bytes + '\0' + after;
}

std::string AllHighBytes() {
  std::string bytes;
  for (int byte = 0x80; byte <= 0xFF; ++byte) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

// Starts at 1 because a zero byte would end the name.
std::string AllNonzeroBytes() {
  std::string bytes;
  for (int byte = 1; byte <= 0xFF; ++byte) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

// The lengths vary, so the names start at uneven distances: i = 27 gives folder letter "b" and six
// "x". The names repeat every 182 entries, so 3000 items come out only if duplicates are kept.
std::vector<std::u16string> ManyWideNames(std::size_t count) {
  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back(u"C:\\Music\\\u00c9t\u00e9 " + std::u16string(1, char16_t(u'a' + i % 26)) +
                    u"\\track " + std::u16string(i % 7, u'x') + u".flac");
  }
  return names;
}

// A hex escape takes in every hex digit that follows it. Here "r", "t", a space or the closing
// quote ends each one; a letter from a to f in that place would become part of the byte.
std::vector<std::string> ManyNarrowNames(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back("C:\\Musik\\\xC4rger " + std::string(1, char('a' + i % 26)) + "\\\xE9t\xE9 " +
                    std::string(i % 7, '\xFC') + ".mp3");
  }
  return names;
}

// `items` is held against the shell's reading, so two readings that are both wrongly empty cannot
// pass as equal.
struct ListCase {
  const char* what;
  std::string bytes;
  // How many items the list yields, known from how it was made.
  std::size_t items;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase.
void PrintTo(const ListCase& c, std::ostream* out) { *out << c.what; }

const ListCase kListCases[] = {
    {"wide, plain names", WideList({u"C:\\a.mp4", u"\\\\server\\share\\b c.mkv"}), 2},
    {"wide, non-ASCII names",
     WideList({u"D:\\\u00e9t\u00e9.mkv", u"Z:\\\u65e5\u672c.avi", u"\u0416\u20ac\uFFFD"}), 3},
    {"wide, surrogate pairs and lone surrogates",
     WideList({u"C:\\\xD83C\xDFB5.mp3", u"C:\\a\xD800.mp3", u"\xDC00z", u"x\xD800"}), 4},
    {"wide, blank names skipped, blank tails trimmed, leading blanks kept",
     WideList({u" ", u"   ", u"\t\r\n", u" C:\\a.mp4 \t", u"C:\\b\r\n", u"\tC:\\c"}), 3},
    {"wide, a name of 32,000 units", WideList({std::u16string(32000, u'\u00e9'), u"C:\\a"}), 2},
    {"wide, a name of 32,000 units of spaces", WideList({std::u16string(32000, u' ')}), 0},
    {"wide, names at an odd offset", WideList({u"C:\\a.mp4", u"C:\\b.mp4"}, 3), 2},
    {"wide, names further on", WideList({u"C:\\a.mp4"}, 16), 1},
    {"wide, names after the list's end stay unread",
     WideList({u"C:\\a.mp4"}, 0, WideZ(u"C:\\stale.mp4") + "\0\0"s), 1},
    {"wide, empty list", WideList({}, 0, WideZ(u"C:\\stale.mp4")), 0},
    {"wide, list cut short", WideList({u"C:\\a.mp4"}).substr(0, 20 + 10), 0},
    {"wide, many names", WideList(ManyWideNames(3000)), 3000},
    {"narrow, plain names", NarrowList({"C:\\a.mp4", "C:\\b c.mkv"}), 2},
    {"narrow, bytes 0x80 to 0xFF",
     NarrowList({"C:\\" + AllHighBytes(), "\x80", "\x9D\x81\x8F", "\xA0", "\xFF"}), 5},
    {"narrow, every nonzero byte", NarrowList({AllNonzeroBytes()}), 1},
    {"narrow, blank names skipped, blank tails trimmed",
     NarrowList({" ", "\t \r\n", " C:\\a.mp4\xE9 \t", "C:\\b\xA0\r\n"}), 2},
    {"narrow, a name of 32,000 bytes",
     NarrowList({std::string(16000, '\xE9') + std::string(16000, 'a'), "C:\\a"}), 2},
    {"narrow, names at an odd offset", NarrowList({"C:\\\xE4.mp4", "C:\\b.mp4"}, 1), 2},
    {"narrow, names after the list's end stay unread",
     NarrowList({"C:\\a.mp4"}, 0, NarrowZ("C:\\stale.mp4") + '\0'), 1},
    {"narrow, empty list", NarrowList({}, 0, NarrowZ("C:\\stale.mp4")), 0},
    {"narrow, list cut short", NarrowList({"C:\\a.mp4"}).substr(0, 20 + 5), 0},
    {"narrow, wide names read as one byte each",
     DroppedFileListHeader(20, false) + WideZ(u"ab") + "\0\0"s, 2},
    {"narrow, many names", NarrowList(ManyNarrowNames(3000)), 3000},
};

class FileListEquivalence : public testing::TestWithParam<ListCase> {};

TEST_P(FileListEquivalence, ReadsWhatTheShellReads) {
  const ListCase& c = GetParam();
  const Readings readings = ReadBothWays(c.bytes);
  EXPECT_EQ(readings.by_shell.size(), c.items);
  EXPECT_EQ(readings.read, readings.by_shell);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileListEquivalence, testing::ValuesIn(kListCases),
                         [](const testing::TestParamInfo<ListCase>& info) {
                           // Test names cannot hold the spaces and commas of `what`, so the index
                           // names the case, and inserting a case renumbers those after it.
                           return "case" + std::to_string(info.index);
                         });

// Random lists from a fixed seed.
class RandomLists {
 public:
  explicit RandomLists(std::uint32_t seed) : random_(seed) {}

  std::string Next(bool wide) {
    // About one list in four draws a gap of 0 to 8 bytes; the odd ones misalign wide names.
    const std::uint32_t gap = Draw(4) == 0 ? Draw(9) : 0;
    std::string bytes = DroppedFileListHeader(20 + gap, wide);
    for (std::uint32_t i = 0; i < gap; ++i) bytes.push_back(static_cast<char>(Draw(256)));
    const std::uint32_t count = Draw(20) == 0 ? 200 + Draw(800) : Draw(40);
    for (std::uint32_t i = 0; i < count; ++i) {
      // An empty name ends the list early: what follows must stay unread.
      if (Draw(60) == 0) bytes += wide ? "\0\0"s : "\0"s;
      bytes += wide ? WideZ(WideName()) : NarrowZ(NarrowName());
    }
    bytes += wide ? "\0\0"s : "\0"s;
    // Up to five stray bytes follow the end; an odd number leaves a wide block with half a unit.
    for (std::uint32_t tail = Draw(6); tail > 0; --tail)
      bytes.push_back(static_cast<char>(Draw(256)));
    return bytes;
  }

 private:
  // The bound must not be zero. Every draw advances the one generator, so an added or removed draw
  // changes all later lists.
  std::uint32_t Draw(std::uint32_t bound) { return random_() % bound; }

  // Never zero, so the only empty names are those Next puts in on purpose.
  std::size_t NameLength() {
    if (Draw(50) == 0) return 1000 + Draw(31001);  // up to 32,000
    return 1 + Draw(60);
  }

  std::u16string WideName() {
    std::u16string name;
    const std::size_t length = NameLength();
    const bool only_blanks = Draw(15) == 0;
    while (name.size() < length) {
      const std::uint32_t kind = only_blanks ? 1 : Draw(20);
      if (kind < 8) {
        name.push_back(static_cast<char16_t>(0x20 + Draw(0x5F)));
      } else if (kind < 11) {
        name.push_back(u" \t\r\n"[Draw(4)]);
      } else if (kind < 16) {
        // Skips the surrogates: the draw spans 0x80 to 0xF77F, and values from 0xD800 move up by
        // 0x800. 0xD7FF stays, 0xD800 becomes 0xE000, and the highest is 0xFF7F.
        const std::uint32_t unit = 0x80 + Draw(0xFF80 - 0x80 - 0x800);
        name.push_back(static_cast<char16_t>(unit < 0xD800 ? unit : unit + 0x800));
      } else if (kind < 19) {
        // A pair adds two units, so a name can end one unit longer than the length drawn.
        name.push_back(static_cast<char16_t>(0xD800 + Draw(0x400)));
        name.push_back(static_cast<char16_t>(0xDC00 + Draw(0x400)));
      } else {
        name.push_back(static_cast<char16_t>(0xD800 + Draw(0x800)));  // alone
      }
    }
    return name;
  }

  std::string NarrowName() {
    std::string name;
    const std::size_t length = NameLength();
    const bool only_blanks = Draw(15) == 0;
    while (name.size() < length) {
      const std::uint32_t kind = only_blanks ? 1 : Draw(10);
      if (kind < 4) {
        name.push_back(static_cast<char>(0x20 + Draw(0x5F)));
      } else if (kind < 6) {
        name.push_back(" \t\r\n"[Draw(4)]);
      } else if (kind < 9) {
        name.push_back(static_cast<char>(0x80 + Draw(0x80)));
      } else {
        // Any byte but zero, control characters included.
        name.push_back(static_cast<char>(1 + Draw(0xFF)));
      }
    }
    return name;
  }

  std::mt19937 random_;
};

TEST(FileListEquivalence, RandomListsReadAsTheShellReadsThem) {
  // Narrow names depend on this code page, so a failure can be repeated only where it is the same.
  std::printf("ANSI code page %u\n", ::GetACP());
  RandomLists lists(0x0d20f11e);
  std::size_t items = 0;
  for (int round = 0; round < 400; ++round) {
    const bool wide = round % 2 == 0;
    const Readings readings = ReadBothWays(lists.Next(wide));
    items += readings.by_shell.size();
    // Stops at the first difference. The round and the fixed seed identify the list, but the
    // earlier rounds must be drawn again to reach it.
    ASSERT_EQ(readings.read, readings.by_shell)
        << "round " << round << (wide ? " wide" : " narrow");
  }
  // The lists hold names, not only blanks and early ends.
  EXPECT_GT(items, 4000u);
}

}  // namespace
