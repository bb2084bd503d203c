// The engine's messenger seen as a BinaryMessenger.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/flutter_desktop_api.h"

namespace flutter {

class EngineMessenger : public BinaryMessenger {
 public:
  explicit EngineMessenger(FlutterDesktopMessengerRef messenger) : messenger_(messenger) {}

  // The engine's result is not used: nothing waits for delivery.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size) const override;

  // The engine calls the handler through a record owned here, which stays
  // in place until the handler is removed.
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

 private:
  struct HandlerRecord {
    FlutterDesktopMessengerRef messenger;
    BinaryMessageHandler handler;
  };

  static void OnMessage(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                        void* user_data) noexcept;

  FlutterDesktopMessengerRef messenger_;
  std::map<std::string, std::unique_ptr<HandlerRecord>> handlers_;
};

}  // namespace flutter
