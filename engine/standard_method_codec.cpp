/*
 * Frames method calls and reply envelopes around the value writer and reader. Each encoder fills
 * one local buffer and returns an empty one if the writer met a size it could not express, while
 * decoding accepts only a complete message. The shared instance holds no data, so calls do not
 * affect each other.
 */
#include "engine/standard_method_codec.h"

#include "engine/standard_codec_reader.h"
#include "engine/standard_codec_writer.h"

#include <memory>
#include <utility>

namespace flutter {

const StandardMethodCodec& StandardMethodCodec::GetInstance() {
  static const StandardMethodCodec instance;
  return instance;
}

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) const {
  std::vector<uint8_t> message;
  StandardCodecWriter writer(message);
  writer.WriteString(call.method_name());
  if (const EncodableValue* arguments = call.arguments()) {
    writer.WriteValue(*arguments);
  } else {
    // A call without arguments yields the same bytes as one with a null argument, since
    // DecodeMethodCall needs a value here.
    writer.WriteValue(EncodableValue());
  }
  if (!writer.ok()) {
    return {};
  }
  return message;
}

std::optional<MethodCall> StandardMethodCodec::DecodeMethodCall(const uint8_t* message,
                                                                std::size_t size) const {
  if (message == nullptr) return std::nullopt;
  StandardCodecReader reader(message, size);
  std::optional<std::string> method = reader.ReadString();
  if (!method) return std::nullopt;
  std::optional<EncodableValue> arguments = reader.ReadValue();
  if (!arguments || !reader.AtEnd()) return std::nullopt;
  return MethodCall(std::move(*method), std::make_unique<EncodableValue>(std::move(*arguments)));
}

std::vector<uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(
    const EncodableValue* result) const {
  // The leading byte is in place before the writer starts, so it counts towards alignment: a
  // double's type byte lands at 1 and its bits at 8.
  std::vector<uint8_t> envelope{0};
  StandardCodecWriter writer(envelope);
  writer.WriteValue(result != nullptr ? *result : EncodableValue());
  if (!writer.ok()) return {};
  return envelope;
}

std::vector<uint8_t> StandardMethodCodec::EncodeErrorEnvelope(
    const std::string& code, const std::optional<std::string>& message,
    const EncodableValue* details) const {
  std::vector<uint8_t> envelope{1};
  StandardCodecWriter writer(envelope);
  writer.WriteString(code);
  if (message) {
    writer.WriteString(*message);
  } else {
    // Null keeps an absent message distinct from an empty one, which is a string of size 0.
    writer.WriteValue(EncodableValue());
  }
  writer.WriteValue(details != nullptr ? *details : EncodableValue());
  if (!writer.ok()) return {};
  return envelope;
}

}  // namespace flutter
