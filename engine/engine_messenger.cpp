#include "engine/engine_messenger.h"

namespace flutter {

void EngineMessenger::Send(const std::string& channel, const uint8_t* message,
                           size_t message_size) const {
  FlutterDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
}

}  // namespace flutter
