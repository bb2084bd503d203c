// A messenger that reads every message as the application would: decoded
// with the stand-in engine's decoder of the standard method codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "standin/codec/standard_codec_decoder.h"

struct ReceivedEvent {
  std::string channel;
  // False when the bytes are not exactly one method call.
  bool decoded = false;
  std::string method;
  standin::DecodedValue arguments;
};

class DecodingMessenger final : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const std::uint8_t* message,
            std::size_t message_size) const override;

  // Kept, so a test can see which channels have one.
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override;

  const std::vector<ReceivedEvent>& events() const { return events_; }
  bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }
  // Keeps the list's storage, so a long run does not reallocate it.
  void Clear() { events_.clear(); }

 private:
  // Send is const in the messenger interface.
  mutable std::vector<ReceivedEvent> events_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
};

// A general list of exactly two float64 values: a drag position.
bool IsPosition(const standin::DecodedValue& value);

// The strings of a general list of string values; nothing for any other value.
std::optional<std::vector<std::string>> StringList(const standin::DecodedValue& value);

// The method names in order, for readable failures.
std::vector<std::string> MethodNames(const std::vector<ReceivedEvent>& events);
