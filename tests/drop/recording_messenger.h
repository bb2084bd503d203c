// A messenger that keeps every message sent through it, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"

struct SentMessage {
  std::string channel;
  std::vector<std::uint8_t> bytes;
};

class RecordingMessenger final : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const std::uint8_t* message,
            std::size_t message_size) const override {
    messages_.push_back(
        SentMessage{channel, std::vector<std::uint8_t>(message, message + message_size)});
  }

  const std::vector<SentMessage>& messages() const { return messages_; }

 private:
  // Send is const in the messenger interface.
  mutable std::vector<SentMessage> messages_;
};
