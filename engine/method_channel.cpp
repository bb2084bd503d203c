#include "engine/method_channel.h"

#include <utility>
#include <vector>

namespace flutter {

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name,
                             const StandardMethodCodec* codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void MethodChannel::InvokeMethod(const std::string& method,
                                 std::unique_ptr<EncodableValue> arguments) const {
  if (messenger_ == nullptr || codec_ == nullptr) {
    return;
  }
  const MethodCall call(method, std::move(arguments));
  const std::vector<uint8_t> message = codec_->EncodeMethodCall(call);
  if (message.empty()) {
    return;
  }
  messenger_->Send(name_, message.data(), message.size());
}

}  // namespace flutter
