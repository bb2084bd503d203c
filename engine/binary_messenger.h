// Exchanges raw channel messages with the application running in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Answers one message from the application; zero bytes mean "not
// implemented". Only the first call answers: the engine takes exactly one
// answer per message, on the user-interface thread.
using BinaryReply = std::function<void(const uint8_t* reply, size_t reply_size)>;

// Called on the user-interface thread for each message on the channel. The
// bytes are valid only during the call; the reply must be called exactly
// once, during the call or later, but before the handler is removed.
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t message_size, const BinaryReply& reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // Fire and forget: no reply is requested; the bytes may be freed on return.
  virtual void Send(const std::string& channel, const uint8_t* message,
                    size_t message_size) const = 0;
  // Sets the channel's one handler, replacing any other; an empty handler
  // removes it. Every handler set is removed before the engine shuts down.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace flutter
