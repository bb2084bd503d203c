// Method calls the host sends, with their bytes worked out by hand from the
// codec's format, and the stand-in decoder reading those same bytes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/standard_method_codec.h"
#include "standin/codec/decoded_value_json.h"
#include "standin/codec/standard_codec_decoder.h"
#include "tests/support/codec_match.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

// Taking left by value lets a chain of additions grow one temporary. At least one operand has to
// be spelled Bytes{...} or come from a helper, since a bare brace list cannot be an operand.
Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// The parentheses choose the count-and-value constructor. Braces would be read as a list of two
// elements, the count and the byte.
Bytes Repeated(uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// Copies the characters alone, with no type byte and no size, so each vector writes those two by
// hand in front of it.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// 07 10 "performOperation"
const Bytes kPerformOperation = Bytes{0x07, 0x10} + Text("performOperation");

// The argument is held as a factory because a unique_ptr cannot be copied along with the test
// parameter, and because each test needs a fresh value to give away or compare.
struct CodecVector {
  std::string name;
  std::string method;
  // Null stands for a call without an argument.
  std::function<std::unique_ptr<EncodableValue>()> arguments;
  Bytes expected;
};

// GoogleTest finds this overload by argument lookup and prints the name in place of a raw dump of
// the struct.
void PrintTo(const CodecVector& vector, std::ostream* out) { *out << vector.name; }

std::unique_ptr<EncodableValue> Value(EncodableValue value) {
  return std::make_unique<EncodableValue>(std::move(value));
}

// Every expected message is the method name as a string (07, size, bytes) followed directly by one
// argument value. Sizes up to 253 take one byte, 254 to 65535 take FE and two bytes, and larger
// ones FF and four, low byte first: 70000 is 0x11170, hence FF 70 11 01 00. The vectors at 253,
// 254, 65535 and 65536 sit on both sides of each switch.
std::vector<CodecVector> Vectors() {
  return {
      {"ExitedWithNull",
       "exited",
       [] { return Value(EncodableValue()); },
       {0x07, 0x06, 0x65, 0x78, 0x69, 0x74, 0x65, 0x64, 0x00}},
      {"MissingArgumentIsNull",
       "exited",
       [] { return nullptr; },
       {0x07, 0x06, 0x65, 0x78, 0x69, 0x74, 0x65, 0x64, 0x00}},
      // The list starts at offset 9: each double's type byte is followed by
      // padding up to the next multiple of 8 counted from the message start.
      {"EnteredWithPoint", "entered",
       [] {
         // 80.0 is 1.25 times 2^6, which gives the bit pattern 0x4054 followed by zeros. Stored
         // low byte first, its 54 40 comes last.
         return Value(EncodableList{80.0, 120.0});
       },
       Bytes{0x07, 0x07} + Text("entered") + Bytes{0x0C, 0x02} +
           Bytes{0x06, 0x00, 0x00, 0x00, 0x00} +                    // type at 11, padding 12-15
           Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x40} +  // 80.0 at 16
           Bytes{0x06, 0, 0, 0, 0, 0, 0, 0} +                       // type at 24, padding 25-31
           Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40}},  // 120.0 at 32
      {"PerformOperationEmpty", "performOperation", [] { return Value(EncodableList{}); },
       kPerformOperation + Bytes{0x0C, 0x00}},
      {"PerformOperationNonAscii", "performOperation",
       [] {
         // String sizes count UTF-8 bytes and not characters: these strings of one, two and one
         // characters carry the sizes 2, 6 and 4.
         return Value(EncodableList{"\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xB5"});
       },
       kPerformOperation + Bytes{0x0C, 0x03, 0x07, 0x02, 0xC3, 0xA9, 0x07, 0x06, 0xE6, 0x97,
                                 0xA5, 0xE6, 0x9C, 0xAC, 0x07, 0x04, 0xF0, 0x9F, 0x8E, 0xB5}},
      {"String253OneByteSize", "performOperation",
       [] { return Value(EncodableList{std::string(253, 'a')}); },
       kPerformOperation + Bytes{0x0C, 0x01, 0x07, 0xFD} + Repeated('a', 253)},
      {"String254TwoByteSize", "performOperation",
       [] { return Value(EncodableList{std::string(254, 'b')}); },
       kPerformOperation + Bytes{0x0C, 0x01, 0x07, 0xFE, 0xFE, 0x00} + Repeated('b', 254)},
      {"String65535TwoByteSize", "performOperation",
       [] { return Value(EncodableList{std::string(65535, 'c')}); },
       kPerformOperation + Bytes{0x0C, 0x01, 0x07, 0xFE, 0xFF, 0xFF} + Repeated('c', 65535)},
      {"String65536FourByteSize", "performOperation",
       [] { return Value(EncodableList{std::string(65536, 'd')}); },
       kPerformOperation + Bytes{0x0C, 0x01, 0x07, 0xFF, 0x00, 0x00, 0x01, 0x00} +
           Repeated('d', 65536)},
      {"String70000FourByteSize", "performOperation",
       [] { return Value(EncodableList{std::string(70000, 'e')}); },
       kPerformOperation + Bytes{0x0C, 0x01, 0x07, 0xFF, 0x70, 0x11, 0x01, 0x00} +
           Repeated('e', 70000)},
      {"ListCountTwoByteSize", "l", [] { return Value(EncodableList(300, EncodableValue())); },
       Bytes{0x07, 0x01, 0x6C, 0x0C, 0xFE, 0x2C, 0x01} + Repeated(0x00, 300)},
      // 1.5 after method names of 1, 5, 6 and 7 bytes: the type byte sits at
      // offsets 3, 7, 8 and 9, so 4, 0, 7 and 6 padding bytes follow it.
      {"Float64AfterOffset3", "a", [] { return Value(1.5); },
       Bytes{0x07, 0x01, 0x61, 0x06} + Repeated(0, 4) + Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"Float64AfterOffset7", "abcde", [] { return Value(1.5); },
       Bytes{0x07, 0x05} + Text("abcde") + Bytes{0x06} + Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"Float64AfterOffset8", "abcdef", [] { return Value(-2.5); },
       Bytes{0x07, 0x06} + Text("abcdef") + Bytes{0x06} + Repeated(0, 7) +
           Bytes{0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
      {"Float64AfterOffset9", "abcdefg", [] { return Value(1.5); },
       Bytes{0x07, 0x07} + Text("abcdefg") + Bytes{0x06} + Repeated(0, 6) +
           Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"Float64InsideListAfterString", "m",
       [] {
         // Shows that padding depends on the message start even inside a list. The type byte lands
         // at offset 8, so seven zeros bring the value to 16; counted from the list at offset 3,
         // two would have been enough.
         return Value(EncodableList{"x", 2.0});
       },
       Bytes{0x07, 0x01, 0x6D, 0x0C, 0x02, 0x07, 0x01, 0x78, 0x06} + Repeated(0, 7) +
           Bytes{0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"Map", "m",
       [] {
         // Keys may differ in type within one map. The expected bytes hold the pairs in the order
         // written here, so this vector fixes the pair order too.
         return Value(EncodableMap{{"k", true}, {int32_t{1}, EncodableValue()}});
       },
       Bytes{0x07, 0x01, 0x6D, 0x0D, 0x02, 0x07, 0x01, 0x6B, 0x01, 0x03, 0x01, 0x00, 0x00, 0x00,
             0x00}},
      {"Integers", "i",
       [] {
         // The C++ type selects the type byte, 03 for 32 bits and 04 for 64. The eight distinct
         // bytes of the middle number make a wrong byte order visible, which -1 alone could not.
         return Value(EncodableList{int32_t{-1}, int64_t{0x0102030405060708}, int32_t{INT32_MIN}});
       },
       Bytes{0x07, 0x01, 0x69, 0x0C, 0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x08,
             0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0x80}},
      {"Booleans",
       "b",
       [] {
         // A boolean is its type byte and nothing more: 01 for true, 02 for false.
         return Value(EncodableList{true, false});
       },
       {0x07, 0x01, 0x62, 0x0C, 0x02, 0x01, 0x02}},
      {"EmptyMethodName", "", [] { return nullptr; }, {0x07, 0x00, 0x00}},
      // The legacy large integer: its text as it came, under type 5.
      {"LegacyLargeInteger", "n",
       [] {
         // The wrapper type keeps this from being written as an ordinary string under 07. The size
         // byte 0x12 counts its 18 characters.
         return Value(EncodableMap{{"n", flutter::LegacyLargeInteger{"1fffffffffffffffff"}}});
       },
       Bytes{0x07, 0x01, 0x6E, 0x0D, 0x01, 0x07, 0x01, 0x6E, 0x05, 0x12} +
           Text("1fffffffffffffffff")},
  };
}

class CodecVectorTest : public ::testing::TestWithParam<CodecVector> {};

TEST_P(CodecVectorTest, EncoderWritesTheHandWorkedBytes) {
  const CodecVector& vector = GetParam();
  // The call takes over the argument pointer, which is null for some vectors. Those must encode to
  // the same trailing 00 as an explicit null value.
  const flutter::MethodCall call(vector.method, vector.arguments());
  EXPECT_EQ(flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call), vector.expected);
}

TEST_P(CodecVectorTest, StandinDecoderReadsTheSameCallBack) {
  const CodecVector& vector = GetParam();
  // The decoder is fed the hand-worked bytes rather than the encoder's output, so a mistake shared
  // by both sides cannot cancel itself out.
  const std::optional<standin::DecodedMethodCall> decoded =
      standin::DecodeMethodCall(vector.expected.data(), vector.expected.size());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->method, vector.method);
  // A missing argument and a null one have the same bytes, so the decoder can only report null,
  // and a null pointer is compared as a null value.
  const std::unique_ptr<EncodableValue> arguments = vector.arguments();
  EXPECT_TRUE(
      velunor_test::DecodedMatches(arguments ? *arguments : EncodableValue(), decoded->arguments))
      << standin::ToJson(decoded->arguments).substr(0, 200);
}

