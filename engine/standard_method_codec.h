// Encoder of the engine's standard method codec for calls sent without a reply.
#pragma once

#include <cstdint>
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

  StandardMethodCodec(const StandardMethodCodec&) = delete;
  StandardMethodCodec& operator=(const StandardMethodCodec&) = delete;

 private:
  StandardMethodCodec() = default;
};

}  // namespace flutter
