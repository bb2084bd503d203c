// The stand-in's decoder: every type byte of the format, malformed input,
// reply envelopes, and a seeded round trip of what the host's encoder writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/standard_method_codec.h"
#include "standin/codec/decoded_value_json.h"
#include "standin/codec/standard_codec_decoder.h"
#include "tests/support/codec_match.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the decoded value as JSON text, or nothing when the decoder refuses the bytes. Callers
// must keep the two apart: a decoded null value gives the text "null", not an empty optional.
std::optional<std::string> DecodeToJson(const Bytes& bytes) {
  // An exactly sized copy, so a read past the end is caught by the sanitizer.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  // Empty input still hands over a valid pointer, to the one spare byte, with size 0, so the
  // refusal must come from the size and not from a null pointer.
  const std::optional<standin::DecodedValue> value =
      standin::DecodeMessageValue(copy.get(), bytes.size());
  if (!value) return std::nullopt;
  return standin::ToJson(*value);
}

struct DecodeCase {
  // Also becomes the suffix of the generated test's name, so it must be unique and hold only
  // letters, digits or underscores.
  const char* name;
  Bytes bytes;
  // Null when the bytes are malformed.
  const char* json;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a raw
// dump of the struct.
void PrintTo(const DecodeCase& decode_case, std::ostream* out) { *out << decode_case.name; }

// Each input is a type byte, then a little-endian payload. Sizes below 254 take one byte; 0xFE
// announces a two-byte size and 0xFF a four-byte one. Padding counts from the start of the
// message: in "Float64" the type byte sits at offset 0, seven zeros pad to offset 8, and the eight
// bytes there, 0x3FF8000000000000, are 1.5.
std::vector<DecodeCase> DecodeCases() {
  // The huge counts aim at size arithmetic. In "MapCountHuge", 0x80000000 entries are 2^32 keys
  // and values, which is 0 in 32 bits. In "Int64ListCountHuge", 0x1FFFFFFF elements of 8 bytes are
  // 0xFFFFFFF8 bytes, and adding the data's offset of 8 also wraps to 0. A bounds check done in 32
  // bits would accept both. In "StringEscapes" the byte 0xFF is not valid UTF-8 and comes out as
  // U+FFFD.
  return {
      {"Null", {0x00}, "null"},
      {"True", {0x01}, "true"},
      {"False", {0x02}, "false"},
      {"Int32", {0x03, 0xFE, 0xFF, 0xFF, 0xFF}, "-2"},
      {"Int64", {0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, "4294967296"},
      {"LargeInt", {0x05, 0x03, '1', 'a', 'f'}, "{\"largeint\":\"1af\"}"},
      {"Float64", {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "1.5"},
      {"Float64Nan", {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, "\"NaN\""},
      {"String", {0x07, 0x02, 'h', 'i'}, "\"hi\""},
      {"StringEscapes", {0x07, 0x04, '"', '\\', 0x01, 0xFF}, "\"\\\"\\\\\\u0001\xEF\xBF\xBD\""},
      {"Uint8List", {0x08, 0x03, 0x01, 0x02, 0xFF}, "{\"uint8\":[1,2,255]}"},
      // Typed lists pad after their size to the element width.
      {"Int32List",
       {0x09, 0x02, 0, 0, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       "{\"int32\":[1,-1]}"},
      {"Int64List",
       {0x0A, 0x01, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       "{\"int64\":[9223372036854775807]}"},
      {"Float64List",
       {0x0B, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x40},
       "{\"float64\":[10.0]}"},
      {"List", {0x0C, 0x02, 0x00, 0x07, 0x01, 'x'}, "[null,\"x\"]"},
      {"Map", {0x0D, 0x01, 0x07, 0x01, 'k', 0x03, 0x05, 0, 0, 0}, "{\"map\":[[\"k\",5]]}"},
      {"Float32List",
       {0x0E, 0x02, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0},
       "{\"float32\":[1.5,-2.0]}"},
      {"EmptyInput", {}, nullptr},
      {"TypeByte15", {0x0F}, nullptr},
      {"TypeByte255", {0xFF}, nullptr},
      {"BadTypeInsideList", {0x0C, 0x01, 0x10}, nullptr},
      {"TrailingByte", {0x00, 0x00}, nullptr},
      {"Float64MissingPadding", {0x06, 0, 0, 0}, nullptr},
      {"StringSizeBeyondInput", {0x07, 0x05, 'a'}, nullptr},
      {"StringSize4GiB", {0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, nullptr},
      {"TwoByteSizeCut", {0x07, 0xFE, 0x01}, nullptr},
      {"FourByteSizeCut", {0x07, 0xFF, 0x01, 0x00}, nullptr},
      {"ListCount4GiB", {0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, nullptr},
      {"MapCountOdd", {0x0D, 0x01, 0x00}, nullptr},
      {"MapCountHuge", {0x0D, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}, nullptr},
      {"Int64ListCountHuge", {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {"Float32ListCut", {0x0E, 0x02, 0, 0, 0x00, 0x00, 0xC0, 0x3F}, nullptr},
      {"Uint8ListCut", {0x08, 0x04, 0x01}, nullptr},
  };
}

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadsValueOrReportsMalformed) {
  const DecodeCase& decode_case = GetParam();
  const std::optional<std::string> json = DecodeToJson(decode_case.bytes);
  if (decode_case.json == nullptr) {
    // The streamed dereference is evaluated only if the expectation fails, which is when there is
    // a value to print.
    EXPECT_FALSE(json.has_value()) << *json;
  } else {
    // Has to be an ASSERT: it leaves the test before the next line would dereference an empty
    // optional.
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(*json, decode_case.json);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, DecodeTest, ::testing::ValuesIn(DecodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                           return info.param.name;
                         });

// Wraps a null in the given number of one-element lists: depth 2 gives 0C 01 0C 01 00.
Bytes Nested(int depth) {
  Bytes bytes;
  for (int level = 0; level < depth; ++level) {
    bytes.push_back(0x0C);
    bytes.push_back(0x01);
  }
  bytes.push_back(0x00);
  return bytes;
}

// The limit counts the lists and not the null inside them, so exactly kMaxNestingDepth lists pass
// and one more fails. The last input is 200001 well-formed bytes; following each of its levels by
// recursion could exhaust the stack.
TEST(DecodeNesting, DeepNestingIsBoundedNotFatal) {
  EXPECT_TRUE(DecodeToJson(Nested(standin::kMaxNestingDepth)).has_value());
  EXPECT_FALSE(DecodeToJson(Nested(standin::kMaxNestingDepth + 1)).has_value());
  EXPECT_FALSE(DecodeToJson(Nested(100000)).has_value());
}

TEST(DecodeMethodCall, NeedsAStringNameAndExactlyOneArgument) {
  const Bytes not_a_string{0x00, 0x00};
  const Bytes no_argument{0x07, 0x01, 'x'};
  const Bytes two_arguments{0x07, 0x01, 'x', 0x00, 0x00};
  const Bytes good{0x07, 0x01, 'x', 0x01};
  EXPECT_FALSE(standin::DecodeMethodCall(not_a_string.data(), not_a_string.size()));
  EXPECT_FALSE(standin::DecodeMethodCall(no_argument.data(), no_argument.size()));
  EXPECT_FALSE(standin::DecodeMethodCall(two_arguments.data(), two_arguments.size()));
  // A null pointer with a nonzero size has to be refused before a byte is read.
  EXPECT_FALSE(standin::DecodeMethodCall(nullptr, 4));
  const std::optional<standin::DecodedMethodCall> call =
      standin::DecodeMethodCall(good.data(), good.size());
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->method, "x");
  EXPECT_EQ(call->arguments.kind, standin::ValueKind::kTrue);
}

// A reply as "kind code message details" text, or nothing when malformed.
std::optional<std::string> DecodeReplyText(const Bytes& bytes) {
  // Sized exactly, as in DecodeToJson, so that the sanitizer sees an overread; an empty reply
  // still gets a non-null pointer.
  const std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  const std::optional<standin::DecodedReply> reply =
      standin::DecodeReplyEnvelope(copy.get(), bytes.size());
  if (!reply) return std::nullopt;
  switch (reply->kind) {
    case standin::DecodedReply::Kind::kNotImplemented:
      return "not_implemented";
    case standin::DecodedReply::Kind::kSuccess:
      return "success " + standin::ToJson(reply->result);
    case standin::DecodedReply::Kind::kError:
      // The code is inserted as plain text, while message and details go through ToJson: a missing
      // message reads null and a present one is quoted.
      return "error " + reply->error_code + " " + standin::ToJson(reply->error_message) + " " +
             standin::ToJson(reply->error_details);
  }
  // Reached only if kind holds none of the enumerators; it then counts as malformed.
  return std::nullopt;
}

// An empty reply is valid and means "not implemented". Otherwise the first byte selects success
// (0x00, exactly one value) or error (0x01, then a string code, a string or null message, and
// details).
TEST(DecodeReplyEnvelope, ReadsEachKindAndRefusesMalformedEnvelopes) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* text;  // null when malformed
  } cases[] = {
      {"NoBytes", {}, "not_implemented"},
      {"SuccessNull", {0x00, 0x00}, "success null"},
      {"SuccessList", {0x00, 0x0C, 0x01, 0x07, 0x01, 'a'}, "success [\"a\"]"},
      {"ErrorCodeOnly", {0x01, 0x07, 0x03, 'b', 'a', 'd', 0x00, 0x00}, "error bad null null"},
      {"ErrorWithMessage",
       {0x01, 0x07, 0x01, 'e', 0x07, 0x02, 'n', 'o', 0x00},
       "error e \"no\" null"},
      // The details' float64 is aligned from the envelope's first byte: two
      // padding bytes at offsets 6 and 7.
      {"ErrorDetailsAligned",
       {0x01, 0x07, 0x01, 'e', 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
       "error e null 1.5"},
      {"UnknownEnvelopeByte", {0x02, 0x00}, nullptr},
      {"SuccessWithoutValue", {0x00}, nullptr},
      {"SuccessTrailingByte", {0x00, 0x00, 0x00}, nullptr},
      {"ErrorCodeNotAString", {0x01, 0x00, 0x00, 0x00}, nullptr},
      {"ErrorMessageNotAString", {0x01, 0x07, 0x01, 'e', 0x01, 0x00}, nullptr},
      {"ErrorWithoutDetails", {0x01, 0x07, 0x01, 'e', 0x00}, nullptr},
  };
  for (const auto& reply : cases) {
    const std::optional<std::string> text = DecodeReplyText(reply.bytes);
    if (reply.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << reply.name << ": " << *text;
    } else {
      // Compares optionals, so a reply wrongly refused shows up as a mismatch and is never
      // dereferenced.
      EXPECT_EQ(text, std::optional<std::string>(reply.text)) << reply.name;
    }
  }
}

flutter::EncodableValue RandomValue(std::mt19937& random, int depth) {
  // Both bounds are inclusive. Kinds 6 and 7 are the containers; from depth 5 on they are no
  // longer drawn, which ends the recursion.
  std::uniform_int_distribution<int> kind(0, depth > 4 ? 5 : 7);
  switch (kind(random)) {
    case 0:
      return flutter::EncodableValue();
    case 1:
      return flutter::EncodableValue(random() % 2 == 0);
    case 2:
      return flutter::EncodableValue(static_cast<int32_t>(random()));
    case 3:
      return flutter::EncodableValue(static_cast<int64_t>((static_cast<uint64_t>(random()) << 32) |
                                                          static_cast<uint64_t>(random())));
    case 4:
      // Any bit pattern can come up, NaNs included, and a NaN is unequal to itself, so plain ==
      // could not check the round trip.
      return flutter::EncodableValue(std::bit_cast<double>((static_cast<uint64_t>(random()) << 32) |
                                                           static_cast<uint64_t>(random())));
    case 5: {
      // Sizes around the one-, two- and four-byte size encodings.
      static constexpr std::size_t kLengths[] = {0, 1, 7, 253, 254, 255, 300, 65535, 65536};
      // 253 is the last one-byte size, 254 the first two-byte one, 65535 the last of those and
      // 65536 the first to need four bytes.
      std::string text(kLengths[random() % std::size(kLengths)], '\0');
      for (char& character : text) character = static_cast<char>(random());
      return flutter::EncodableValue(std::move(text));
    }
    case 6: {
      flutter::EncodableList list;
      for (unsigned count = random() % 6; count > 0; --count) {
        list.push_back(RandomValue(random, depth + 1));
      }
      return flutter::EncodableValue(std::move(list));
    }
    default: {
      flutter::EncodableMap map;
      for (unsigned count = random() % 4; count > 0; --count) {
        // The order in which the two arguments are evaluated is unspecified, so the same seed may
        // build different maps under different compilers.
        map.emplace_back(RandomValue(random, depth + 1), RandomValue(random, depth + 1));
      }
      return flutter::EncodableValue(std::move(map));
    }
  }
}

TEST(CodecRoundTrip, DecoderReadsBackWhatTheEncoderWrote) {
  // The fixed seed lets a failing round be repeated with the same build.
  std::mt19937 random(20240613);
  for (int round = 0; round < 500; ++round) {
    // Lengths 0 to 19 include the empty name and also shift the arguments, which start at offset 2
    // plus the length, through every alignment modulo 8.
    const std::string method(random() % 20, 'm');
    auto arguments = std::make_unique<flutter::EncodableValue>(RandomValue(random, 0));
    // Copied before the call takes ownership of the arguments and leaves the pointer empty.
    const flutter::EncodableValue expected = *arguments;
    const flutter::MethodCall call(method, std::move(arguments));
    const Bytes bytes = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
    const std::optional<standin::DecodedMethodCall> decoded =
        standin::DecodeMethodCall(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.has_value()) << "round " << round;
    EXPECT_EQ(decoded->method, method);
    ASSERT_TRUE(velunor_test::DecodedMatches(expected, decoded->arguments)) << "round " << round;
  }
}

}  // namespace

namespace {

TEST(DecodedValueJson, PreviewIsABoundedPrefixOfTheFullText) {
  standin::DecodedValue list;
  list.kind = standin::ValueKind::kList;
  for (int index = 0; index < 1000; ++index) {
    // The reference is good only until the next emplace_back, which may move the elements, so it
    // is taken anew on each pass.
    standin::DecodedValue& item = list.children.emplace_back();
    item.kind = standin::ValueKind::kString;
    item.bytes = "http://example.com/" + std::to_string(index);
  }
  const std::string full = standin::ToJson(list);
  const std::string preview = standin::JsonPreview(list, 100);
  // The limit counts the JSON text alone; the three dots come on top, giving 103 characters here.
  EXPECT_EQ(preview, full.substr(0, 100) + "...");
  // A limit equal to the text's length cuts nothing, so no dots are added.
  EXPECT_EQ(standin::JsonPreview(list, full.size()), full);
}

}  // namespace
