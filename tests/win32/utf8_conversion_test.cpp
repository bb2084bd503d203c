/*
 * Runs one table of UTF-16 texts through the conversion to UTF-8, both replacing and refusing
 * unpaired surrogates, and sends the well-formed rows back again. A separate test feeds the
 * reverse conversion an invalid byte.
 */
#include "win32/utf8_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

struct ConversionCase {
  const char* name;
  std::u16string_view wide;
  std::string replaced;
  // What the refusing conversion gives: the same, or nothing.
  bool refused;
};

// Each unpaired surrogate becomes its own U+FFFD (EF BF BD), so the reversed pair expects two. The
// sv and s suffixes keep the length at 3; a plain literal would end at the NUL.
const ConversionCase kCases[] = {
    {"empty", u"", "", false},
    {"ascii", u"abc", "abc", false},
    {"two and three bytes", u"\u00e9\u65e5", "\xC3\xA9\xE6\x97\xA5", false},
    {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", false},
    {"lone high surrogate", u"a\xD800z", "a\xEF\xBF\xBDz", true},
    {"lone low surrogate", u"\xDC00", "\xEF\xBF\xBD", true},
    {"reversed pair", u"\xDFB5\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
    {"inner NUL kept", u"a\0b"sv, "a\0b"s, false},
};

class Utf16ToUtf8Test : public testing::TestWithParam<ConversionCase> {};

TEST_P(Utf16ToUtf8Test, ReplacesOrRefusesUnpairedSurrogates) {
  const ConversionCase& c = GetParam();
  // Copies unit by unit, so lone surrogates reach the conversion unchanged.
  const std::wstring wide(c.wide.begin(), c.wide.end());
  EXPECT_EQ(Utf16ToUtf8(wide), c.replaced);
  EXPECT_EQ(Utf16ToUtf8(wide, UnpairedSurrogates::kRefuse), c.refused ? "" : c.replaced);
}

TEST_P(Utf16ToUtf8Test, WellFormedTextComesBackUnchanged) {
  const ConversionCase& c = GetParam();
  // A replaced surrogate cannot be recovered, so these rows have no round trip.
  if (c.refused) GTEST_SKIP() << "not valid UTF-16";
  const std::wstring wide(c.wide.begin(), c.wide.end());
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(wide)), wide);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8Test, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConversionCase>& info) {
                           std::string name = info.param.name;
                           // Test names may not contain spaces: "surrogate pair" becomes
                           // "surrogate_pair".
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST(Utf8ToUtf16, IllFormedSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16(""), L"");
  EXPECT_EQ(Utf8ToUtf16("caf\xC3\xA9"), L"caf\u00e9");
  // FF never occurs in UTF-8; it alone is replaced and its neighbours stay.
  EXPECT_EQ(Utf8ToUtf16("a\xFFz"), L"a\uFFFDz");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), L"\xD83D\xDE00");
}

}  // namespace
