#include "engine/engine_messenger.h"

#include <exception>
#include <utility>

namespace flutter {

void EngineMessenger::Send(const std::string& channel, const uint8_t* message,
                           size_t message_size) const {
  FlutterDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
}

void EngineMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (!handler) {
    // The engine lets go of the record before it is freed.
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  auto record = std::make_unique<HandlerRecord>(HandlerRecord{messenger_, std::move(handler)});
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), &EngineMessenger::OnMessage,
                                     record.get());
  // A record it replaces is no longer reachable from the engine.
  handlers_[channel] = std::move(record);
}

void EngineMessenger::OnMessage(FlutterDesktopMessengerRef messenger,
                                const FlutterDesktopMessage* message, void* user_data) noexcept {
  const auto* record = static_cast<const HandlerRecord*>(user_data);
  if (message == nullptr || record == nullptr) return;
  const FlutterDesktopMessageResponseHandle* response = message->response_handle;
  std::shared_ptr<bool> answered;
  try {
    answered = std::make_shared<bool>(false);
    const BinaryReply reply = [messenger, response, answered](const uint8_t* data, size_t size) {
      if (*answered) return;
      *answered = true;
      FlutterDesktopMessengerSendResponse(messenger, response, data, size);
    };
    record->handler(message->message, message->message_size, reply);
  } catch (const std::exception&) {
    // Out of memory: whatever the handler did not answer is answered below.
  }
  // Unanswered and no copy of the reply kept for later: no answer can come.
  const bool pending = answered != nullptr && (*answered || answered.use_count() > 1);
  if (!pending) {
    FlutterDesktopMessengerSendResponse(messenger, response, nullptr, 0);
  }
}

}  // namespace flutter
