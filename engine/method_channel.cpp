/*
 * Carries method calls over a messenger as codec bytes: outgoing calls are encoded and sent,
 * incoming ones are decoded in a lambda the messenger holds, then passed on with a result that
 * wraps the reply.
 */
#include "engine/method_channel.h"

#include <optional>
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
  // An empty encoding is dropped silently; the caller isn't told.
  if (message.empty()) {
    return;
  }
  messenger_->Send(name_, message.data(), message.size());
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (messenger_ == nullptr || codec_ == nullptr) {
    return;
  }
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  // A local copy lets the lambda capture the codec and not this, so it doesn't depend on the
  // channel object's lifetime, only on the codec's.
  const StandardMethodCodec* codec = codec_;
  messenger_->SetMessageHandler(
      name_, [handler = std::move(handler), codec](const uint8_t* message, size_t message_size,
                                                   const BinaryReply& reply) {
        auto result = std::make_unique<MethodResult>(reply, codec);
        std::optional<MethodCall> call = codec->DecodeMethodCall(message, message_size);
        if (!call) {
          result->Error(kMalformedCallError, "The message is not a method call.");
          return;
        }
        // The call dies with this lambda, so a handler answering later keeps the result but copies
        // the arguments it needs.
        handler(*call, std::move(result));
      });
}

}  // namespace flutter
