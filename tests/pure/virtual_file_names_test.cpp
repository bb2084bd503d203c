// Names of virtual files as another program gives them, made safe to create
// inside the drop's folder: prefixes, dot components, streams, devices,
// control characters, trailing dots and spaces, length.
#include "drop/virtual_file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Components = std::vector<std::u16string>;

std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out.push_back(static_cast<char>(unit));
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(unit));
    }
  }
  return out;
}

TEST(SafeRelativePath, MakesEveryHostileNameRelativeAndSafe) {
  struct Case {
    std::u16string name;
    Components expected;
  };
  const Case cases[] = {
      {u"clip.mp4", {u"clip.mp4"}},
      {u"Album/01 Intro.flac", {u"Album", u"01 Intro.flac"}},
      // Absolute, drive-relative, UNC and device forms lose their prefix.
      {u"C:\\Windows\\evil.mp4", {u"Windows", u"evil.mp4"}},
      {u"C:x.mp4", {u"x.mp4"}},
      {u"\\x.mp4", {u"x.mp4"}},
      {u"/etc/passwd", {u"etc", u"passwd"}},
      {u"\\\\server\\share\\dir\\x.mp4", {u"dir", u"x.mp4"}},
      {u"\\\\?\\C:\\x.mp4", {u"x.mp4"}},
      {u"\\\\?\\UNC\\server\\share\\x.mp4", {u"x.mp4"}},
      {u"\\\\.\\PhysicalDrive0", {}},
      {u"\\\\?\\Volume{01234567-89ab}\\x.mp4", {u"x.mp4"}},
      {u"\\??\\C:\\x.mp4", {u"x.mp4"}},
      // Dot components go, wherever they stand.
      {u"..\\..\\x", {u"x"}},
      {u"a\\.\\b\\..\\c", {u"a", u"b", u"c"}},
      {u"a\\...\\b", {u"a", u"b"}},
      {u"..", {}},
      {u"", {}},
      {u"\\\\", {}},
      // Streams, devices, control characters, trailing dots and spaces.
      // One letter and a colon is a drive, as Windows reads it; after a longer
      // name the colon would open a stream.
      {u"a:b", {u"b"}},
      {u"ab:c", {u"ab_c"}},
      {u"clip.mp4:Zone.Identifier", {u"clip.mp4_Zone.Identifier"}},
      {u"CON.mp4", {u"_CON.mp4"}},
      {u"dir\\nul", {u"dir", u"_nul"}},
      {u"com1.txt", {u"_com1.txt"}},
      {u"LPT9", {u"_LPT9"}},
      {u"COM\u00B9.mp4", {u"_COM\u00B9.mp4"}},
      {u"CONOUT$", {u"_CONOUT$"}},
      {u"Nul .mp4", {u"_Nul .mp4"}},
      {u"CONSOLE.mp4", {u"CONSOLE.mp4"}},
      {u"COM10.mp4", {u"COM10.mp4"}},
      {u"a\u0001b\u001Fc\u007Fd\u0085e", {u"a_b_c_d_e"}},
      {u"a<b>c\"d|e?f*g", {u"a_b_c_d_e_f_g"}},
      {u"clip.mp4. . .", {u"clip.mp4"}},
      {u"dir. \\clip .mp4 ", {u"dir", u"clip .mp4"}},
      {u" lead", {u" lead"}},
      // A lone surrogate is replaced; a pair stays.
      {u"a\xD800"
       u"b\xDC00",
       {u"a_b_"}},
      {u"\xD83C\xDFB5.mp3", {u"\xD83C\xDFB5.mp3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.name));
    const Components got = SafeRelativePath(c.name);
    EXPECT_EQ(got, c.expected);
    for (const std::u16string& component : got) EXPECT_TRUE(IsSafeName(component));
  }
}

TEST(SafeRelativePath, ShortensTheFirstComponentToItsOwnLimit) {
  const std::u16string long_name(200, u'a');
  const Components got = SafeRelativePath(long_name + u"\\" + long_name + u".mp4", 40);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::u16string(40, u'a'));
  EXPECT_EQ(got[1], long_name + u".mp4");
}

TEST(SafeName, ShortensLongNamesKeepingTheExtension) {
  // A 300-unit name.
  const std::u16string base(296, u'x');
  std::u16string got = SafeName(base + u".mp4");
  EXPECT_EQ(got.size(), kMaxNameUnits);
  EXPECT_EQ(got, std::u16string(kMaxNameUnits - 4, u'x') + u".mp4");

  // The cut never leaves half of a surrogate pair.
  const std::u16string pairs = std::u16string(250, u'x') + u"\xD83C\xDFB5\xD83C\xDFB5.mp4";
  got = SafeName(pairs);
  EXPECT_LE(got.size(), kMaxNameUnits);
  EXPECT_TRUE(IsSafeName(got)) << Printable(got);
  EXPECT_EQ(got.substr(got.size() - 4), u".mp4");

  // An ending too long to be an extension is cut like the rest.
  got = SafeName(u"a." + std::u16string(300, u'b'));
  EXPECT_EQ(got, u"a." + std::u16string(kMaxNameUnits - 2, u'b'));

  // Spaces and dots left at the cut go too.
  got = SafeName(std::u16string(250, u'x') + u"  .  " + std::u16string(60, u'y') + u".mkv");
  EXPECT_EQ(got, std::u16string(250, u'x') + u".mkv");

  // No limit is taken below the floor.
  EXPECT_EQ(SafeName(std::u16string(100, u'z'), 3).size(), kMinNameUnits);
}

TEST(NumberedName, PutsTheNumberBeforeTheExtensionWithinTheLimit) {
  EXPECT_EQ(NumberedName(u"clip.mp4", 2, kMaxNameUnits), u"clip (2).mp4");
  EXPECT_EQ(NumberedName(u"Album", 12, kMaxNameUnits), u"Album (12)");
  EXPECT_EQ(NumberedName(u".hidden", 2, kMaxNameUnits), u".hidden (2)");
  const std::u16string full = std::u16string(kMaxNameUnits - 4, u'x') + u".mp4";
  const std::u16string numbered = NumberedName(full, 3, kMaxNameUnits);
  EXPECT_EQ(numbered, std::u16string(kMaxNameUnits - 8, u'x') + u" (3).mp4");
  EXPECT_TRUE(IsSafeName(numbered));
}

TEST(IsSafeName, RefusesWhatCannotBeCreatedAsItIs) {
  for (const std::u16string& bad :
       {std::u16string(), std::u16string(u"."), std::u16string(u".."), std::u16string(u"a."),
        std::u16string(u"a "), std::u16string(u"a:b"), std::u16string(u"a\\b"),
        std::u16string(u"a/b"), std::u16string(u"aux"), std::u16string(u"CON.txt"),
        std::u16string(u"a\u0000b", 3), std::u16string(u"a\xDC00"),
        std::u16string(kMaxNameUnits + 1, u'a')}) {
    EXPECT_FALSE(IsSafeName(bad)) << Printable(bad);
  }
  EXPECT_TRUE(IsSafeName(std::u16string(kMaxNameUnits, u'a')));
  EXPECT_TRUE(IsSafeName(u".mp4"));
}

}  // namespace
