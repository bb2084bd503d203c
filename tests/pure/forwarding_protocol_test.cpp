// The request that carries a launch's items: written and read back, and
// refused whole when it is anything but a request within every limit.
#include "app/forwarding_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, as the request stores its numbers: 3 becomes 03 00 00 00. The four bytes must
// already exist, as nothing is appended here.
void PutNumber(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int index = 0; index < 4; ++index)
    bytes[at + index] = static_cast<std::uint8_t>(value >> 8 * index);
}

void AppendNumber(Bytes& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  PutNumber(bytes, bytes.size() - 4, value);
}

void AppendUnits(Bytes& bytes, const std::u16string& units) {
  // A character outside the basic plane goes out as its two surrogate units, and a lone surrogate
  // passes unchecked, which the malformed cases need.
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

// A header and items written by hand, whatever the limits say.
Bytes HandWritten(std::uint32_t count, const std::vector<std::u16string>& items) {
  // The version stands at byte 4, the count at 8, the first item's length in units at 12 and its
  // text at 16; the malformed cases patch and cut at these offsets. The count is a parameter of
  // its own so that it can disagree with the items.
  Bytes bytes = {'V', 'P', 'O', 'R'};
  AppendNumber(bytes, kOpenRequestVersion);
  AppendNumber(bytes, count);
  for (const std::u16string& item : items) {
    AppendNumber(bytes, static_cast<std::uint32_t>(item.size()));
    AppendUnits(bytes, item);
  }
  return bytes;
}

DecodedOpenRequest Decode(const Bytes& bytes) {
  return DecodeOpenRequest(bytes.data(), bytes.size());
}

TEST(OpenRequest, ReadsBackWhatWasWritten) {
  // The prefix of the third path is 7 units long, so that item has exactly kMaxOpenItemUnits. The
  // second holds a surrogate pair, which has to pass where a lone half is refused.
  const std::vector<std::u16string> items = {
      u"C:\\Videos\\ep 10.mkv", u"\\\\server\\share\\caf\u00e9 \U0001F3B5.flac",
      u"\\\\?\\C:\\" + std::u16string(kMaxOpenItemUnits - 7, u'a'),
      u"https://example.com/watch?v=1&t=2", u"magnet:?xt=urn:btih:00"};
  const Bytes bytes = EncodeOpenRequest(items);
  ASSERT_FALSE(bytes.empty());
  const DecodedOpenRequest decoded = Decode(bytes);
  EXPECT_EQ(decoded.fault, OpenRequestFault::kNone);
  EXPECT_EQ(decoded.items, items);
}

TEST(OpenRequest, TheMostItemsOneRequestHolds) {
  // Exactly the limit is accepted; the next test goes one item beyond it.
  const std::vector<std::u16string> items(kMaxOpenItems, u"C:\\a");
  const DecodedOpenRequest decoded = Decode(EncodeOpenRequest(items));
  EXPECT_EQ(decoded.fault, OpenRequestFault::kNone);
  EXPECT_EQ(decoded.items.size(), kMaxOpenItems);
}

// An empty result is how the encoder refuses. The long path is over the limit by the 3 units of
// its drive prefix. In the last check an item takes 4 + 2 * 16,003 = 32,010 bytes, so 600 of them
// come to about 19 million.
TEST(OpenRequest, ItemsBeyondTheLimitsAreNotWritten) {
  EXPECT_TRUE(EncodeOpenRequest({}).empty());
  EXPECT_TRUE(EncodeOpenRequest(std::vector<std::u16string>(kMaxOpenItems + 1, u"C:\\a")).empty());
  EXPECT_TRUE(EncodeOpenRequest({u"C:\\" + std::u16string(kMaxOpenItemUnits, u'a')}).empty());
  EXPECT_TRUE(EncodeOpenRequest({u"relative.mkv"}).empty());
  // 600 items of 16,000 units: each within its limit, together too large.
  EXPECT_TRUE(
      EncodeOpenRequest(std::vector<std::u16string>(600, u"C:\\" + std::u16string(16000, u'a')))
          .empty());
}

struct MalformedCase {
  const char* name;
  Bytes bytes;
  OpenRequestFault fault;
};

// 54 bytes: 12 of header, 4 + 16 for the first item of 8 units, 4 + 18 for the second of 9.
Bytes Valid() { return HandWritten(2, {u"C:\\a.mkv", u"https://b"}); }

Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes With(Bytes bytes, std::size_t at, std::uint32_t value) {
  PutNumber(bytes, at, value);
  return bytes;
}

Bytes Appended(Bytes bytes, std::uint8_t byte) {
  bytes.push_back(byte);
  return bytes;
}

std::vector<MalformedCase> MalformedCases() {
  const Bytes valid = Valid();
  // The second half of a surrogate pair with no first half before it.
  const std::u16string lone_surrogate = std::u16string(u"C:\\a") + char16_t{0xDC01};
  // Some cases also fix the order of the checks. The oversized one is all zeros, yet its size is
  // what gets reported, not its header. A count of 100000 is refused although one item follows,
  // and a length of 0xFFFF by the item limit before it is held against the bytes left. Cutting at
  // 12 + 4 + 16 = 32 ends exactly behind the first item, so the missing second one must be
  // noticed. The inner null needs its length of 6 spelled out, or the string would end at it.
  return {
      {"Empty", {}, OpenRequestFault::kTruncated},
      {"HeaderCut", Cut(valid, 11), OpenRequestFault::kTruncated},
      {"LengthCut", Cut(valid, 14), OpenRequestFault::kTruncated},
      {"UnitsCut", Cut(valid, valid.size() - 1), OpenRequestFault::kTruncated},
      {"LastItemMissing", Cut(valid, 12 + 4 + 16), OpenRequestFault::kTruncated},
      {"CountBeyondTheBytes", With(valid, 8, 3), OpenRequestFault::kTruncated},
      {"Oversized", Bytes(kMaxOpenRequestBytes + 1, 0), OpenRequestFault::kOversized},
      {"OtherMagic", With(valid, 0, 0x524f5057), OpenRequestFault::kNotARequest},
      {"OtherVersion", With(valid, 4, 2), OpenRequestFault::kNotARequest},
      {"NoItems", HandWritten(0, {}), OpenRequestFault::kNoItems},
      {"HundredThousandItems", HandWritten(100000, {u"C:\\a"}), OpenRequestFault::kTooManyItems},
      {"FortyThousandUnitPath", HandWritten(1, {u"C:\\" + std::u16string(40000 - 3, u'a')}),
       OpenRequestFault::kItemTooLong},
      {"LengthBeyondTheBytes", With(valid, 12, 0xFFFF), OpenRequestFault::kItemTooLong},
      {"LoneSurrogate", HandWritten(1, {lone_surrogate}), OpenRequestFault::kInvalidItem},
      {"InnerNul", HandWritten(1, {std::u16string(u"C:\\a\0b", 6)}),
       OpenRequestFault::kInvalidItem},
      {"EmptyItem", HandWritten(2, {u"C:\\a", u""}), OpenRequestFault::kInvalidItem},
      {"RelativePath", HandWritten(1, {u"ep 1.mkv"}), OpenRequestFault::kInvalidItem},
      {"DriveRelativePath", HandWritten(1, {u"C:ep 1.mkv"}), OpenRequestFault::kInvalidItem},
      {"UpperCaseScheme", HandWritten(1, {u"HTTPS://a"}), OpenRequestFault::kInvalidItem},
      {"TrailingByte", Appended(valid, 0), OpenRequestFault::kTrailingBytes},
  };
}

class MalformedOpenRequest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedOpenRequest, IsRefusedWhole) {
  const MalformedCase& c = GetParam();
  const DecodedOpenRequest decoded = Decode(c.bytes);
  EXPECT_EQ(decoded.fault, c.fault);
  // Holds for requests whose first item was good as well, as in EmptyItem: nothing read before the
  // fault is handed on.
  EXPECT_TRUE(decoded.items.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedOpenRequest, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                           // Becomes part of the test's name, which is why the case names are
                           // unique and made of letters alone.
                           return std::string(info.param.name);
                         });

TEST(OpenRequest, EveryShorterPrefixOfARequestIsRefused) {
  const Bytes valid = Valid();
  // If the full request were refused too, the loop below would pass without proving anything.
  ASSERT_EQ(Decode(valid).fault, OpenRequestFault::kNone);
  for (std::size_t size = 0; size < valid.size(); ++size) {
    // The whole request stays in memory and just the size shrinks, so a decoder that read past the
    // size would find good bytes and accept, and the test would fail.
    EXPECT_NE(DecodeOpenRequest(valid.data(), size).fault, OpenRequestFault::kNone) << size;
  }
}

}  // namespace
