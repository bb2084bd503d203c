/*
 * Checks the conversion of a wide command-line argument to UTF-8, including its length cap and its
 * empty result for unpaired surrogates. A table of inputs and expected bytes drives one
 * parameterized test. Null has its own test because a row's std::wstring cannot supply a null
 * pointer.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StrictCase {
  const char* name;
  std::wstring input;
  std::string expected;
};

std::wstring Repeated(wchar_t unit, std::size_t count) { return std::wstring(count, unit); }

// The cap counts UTF-16 units, not bytes: the pair ending at it makes 32765 + 2 = 32767 units but
// 32765 + 4 = 32769 bytes. Some literals are split because a following b would extend the hex
// escape.
const StrictCase kStrictCases[] = {
    {"empty", L"", ""},
    {"ascii", L"--volume=7", "--volume=7"},
    {"latin", L"caf\u00e9 \u00fcber",
     "caf\xc3\xa9 \xc3\xbc"
     "ber"},
    {"cjk", L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
    {"surrogate pair", L"\xd83c\xdfb5", "\xf0\x9f\x8e\xb5"},
    {"lone high surrogate",
     L"a\xd83c"
     L"b",
     ""},
    {"lone low surrogate", L"a\xdfb5", ""},
    {"reversed pair", L"\xdfb5\xd83c", ""},
    {"cut at the cap", Repeated(L'x', 40000), std::string(32767, 'x')},
    {"exactly the cap", Repeated(L'y', 32767), std::string(32767, 'y')},
    // The pair ends exactly at the cap, so it is kept whole.
    {"pair ending at the cap", Repeated(L'z', 32765) + L"\xd83c\xdfb5" + L"tail",
     std::string(32765, 'z') + "\xf0\x9f\x8e\xb5"},
    // The cap falls between the halves of a pair: what is left is invalid.
    {"pair split by the cap", Repeated(L'z', 32766) + L"\xd83c\xdfb5" + L"tail", ""},
};

class CommandLineArgumentTest : public testing::TestWithParam<StrictCase> {};

TEST_P(CommandLineArgumentTest, ConvertsOrGivesEmpty) {
  const StrictCase& c = GetParam();
  const std::string converted = CommandLineArgumentToUtf8(c.input.c_str());
  // Comparing sizes, then a bool, keeps a failing long row from printing 32767 characters.
  EXPECT_EQ(converted.size(), c.expected.size());
  EXPECT_TRUE(converted == c.expected) << "for " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineArgumentTest, testing::ValuesIn(kStrictCases),
                         [](const testing::TestParamInfo<StrictCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest names allow no spaces, so "cut at the cap" becomes
                           // cut_at_the_cap.
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

TEST(CommandLineArgumentTest, NullGivesEmpty) { EXPECT_EQ(CommandLineArgumentToUtf8(nullptr), ""); }

TEST(CommandLineArgumentTest, StopsAtTheTerminator) {
  const wchar_t text[] = L"ab\0cd";
  EXPECT_EQ(CommandLineArgumentToUtf8(text), "ab");
}

}  // namespace
