// The host's side of the application's calls: reading the standard codec,
// the reply envelopes byte for byte (the codec's worked examples), and the
// method channel answering every call exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/method_channel.h"
#include "engine/standard_codec_reader.h"
#include "engine/standard_codec_writer.h"
#include "engine/standard_method_codec.h"
#include "tests/drop/recording_messenger.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using flutter::MethodCall;
using flutter::MethodResult;
using flutter::StandardMethodCodec;
using Bytes = std::vector<uint8_t>;

const StandardMethodCodec& Codec() { return StandardMethodCodec::GetInstance(); }

Bytes Encoded(const std::string& method, EncodableValue argument) {
  return Codec().EncodeMethodCall(
      MethodCall(method, std::make_unique<EncodableValue>(std::move(argument))));
}

TEST(ReplyEnvelopeTest, MatchesTheCodecsWorkedExamples) {
  EXPECT_EQ(Codec().EncodeSuccessEnvelope(nullptr), (Bytes{0x00, 0x00}));
  const EncodableValue null_value;
  EXPECT_EQ(Codec().EncodeSuccessEnvelope(&null_value), (Bytes{0x00, 0x00}));
  EXPECT_EQ(Codec().EncodeErrorEnvelope("bad", std::nullopt, nullptr),
            (Bytes{0x01, 0x07, 0x03, 'b', 'a', 'd', 0x00, 0x00}));
  // A message and details; the float in the details is aligned from the
  // envelope's first byte: type byte at 11, padding 12 to 15.
  const EncodableValue details(0.5);
  EXPECT_EQ(Codec().EncodeErrorEnvelope("e", std::string("no"), &details),
            (Bytes{0x01, 0x07, 0x01, 'e', 0x07, 0x02, 'n', 'o', 0x06, 0, 0,    0,
                   0,    0,    0,    0,   0,    0,    0,   0,   0,    0, 0xE0, 0x3F}));
}

TEST(CodecReaderTest, ReadsTheWorkedExampleAndEveryKindOfValueBack) {
  const std::optional<MethodCall> exited =
      Codec().DecodeMethodCall(Bytes{0x07, 0x06, 'e', 'x', 'i', 't', 'e', 'd', 0x00}.data(), 9);
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->method_name(), "exited");
  ASSERT_NE(exited->arguments(), nullptr);
  EXPECT_EQ(*exited->arguments(), EncodableValue());

  // Every kind, the typed lists at odd offsets so that their padding counts,
  // and sizes in all three encodings.
  const EncodableValue every_kind(EncodableMap{
      {"null", EncodableValue()},
      {"flags", EncodableList{true, false}},
      {"int32", std::numeric_limits<int32_t>::min()},
      {"int64", std::numeric_limits<int64_t>::max()},
      {"float64", -0.0},
      {"text", "z\xC3\xB6"},
      {"long", std::string(300, 'a')},
      {"longer", std::string(70000, 'b')},
      {"bytes", std::vector<uint8_t>{1, 2, 255}},
      {"int32s", std::vector<int32_t>{-1, 7}},
      {"int64s", std::vector<int64_t>{-2, 1LL << 40}},
      {"float64s", std::vector<double>{1.5, -2.25}},
      {"float32s", std::vector<float>{0.25f}},
      {EncodableValue(3), EncodableList{EncodableMap{}, EncodableList{}}},
  });
  const Bytes message = Encoded("m", every_kind);
  const std::optional<MethodCall> call = Codec().DecodeMethodCall(message.data(), message.size());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method_name(), "m");
  EXPECT_EQ(*call->arguments(), every_kind);
}

