#include "engine/standard_method_codec.h"

#include "engine/standard_codec_writer.h"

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
    writer.WriteValue(EncodableValue());
  }
  if (!writer.ok()) {
    return {};
  }
  return message;
}

}  // namespace flutter
