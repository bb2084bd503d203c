// Round trip of the standard codec: a method call built from the fuzz bytes
// is encoded by the host's encoder and must decode, with the stand-in's
// decoder, to exactly the same call. The raw bytes also go to the decoder
// as a message and as a reply envelope; whatever it accepts as a message must
// survive encode and decode again.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/standard_method_codec.h"
#include "standin/codec/decoded_value_json.h"
#include "standin/codec/standard_codec_decoder.h"
#include "tests/support/codec_match.h"

namespace {

constexpr int kMaxDepth = 12;

flutter::EncodableValue BuildValue(FuzzedDataProvider& input, int depth) {
  const int kind = input.ConsumeIntegralInRange<int>(0, depth >= kMaxDepth ? 5 : 7);
  switch (kind) {
    case 0:
      return flutter::EncodableValue();
    case 1:
      return flutter::EncodableValue(input.ConsumeBool());
    case 2:
      return flutter::EncodableValue(input.ConsumeIntegral<int32_t>());
    case 3:
      return flutter::EncodableValue(input.ConsumeIntegral<int64_t>());
    case 4: {
      // Any bit pattern, NaNs included.
      return flutter::EncodableValue(std::bit_cast<double>(input.ConsumeIntegral<uint64_t>()));
    }
    case 5: {
      // Long strings reach the two- and four-byte size encodings.
      const std::size_t length = input.ConsumeBool()
                                     ? input.ConsumeIntegralInRange<std::size_t>(0, 70000)
                                     : input.ConsumeIntegralInRange<std::size_t>(0, 300);
      std::string text = input.ConsumeBytesAsString(length);
      text.resize(length, 'x');
      return flutter::EncodableValue(std::move(text));
    }
    case 6: {
      flutter::EncodableList list(input.ConsumeIntegralInRange<std::size_t>(0, 300));
      for (flutter::EncodableValue& element : list) {
        if (input.remaining_bytes() == 0) break;
        element = BuildValue(input, depth + 1);
      }
      return flutter::EncodableValue(std::move(list));
    }
    default: {
      flutter::EncodableMap map(input.ConsumeIntegralInRange<std::size_t>(0, 20));
      for (auto& [key, value] : map) {
        if (input.remaining_bytes() == 0) break;
        key = BuildValue(input, depth + 1);
        value = BuildValue(input, depth + 1);
      }
      return flutter::EncodableValue(std::move(map));
    }
  }
}

// A decoded value in the host's terms; nothing for the kinds the host never
// sends (typed lists, large integers).
std::unique_ptr<flutter::EncodableValue> ToEncodable(const standin::DecodedValue& decoded) {
  using standin::ValueKind;
  switch (decoded.kind) {
    case ValueKind::kNull:
      return std::make_unique<flutter::EncodableValue>();
    case ValueKind::kTrue:
    case ValueKind::kFalse:
      return std::make_unique<flutter::EncodableValue>(decoded.kind == ValueKind::kTrue);
    case ValueKind::kInt32:
      return std::make_unique<flutter::EncodableValue>(static_cast<int32_t>(decoded.integer));
    case ValueKind::kInt64:
      return std::make_unique<flutter::EncodableValue>(decoded.integer);
    case ValueKind::kFloat64:
      return std::make_unique<flutter::EncodableValue>(decoded.real);
    case ValueKind::kString:
      return std::make_unique<flutter::EncodableValue>(decoded.bytes);
    case ValueKind::kList: {
      flutter::EncodableList list;
      for (const standin::DecodedValue& child : decoded.children) {
        std::unique_ptr<flutter::EncodableValue> element = ToEncodable(child);
        if (!element) return nullptr;
        list.push_back(std::move(*element));
      }
      return std::make_unique<flutter::EncodableValue>(std::move(list));
    }
    case ValueKind::kMap: {
      flutter::EncodableMap map;
      for (std::size_t index = 0; index + 1 < decoded.children.size(); index += 2) {
        std::unique_ptr<flutter::EncodableValue> key = ToEncodable(decoded.children[index]);
        std::unique_ptr<flutter::EncodableValue> value = ToEncodable(decoded.children[index + 1]);
        if (!key || !value) return nullptr;
        map.emplace_back(std::move(*key), std::move(*value));
      }
      return std::make_unique<flutter::EncodableValue>(std::move(map));
    }
    default:
      return nullptr;
  }
}

void CheckRoundTrip(const std::string& method, std::unique_ptr<flutter::EncodableValue> arguments) {
  const flutter::EncodableValue expected = arguments ? *arguments : flutter::EncodableValue();
  const flutter::MethodCall call(method, std::move(arguments));
  const std::vector<uint8_t> bytes =
      flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call);
  const std::optional<standin::DecodedMethodCall> decoded =
      standin::DecodeMethodCall(bytes.data(), bytes.size());
  if (!decoded || decoded->method != method ||
      !velunor_test::DecodedMatches(expected, decoded->arguments)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Hostile bytes: accepted or refused, never a crash; what is accepted is
  // a call the host could have sent.
  if (const std::optional<standin::DecodedMethodCall> call =
          standin::DecodeMethodCall(data, size)) {
    standin::ToJson(call->arguments);
    if (std::unique_ptr<flutter::EncodableValue> arguments = ToEncodable(call->arguments)) {
      CheckRoundTrip(call->method, std::move(arguments));
    }
  }
  if (const std::optional<standin::DecodedValue> value = standin::DecodeMessageValue(data, size)) {
    standin::ToJson(*value);
  }
  if (const std::optional<standin::DecodedReply> reply = standin::DecodeReplyEnvelope(data, size)) {
    standin::ToJson(reply->result);
    standin::ToJson(reply->error_details);
  }

  FuzzedDataProvider input(data, size);
  const std::string method = input.ConsumeRandomLengthString(300);
  std::unique_ptr<flutter::EncodableValue> arguments;
  if (input.ConsumeBool()) {
    arguments = std::make_unique<flutter::EncodableValue>(BuildValue(input, 0));
  }
  CheckRoundTrip(method, std::move(arguments));
  return 0;
}
