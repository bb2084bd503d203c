// A messenger that keeps every message sent through it, and plays the
// application's part for the handlers set on it, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  const std::vector<SentMessage>& messages() const { return messages_; }
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

  // Calls the channel's handler as the engine would. The answers it gave
  // during the call (more than one is a fault the test sees); nothing when no
  // handler is set. Answers given later are added to answers().
  std::optional<std::vector<std::vector<std::uint8_t>>> Deliver(
      const std::string& channel, const std::vector<std::uint8_t>& message) {
    const auto found = handlers_.find(channel);
    if (found == handlers_.end()) return std::nullopt;
    const std::size_t before = answers_.size();
    std::vector<std::vector<std::uint8_t>>* answers = &answers_;
    found->second(message.data(), message.size(),
                  [answers](const std::uint8_t* data, std::size_t size) {
                    answers->emplace_back(data, data + size);
                  });
    return std::vector<std::vector<std::uint8_t>>(answers_.begin() + before, answers_.end());
  }

  // Every answer to a delivered message, in order.
  const std::vector<std::vector<std::uint8_t>>& answers() const { return answers_; }

 private:
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  std::vector<std::vector<std::uint8_t>> answers_;
  // Send is const in the messenger interface.
  mutable std::vector<SentMessage> messages_;
};
