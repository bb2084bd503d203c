// A named channel that sends method calls to the application.
#pragma once

#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/standard_method_codec.h"

namespace flutter {

class MethodChannel {
 public:
  // Neither the messenger nor the codec is owned; both must outlive the channel.
  MethodChannel(BinaryMessenger* messenger, std::string name, const StandardMethodCodec* codec);

  // Sends without a reply handler; a null argument is sent as the codec's null.
  void InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace flutter
