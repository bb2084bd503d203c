// Long and strange names in real dropped-file lists, each read whole by the
// shell's DragQueryFileW: names past 260 characters up to 32,000, names in
// several scripts, surrogate pairs, names that are only blanks, names with
// blanks at either end. Each arrives whole and exact, or not at all when it is
// blank.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/payload_extraction.h"
#include "tests/robustness/decoding_messenger.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"

namespace {

struct NameCase {
  const char* label;
  std::u16string dropped;
  // What arrives; nothing when the name is skipped.
  std::optional<std::string> arrives;
};

// A name written once, in both encodings.
#define SPELLED(text) u"" text, std::string(reinterpret_cast<const char*>(u8"" text))

// Appends whole parts until the text is long enough, then cuts it to exactly that many units. The
// cut may fall inside a part, so a part with surrogate pairs could lose half of one. An empty part
// would loop forever unless the length asked for is 0.
std::u16string Repeated(std::u16string_view part, std::size_t units) {
  std::u16string text;
  while (text.size() < units) text += part;
  text.resize(units);
  return text;
}

// Counts bytes, not characters, so it matches the UTF-16 overload only for ASCII parts, as used
// here.
std::string Repeated(std::string_view part, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += part;
  text.resize(bytes);
  return text;
}

NameCase Exact(const char* label, std::u16string dropped, std::string arrives) {
  return NameCase{label, std::move(dropped), std::move(arrives)};
}

std::vector<NameCase> NameCases() {
  // 32,000 UTF-16 units under an extended-length root: the longest path the
  // system allows is 32,767.
  std::u16string deep = u"\\\\?\\C:\\" + Repeated(u"Sammlung\\", 32000 - 7 - 8) + u"Clip.mp4";
  // The root takes 7 units and "Clip.mp4" takes 8, leaving 31,985 for the folders: 3,553 whole
  // parts of 9 units and then 8 more, so the last cut drops just a backslash and the path ends in
  // "SammlungClip.mp4". All of it is ASCII, so the UTF-8 form is 32,000 bytes as well.
  std::string deep_utf8 = "\\\\?\\C:\\" + Repeated("Sammlung\\", 32000 - 7 - 8) + "Clip.mp4";
  // Three-byte and four-byte UTF-8 all the way, past the 260 limit.
  const std::u16string cjk_part = u"映画の音楽\\";
  const std::string cjk_part_utf8 = reinterpret_cast<const char*>(u8"映画の音楽\\");
  std::u16string long_cjk = u"D:\\";
  std::string long_cjk_utf8 = "D:\\";
  // Each round adds 8 UTF-16 units (5 characters, a backslash and a surrogate pair) and 20 UTF-8
  // bytes (15 + 1 + 4). With the root and the file name the path comes to 969 units and 2,411
  // bytes.
  for (int i = 0; i < 120; ++i) {
    long_cjk += cjk_part + u"\U0001F3B5";
    long_cjk_utf8 += cjk_part_utf8 + reinterpret_cast<const char*>(u8"\U0001F3B5");
  }
  long_cjk += u"終.flac";
  long_cjk_utf8 += reinterpret_cast<const char*>(u8"終.flac");

  // The blank cases fix one rule: blanks at the end are cut, blanks at the front or inside stay,
  // and a name with nothing else is skipped. Exactly261 is 3 + 258 units, one more than MAX_PATH.
  return {
      Exact("Exactly261", u"C:\\" + std::u16string(258, u'a'), "C:\\" + std::string(258, 'a')),
      Exact("Length32000", deep, deep_utf8),
      Exact("LongCjkWithSurrogatePairs", long_cjk, long_cjk_utf8),
      Exact("Cyrillic", SPELLED("C:\\Музыка\\Кино — Группа крови.mp3")),
      Exact("Cjk", SPELLED("D:\\音楽\\坂本龍一 - 戦場のメリークリスマス.flac")),
      Exact("Arabic", SPELLED("C:\\موسيقى\\فيروز - نسم علينا الهوى.ogg")),
      Exact("Devanagari", SPELLED("C:\\संगीत\\राग यमन.wav")),
      Exact("EmojiSurrogatePairs", SPELLED("C:\\clips\\\U0001F3AC party \U0001F389\U0001F3B5.mkv")),
      Exact("CombiningMarks", SPELLED("C:\\Cafe\u0301\\Ame\u0301lie.mp4")),
      NameCase{"OnlySpaces", u"     ", std::nullopt},
      NameCase{"OnlyBlanks", u" \t \r\n ", std::nullopt},
      NameCase{"LongOnlySpaces", std::u16string(400, u' '), std::nullopt},
      Exact("TrailingSpacesGo", u"C:\\a b\\c.mp3   ", "C:\\a b\\c.mp3"),
      Exact("LeadingSpacesStay", u"   C:\\x.mp3", "   C:\\x.mp3"),
      Exact("BlanksAtBothEnds", u"  C:\\y z.mp4 \t \r\n", "  C:\\y z.mp4"),
      Exact("InnerBlanksStay", u"C:\\a  \t b\\c.mp4", "C:\\a  \t b\\c.mp4"),
      Exact("LongWithTrailingSpaces",
            u"C:\\" + std::u16string(5000, u'x') + std::u16string(300, u' '),
            "C:\\" + std::string(5000, 'x')),
  };
}

// The names of a dropped-file list as the shell reads them.
std::vector<std::u16string> ShellReadNames(const std::string& list) {
  std::vector<std::u16string> names;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, list.size());
  // An empty result cannot equal the one-name list the caller compares with, so a failed
  // allocation fails the test.
  if (block == nullptr) return names;
  std::memcpy(::GlobalLock(block), list.data(), list.size());
  ::GlobalUnlock(block);
  const auto drop = static_cast<HDROP>(block);
  // The index 0xFFFFFFFF asks for the number of names instead of a name.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT index = 0; index < count; ++index) {
    // With a null buffer the call returns the length without the terminator. The second call
    // passes size() + 1 because the shell also writes the terminator, which lands on the null that
    // wstring keeps past its last character.
    std::wstring name(::DragQueryFileW(drop, index, nullptr, 0), L'\0');
    ::DragQueryFileW(drop, index, name.data(), static_cast<UINT>(name.size() + 1));
    // wchar_t is 16 bits on Windows, so this copies unit for unit and leaves surrogate pairs as
    // they are.
    names.emplace_back(name.begin(), name.end());
  }
  ::GlobalFree(block);
  return names;
}

class LongNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(LongNameTest, ArrivesWholeAndExact) {
  const NameCase& name = GetParam();
  const std::string list = DroppedFileListBytes({name.dropped});
  // The list is one the shell reads the name from, whole.
  ASSERT_EQ(ShellReadNames(list), std::vector<std::u16string>{name.dropped});
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_HDROP, list);

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  if (name.arrives) {
    ASSERT_EQ(items.size(), 1u);
    // The sizes are compared first, so a cut name shows up as two numbers. The comparison below
    // yields only a bool, which keeps a failure from printing names of up to 32,000 characters.
    EXPECT_EQ(items[0].size(), name.arrives->size());
    EXPECT_TRUE(items[0] == *name.arrives) << "the path differs";
  } else {
    EXPECT_TRUE(items.empty());
  }
  EXPECT_EQ(data->media_released(), data->media_served());
}

INSTANTIATE_TEST_SUITE_P(Names, LongNameTest, testing::ValuesIn(NameCases()),
                         [](const testing::TestParamInfo<NameCase>& info) {
                           // GoogleTest makes this part of the test's name, so labels must be
                           // unique and hold only letters, digits and underscores.
                           return std::string(info.param.label);
                         });

TEST(LongNameList, EveryNameOfOneDropArrivesInOrderThroughTheDropTarget) {
  std::vector<std::u16string> dropped;
  std::vector<std::string> expected;
  // All 17 names go into the list, but the three blank ones add nothing to the expected items, so
  // 14 must arrive, in the same order.
  for (const NameCase& name : NameCases()) {
    dropped.push_back(name.dropped);
    if (name.arrives) expected.push_back(*name.arrives);
  }
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_HDROP, DroppedFileListBytes(dropped));
  // A link offered beside the files: if the text were read too, or instead, the sent items would
  // differ from the expected ones.
  data->Serve(CF_UNICODETEXT, WideBytes(u"https://host/not-this"));
  TargetWindows windows(RECT{100, 100, 300, 300}, 10, false);
  DecodingMessenger messenger;
  InstalledDropTarget target(windows.child(), &messenger);
  ASSERT_NE(target.get(), nullptr);

  DWORD effect = DROPEFFECT_NONE;
  // Drop is called with no DragEnter before it, so the events checked below start with an update
  // and hold no entered event.
  EXPECT_EQ(target->Drop(data.get(), 0, POINTL{150, 150}, &effect), S_OK);
  EXPECT_EQ(target.Withdraw(), 0u);

  ASSERT_EQ(MethodNames(messenger.events()),
            (std::vector<std::string>{kDragUpdatedMethod, kPerformOperationMethod}));
  // The method check above has shown that the last event is the perform-operation one, so back()
  // exists and carries the items.
  const std::optional<std::vector<std::string>> sent =
      StringList(messenger.events().back().arguments);
  ASSERT_TRUE(sent.has_value());
  // Stops here on a mismatch, since the loop indexes both lists by the expected size.
  ASSERT_EQ(sent->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE((*sent)[i] == expected[i]) << "item " << i << " differs";
  }
  EXPECT_EQ(data->media_released(), data->media_served());
}

TEST(NarrowLongNameList, LongNamesOfANarrowListArriveWhole) {
  // The first name is 307 bytes and the second 5,008 (3 + 5,000 + 5), both past 260.
  const std::vector<std::string> names = {"C:\\" + std::string(300, 'n') + ".mp3",
                                          "C:\\" + Repeated("narrow folder\\", 5000) + "a.mp4",
                                          "   ", "  C:\\kept.mp4  "};
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_HDROP, NarrowDroppedFileListBytes(names));

  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);

  // Four names go in and three come out: the blank one is skipped and leaves no empty item, so the
  // last name moves up to index 2.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0] == names[0]);
  EXPECT_TRUE(items[1] == names[1]);
  EXPECT_EQ(items[2], "  C:\\kept.mp4");
}

}  // namespace
