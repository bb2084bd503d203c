/*
 * Records each message sent through it as a decoded event, in order, and offers helpers that check
 * the shape of decoded values without failing on a wrong kind.
 */
#include "tests/robustness/decoding_messenger.h"

#include <utility>

void DecodingMessenger::Send(const std::string& channel, const std::uint8_t* message,
                             std::size_t message_size) const {
  ReceivedEvent event;
  event.channel = channel;
  // A message that does not decode is still recorded, with its channel and an empty method, so
  // event counts stay true.
  if (std::optional<standin::DecodedMethodCall> call =
          standin::DecodeMethodCall(message, message_size)) {
    event.decoded = true;
    event.method = std::move(call->method);
    event.arguments = std::move(call->arguments);
  }
  events_.push_back(std::move(event));
}

void DecodingMessenger::SetMessageHandler(const std::string& channel,
                                          flutter::BinaryMessageHandler handler) {
  // An empty handler unregisters the channel, so HasHandler turns false.
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

// The size is checked before either child is read.
bool IsPosition(const standin::DecodedValue& value) {
  return value.kind == standin::ValueKind::kList && value.children.size() == 2 &&
         value.children[0].kind == standin::ValueKind::kFloat64 &&
         value.children[1].kind == standin::ValueKind::kFloat64;
}

// An empty list gives an empty vector, not nothing; a single child of another kind rejects the
// whole list.
std::optional<std::vector<std::string>> StringList(const standin::DecodedValue& value) {
  if (value.kind != standin::ValueKind::kList) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(value.children.size());
  for (const standin::DecodedValue& child : value.children) {
    if (child.kind != standin::ValueKind::kString) return std::nullopt;
    strings.push_back(child.bytes);
  }
  return strings;
}

std::vector<std::string> MethodNames(const std::vector<ReceivedEvent>& events) {
  std::vector<std::string> names;
  for (const ReceivedEvent& event : events) names.push_back(event.decoded ? event.method : "?");
  return names;
}
