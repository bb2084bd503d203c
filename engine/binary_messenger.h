// Sends raw channel messages to the application running in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace flutter {

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // Fire and forget: no reply is requested; the bytes may be freed on return.
  virtual void Send(const std::string& channel, const uint8_t* message,
                    size_t message_size) const = 0;
};

}  // namespace flutter
