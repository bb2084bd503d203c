// Run folder names: written and read back, and no other name taken for one.
#include "drop/run_folder_name.h"

#include <gtest/gtest.h>

namespace {

TEST(RunFolderName, ReadsBackWhatItWrites) {
  for (const RunIdentity run : {RunIdentity{0, 0}, RunIdentity{1234, 0x01DA'2B3C'4D5E'6F70},
                                RunIdentity{0xFFFFFFFFu, ~0ull}}) {
    EXPECT_EQ(ParseRunFolderName(RunFolderName(run)), run);
  }
  EXPECT_EQ(RunFolderName({1234, 0x01DA'2B3C'4D5E'6F70}), u"1234-01DA2B3C4D5E6F70");
}

TEST(RunFolderName, TakesNoOtherNameForARun) {
  for (const std::u16string_view name :
       {u"", u"-", u"1234", u"1234-", u"-01DA2B3C4D5E6F70", u"01234-01DA2B3C4D5E6F70",
        u"1234-01da2b3c4d5e6f70", u"1234-01DA2B3C4D5E6F7", u"1234-01DA2B3C4D5E6F700",
        u"4294967296-01DA2B3C4D5E6F70", u"12a4-01DA2B3C4D5E6F70", u"1234-01DA2B3C4D5E6F7G",
        u"1234-01DA2B3C-4D5E6F70", u"Velunor Player"}) {
    EXPECT_EQ(ParseRunFolderName(name), std::nullopt) << std::string(name.begin(), name.end());
  }
}

}  // namespace