TEST(CodecReaderTest, RefusesEveryCutAnExtraByteAndHostileSizes) {
  const Bytes message = Encoded("setPlaybackState", EncodableMap{{"state", "playing"},
                                                                 {"positionMs", int64_t{5}},
                                                                 {"x", std::vector<double>{1}}});
  for (std::size_t size = 0; size < message.size(); ++size) {
    EXPECT_FALSE(Codec().DecodeMethodCall(message.data(), size)) << "cut at " << size;
  }
  Bytes longer = message;
  longer.push_back(0);
  EXPECT_FALSE(Codec().DecodeMethodCall(longer.data(), longer.size()));

  const std::vector<Bytes> hostile = {
      // Not a string first.
      {0x00, 0x00},
      // Sizes far past the end, in each encoding, and for each sized kind.
      {0x07, 0x01, 'm', 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
      {0x07, 0x01, 'm', 0x0C, 0xFE, 0xFF, 0xFF},
      {0x07, 0x01, 'm', 0x0D, 0xFF, 0x00, 0x00, 0x00, 0x40},
      {0x07, 0x01, 'm', 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
      {0x07, 0x01, 'm', 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F},
      // A type byte no value has, and a legacy large integer cut short.
      {0x07, 0x01, 'm', 0x0F},
      {0x07, 0x01, 'm', 0x05, 0x02, '1'},
  };
  for (const Bytes& bytes : hostile) {
    EXPECT_FALSE(Codec().DecodeMethodCall(bytes.data(), bytes.size()));
  }

  // Nesting past the limit, which a recursive reader must not follow.
  Bytes deep{0x07, 0x01, 'm'};
  deep.insert(deep.end(), 2 * (flutter::StandardCodecReader::kMaxNestingDepth + 1), 0x0C);
  for (std::size_t index = 3; index < deep.size(); index += 2) deep[index + 1] = 0x01;
  deep.push_back(0x00);
  EXPECT_FALSE(Codec().DecodeMethodCall(deep.data(), deep.size()));
}

// Answers as the application's side sees them.
struct Answers {
  RecordingMessenger messenger;
  flutter::MethodChannel channel{&messenger, "velunor/test", &Codec()};

  std::vector<Bytes> Deliver(const Bytes& message) {
    std::optional<std::vector<Bytes>> answers = messenger.Deliver("velunor/test", message);
    EXPECT_TRUE(answers) << "no handler set";
    return answers.value_or(std::vector<Bytes>{});
  }
};

TEST(MethodChannelTest, EveryCallIsAnsweredExactlyOnceWhateverTheHandlerDoes) {
  Answers answers;
  std::unique_ptr<MethodResult> kept;
  answers.channel.SetMethodCallHandler(
      [&kept](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method_name() == "twice") {
          result->Success(EncodableValue(1));
          result->Error("late");
          result->NotImplemented();
        } else if (call.method_name() == "fails") {
          result->Error("bad");
        } else if (call.method_name() == "keeps") {
          kept = std::move(result);
        }
        // Any other call: the result is dropped unanswered.
      });

  EXPECT_EQ(answers.Deliver(Encoded("twice", EncodableValue())),
            (std::vector<Bytes>{{0x00, 0x03, 0x01, 0x00, 0x00, 0x00}}));
  EXPECT_EQ(answers.Deliver(Encoded("fails", EncodableValue())),
            (std::vector<Bytes>{{0x01, 0x07, 0x03, 'b', 'a', 'd', 0x00, 0x00}}));
  EXPECT_EQ(answers.Deliver(Encoded("dropped", EncodableValue())), (std::vector<Bytes>{Bytes{}}));

  // A malformed message never reaches the handler, and is told so.
  const std::vector<Bytes> malformed = answers.Deliver(Bytes{0x07, 0x09, 'x'});
  ASSERT_EQ(malformed.size(), 1u);
  const std::vector<uint8_t> expected_start{0x01, 0x07, 0x0E};
  EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), malformed[0].begin()));

  // A result kept past the handler's call answers when it is used, once.
  EXPECT_EQ(answers.Deliver(Encoded("keeps", EncodableValue())), std::vector<Bytes>{});
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->answered());
  kept->Success();
  kept->Success();
  kept.reset();
  EXPECT_EQ(answers.messenger.answers().back(), (Bytes{0x00, 0x00}));
  EXPECT_EQ(answers.messenger.answers().size(), 5u);

  answers.channel.SetMethodCallHandler(nullptr);
  EXPECT_FALSE(answers.messenger.HasHandler("velunor/test"));
}

}  // namespace
