// The engine's standard method codec: calls in both directions and the reply
// envelopes that answer the application's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "engine/method_call.h"

namespace flutter {

class StandardMethodCodec {
 public:
  static const StandardMethodCodec& GetInstance();

  // The method name as a string value followed by the argument value. Empty
  // only when a size does not fit the format's 32-bit size field.
  std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) const;

  // A call as the application sends it: a string value, the method's name,
  // then exactly one value, its argument, and nothing after it.
  std::optional<MethodCall> DecodeMethodCall(const uint8_t* message, std::size_t size) const;

  // The byte 0, then the result (null when there is none).
  std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue* result) const;
  // The byte 1, then the code, the message (null when there is none) and the
  // details (null when there are none).
  std::vector<uint8_t> EncodeErrorEnvelope(const std::string& code,
                                           const std::optional<std::string>& message,
                                           const EncodableValue* details) const;

  StandardMethodCodec(const StandardMethodCodec&) = delete;
  StandardMethodCodec& operator=(const StandardMethodCodec&) = delete;

 private:
  StandardMethodCodec() = default;
};

}  // namespace flutter