// The codec is self-delimiting: no proper prefix of a call is a call.
TEST_P(CodecVectorTest, EveryTruncationIsMalformed) {
  const Bytes& bytes = GetParam().expected;
  // Each length needs its own copy, so trying them all on a 65 KB message would cost quadratic
  // time. Messages over 1000 bytes are sampled at lengths 0, 97, 194 and so on.
  const std::size_t step = bytes.size() > 1000 ? 97 : 1;
  for (std::size_t length = 0; length < bytes.size(); length += step) {
    // An exactly sized copy, so a read past the end is caught by the sanitizer.
    const std::unique_ptr<uint8_t[]> prefix(new uint8_t[length == 0 ? 1 : length]);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), prefix.get());
    EXPECT_FALSE(standin::DecodeMethodCall(prefix.get(), length).has_value()) << length;
  }
  // The added 00 would be a valid null value by itself, so rejecting it shows that the decoder
  // insists on using up the whole buffer.
  Bytes longer = bytes;
  longer.push_back(0x00);
  EXPECT_FALSE(standin::DecodeMethodCall(longer.data(), longer.size()).has_value());
}

// The vector's name becomes the test name's suffix, so it must be unique in the table and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(HandWorked, CodecVectorTest, ::testing::ValuesIn(Vectors()),
                         [](const ::testing::TestParamInfo<CodecVector>& info) {
                           return info.param.name;
                         });

}  // namespace
