// Run folder names: written and read back, and no other name taken for one.
#include "drop/run_folder_name.h"

#include <gtest/gtest.h>

namespace {

TEST(RunFolderName, ReadsBackWhatItWrites) {
  // The values are the two ends of each field and one ordinary name between them. The largest
  // first field is 4294967295 in decimal, the last value that 32 bits hold.
  for (const RunFolderName name :
       {RunFolderName{{0, 0}, 0},
        RunFolderName{{1234, 0x01DA'2B3C'4D5E'6F70}, 0x0123'4567'89AB'CDEF},
        RunFolderName{{0xFFFFFFFFu, ~0ull}, ~0ull}}) {
    EXPECT_EQ(ParseRunFolderName(FormatRunFolderName(name)), name);
  }
  // The text is spelled out because a round trip alone would also pass if writer and parser shared
  // a mistake. 1234 is decimal without padding, while 0x01DA2B3C4D5E6F70 keeps its leading zero to
  // fill 16 digits.
  EXPECT_EQ(FormatRunFolderName({{1234, 0x01DA'2B3C'4D5E'6F70}, 0xFEDC'BA98'7654'3210}),
            u"1234-01DA2B3C4D5E6F70-FEDCBA9876543210");
}

TEST(RunFolderName, TakesNoOtherNameForARun) {
  // Most entries break a single rule: a leading zero in the decimal part, lower-case hex, 15 or 17
  // digits instead of 16, or text after the end. 4294967296 is one more than 32 bits hold, so it
  // must not wrap to 0.
  for (const std::u16string_view name : {
           u"",
           u"-",
           u"--",
           u"1234-01DA2B3C4D5E6F70",  // a name without its random part
           u"1234-01DA2B3C4D5E6F70-",
           u"-01DA2B3C4D5E6F70-FEDCBA9876543210",
           u"01234-01DA2B3C4D5E6F70-FEDCBA9876543210",
           u"1234-01da2b3c4d5e6f70-FEDCBA9876543210",
           u"1234-01DA2B3C4D5E6F70-fedcba9876543210",
           u"1234-01DA2B3C4D5E6F7-FEDCBA9876543210",
           u"1234-01DA2B3C4D5E6F70-FEDCBA987654321",
           u"1234-01DA2B3C4D5E6F70-FEDCBA98765432100",
           u"4294967296-01DA2B3C4D5E6F70-FEDCBA9876543210",
           u"12a4-01DA2B3C4D5E6F70-FEDCBA9876543210",
           u"1234-01DA2B3C4D5E6F70-FEDCBA9876543210-1",
           u"1234-01DA2B3C4D5E6F70-FEDCBA9876543210.txt",
           u"Velunor Player",
       }) {
    EXPECT_EQ(ParseRunFolderName(name), std::nullopt) << std::string(name.begin(), name.end());
  }
}

TEST(FreshProgramFolderName, IsExactlyTheNameARunMakes) {
  EXPECT_EQ(FormatFreshProgramFolderName(0x0123'4567'89AB'CDEF),
            u"Velunor Player 0123456789ABCDEF");
  // Nonce 0 must still be written as 16 zeros, or the reader would refuse its own writer's name.
  for (const std::uint64_t nonce : {0ull, 0x0123'4567'89AB'CDEFull, ~0ull}) {
    EXPECT_TRUE(IsFreshProgramFolderName(FormatFreshProgramFolderName(nonce)));
  }
  // The prefix is matched with its case, then exactly one space and 16 upper-case hex digits, with
  // nothing after them.
  for (const std::u16string_view name : {
           u"Velunor Player",
           u"Velunor Player ",
           u"Velunor Player 0123456789abcdef",
           u"Velunor Player 0123456789ABCDE",
           u"Velunor Player 0123456789ABCDEF0",
           u"Velunor Player  123456789ABCDEF",
           u"Velunor Player 0123456789ABCDEF ",
           u"velunor player 0123456789ABCDEF",
           u"Velunor Player (set aside)",
           u"Velunor Player-0123456789ABCDEF",
       }) {
    EXPECT_FALSE(IsFreshProgramFolderName(name)) << std::string(name.begin(), name.end());
  }
}

}  // namespace
