// The engine's messenger seen as a BinaryMessenger.
#pragma once

#include "engine/binary_messenger.h"
#include "engine/flutter_desktop_api.h"

namespace flutter {

class EngineMessenger : public BinaryMessenger {
 public:
  explicit EngineMessenger(FlutterDesktopMessengerRef messenger) : messenger_(messenger) {}

  // The engine's result is not used: nothing waits for delivery.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size) const override;

 private:
  FlutterDesktopMessengerRef messenger_;
};

}  // namespace flutter
