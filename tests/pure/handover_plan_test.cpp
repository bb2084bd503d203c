// How a closing player's items are split between a new player's command line
// and requests: quoting as the system splits command lines, lines within the
// system's limit, requests within theirs.
#include "app/handover_plan.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/forwarding_protocol.h"

namespace {

TEST(HandoverPlan, QuotesAsTheSystemSplits) {
  EXPECT_EQ(QuotedArgument(u"C:\\a b.mkv"), u"\"C:\\a b.mkv\"");
  EXPECT_EQ(QuotedArgument(u"C:\\folder\\"), u"\"C:\\folder\\\\\"");
  EXPECT_EQ(QuotedArgument(u"magnet:?dn=\"x\""), u"\"magnet:?dn=\\\"x\\\"\"");
  EXPECT_EQ(QuotedArgument(u"a\\\\\"b"), u"\"a\\\\\\\\\\\"b\"");
  EXPECT_EQ(QuotedArgument(u""), u"\"\"");
}

#ifdef _WIN32
// The system's own splitting gives every argument back as it was.
TEST(HandoverPlan, TheSystemSplitsQuotedArgumentsBackIntoThemselves) {
  const std::vector<std::u16string> arguments = {
      u"C:\\a b.mkv", u"C:\\folder\\",        u"magnet:?dn=\"x\" y",
      u"a\\\\\"b",    u"\\\\server\\share\\", u"https://example.com/?q=a&b=\"c\\\"",
      u"tab\there"};
  std::u16string line = u"player.exe";
  ASSERT_EQ(AppendItemsThatFit(line, arguments, 0), arguments.size());
  int count = 0;
  wchar_t** split = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1);
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(split[index + 1])),
              arguments[index]);
  }
  LocalFree(split);
}
#endif

TEST(HandoverPlan, ALineHoldsWhatFitsItsLimitAndTheRestWaits) {
  const std::u16string program = u"\"C:\\Program Files\\Velunor Player\\velunor_player.exe\"";
  std::vector<std::u16string> items;
  for (int number = 0; number < 1000; ++number) {
    items.push_back(u"C:\\media\\episode " + std::u16string(40, u'x') +
                    std::u16string(1, static_cast<char16_t>(u'0' + number % 10)) + u".mkv");
  }
  std::u16string line = program;
  const std::size_t first = AppendItemsThatFit(line, items, 0);
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, items.size());
  EXPECT_LE(line.size(), kMaxCommandLineUnits);
  // One more would not have fitted.
  EXPECT_GT(line.size() + 1 + QuotedArgument(items[first]).size(), kMaxCommandLineUnits);
  // An item longer than any line fits none: nothing is appended.
  std::u16string other = program;
  EXPECT_EQ(AppendItemsThatFit(other, {u"C:\\" + std::u16string(kMaxOpenItemUnits - 3, u'y')}, 0),
            0u);
  EXPECT_EQ(other, program);
}

TEST(HandoverPlan, ARequestHoldsWhatFitsItsLimits) {
  std::vector<std::u16string> links(kMaxOpenItems + 5, u"magnet:x");
  EXPECT_EQ(ItemsForOneRequest(links, 0), kMaxOpenItems);
  EXPECT_EQ(ItemsForOneRequest(links, kMaxOpenItems), 5u);
  EXPECT_EQ(ItemsForOneRequest(links, links.size()), 0u);
  const std::vector<std::u16string> longest(
      600, u"magnet:" + std::u16string(kMaxOpenItemUnits - 7, u'z'));
  const std::size_t fitting = ItemsForOneRequest(longest, 0);
  const std::vector<std::u16string> part(longest.begin(), longest.begin() + fitting);
  EXPECT_TRUE(FitsOneOpenRequest(part));
  std::vector<std::u16string> one_more(longest.begin(), longest.begin() + fitting + 1);
  EXPECT_FALSE(FitsOneOpenRequest(one_more));
  // An item no request takes stops the count.
  EXPECT_EQ(ItemsForOneRequest({u"magnet:a", u"relative.mkv", u"magnet:b"}, 0), 1u);
}

}  // namespace
