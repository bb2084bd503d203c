#include "tests/drop/drop_event.h"

#include <iomanip>
#include <utility>

#include "drop/drop_channel.h"
#include "standin/codec/standard_codec_decoder.h"

std::optional<DropEvent> DecodeDropEvent(const std::vector<std::uint8_t>& bytes) {
  std::optional<standin::DecodedMethodCall> call =
      standin::DecodeMethodCall(bytes.data(), bytes.size());
  if (!call) return std::nullopt;
  DropEvent event;
  event.method = std::move(call->method);

  const standin::DecodedValue& arguments = call->arguments;
  if (arguments.kind == standin::ValueKind::kNull) {
    event.argument = DropEvent::Argument::kNull;
  } else if (arguments.kind == standin::ValueKind::kList) {
    event.argument = DropEvent::Argument::kStrings;
    for (const standin::DecodedValue& element : arguments.children) {
      // The first element settles the list's type, and a later one of the other type is refused:
      // in [1.0, "a"] the string finds doubles already filled, so the whole message gives nullopt.
      if (element.kind == standin::ValueKind::kFloat64 && event.strings.empty()) {
        event.argument = DropEvent::Argument::kDoubles;
        event.doubles.push_back(element.real);
      } else if (element.kind == standin::ValueKind::kString && event.doubles.empty()) {
        event.strings.push_back(element.bytes);
      } else {
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  return event;
}

DropEvent Entered(double x, double y) {
  return DropEvent{kDragEnteredMethod, DropEvent::Argument::kDoubles, {x, y}, {}};
}

DropEvent Updated(double x, double y) {
  return DropEvent{kDragUpdatedMethod, DropEvent::Argument::kDoubles, {x, y}, {}};
}

DropEvent Exited() { return DropEvent{kDragExitedMethod, DropEvent::Argument::kNull, {}, {}}; }

DropEvent PerformOperation(std::vector<std::string> items) {
  return DropEvent{kPerformOperationMethod, DropEvent::Argument::kStrings, {}, std::move(items)};
}

void PrintTo(const DropEvent& event, std::ostream* out) {
  *out << event.method;
  switch (event.argument) {
    case DropEvent::Argument::kNull:
      *out << "(null)";
      break;
    case DropEvent::Argument::kDoubles:
      *out << "(";
      // Seventeen significant digits tell any two different doubles apart, so values that compare
      // unequal never print alike; 0.1 shows as 0.10000000000000001.
      for (std::size_t i = 0; i < event.doubles.size(); ++i) {
        *out << (i ? ", " : "") << std::setprecision(17) << event.doubles[i];
      }
      *out << ")";
      break;
    case DropEvent::Argument::kStrings:
      *out << "[";
      for (std::size_t i = 0; i < event.strings.size(); ++i) {
        *out << (i ? ", " : "") << '"' << event.strings[i] << '"';
      }
      *out << "]";
      break;
  }
}
