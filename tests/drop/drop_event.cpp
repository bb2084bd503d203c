#include "tests/drop/drop_event.h"

#include <cstring>
#include <iomanip>

namespace {

// Reads values of the standard codec; offsets count from the message start,
// which is what alignment is measured against.
class CodecReader {
 public:
  explicit CodecReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  bool AtEnd() const { return at_ == bytes_.size(); }

  std::optional<std::uint8_t> Byte() {
    if (at_ >= bytes_.size()) return std::nullopt;
    return bytes_[at_++];
  }

  std::optional<std::uint32_t> Size() {
    const auto first = Byte();
    if (!first) return std::nullopt;
    if (*first < 254) return *first;
    const std::size_t width = *first == 254 ? 2 : 4;
    if (bytes_.size() - at_ < width) return std::nullopt;
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < width; ++i) size |= std::uint32_t{bytes_[at_ + i]} << (8 * i);
    at_ += width;
    return size;
  }

  // After the type byte 7.
  std::optional<std::string> StringPayload() {
    const auto size = Size();
    if (!size || bytes_.size() - at_ < *size) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), *size);
    at_ += *size;
    return text;
  }

  // After the type byte 6.
  std::optional<double> DoublePayload() {
    while (at_ % 8 != 0) {
      if (!Byte()) return std::nullopt;
    }
    if (bytes_.size() - at_ < 8) return std::nullopt;
    double value;
    std::memcpy(&value, bytes_.data() + at_, 8);
    at_ += 8;
    return value;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

constexpr std::uint8_t kNull = 0;
constexpr std::uint8_t kFloat64 = 6;
constexpr std::uint8_t kString = 7;
constexpr std::uint8_t kList = 12;

}  // namespace

std::optional<DropEvent> DecodeDropEvent(const std::vector<std::uint8_t>& bytes) {
  CodecReader reader(bytes);
  DropEvent event;
  if (reader.Byte() != kString) return std::nullopt;
  auto method = reader.StringPayload();
  if (!method) return std::nullopt;
  event.method = *method;

  const auto type = reader.Byte();
  if (type == kNull) {
    event.argument = DropEvent::Argument::kNull;
  } else if (type == kList) {
    const auto count = reader.Size();
    if (!count) return std::nullopt;
    event.argument = DropEvent::Argument::kStrings;
    for (std::uint32_t i = 0; i < *count; ++i) {
      const auto element = reader.Byte();
      if (element == kFloat64 && event.strings.empty()) {
        const auto value = reader.DoublePayload();
        if (!value) return std::nullopt;
        event.argument = DropEvent::Argument::kDoubles;
        event.doubles.push_back(*value);
      } else if (element == kString && event.doubles.empty()) {
        auto text = reader.StringPayload();
        if (!text) return std::nullopt;
        event.strings.push_back(std::move(*text));
      } else {
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  return event;
}

DropEvent Entered(double x, double y) {
  return DropEvent{"entered", DropEvent::Argument::kDoubles, {x, y}, {}};
}

DropEvent Updated(double x, double y) {
  return DropEvent{"updated", DropEvent::Argument::kDoubles, {x, y}, {}};
}

DropEvent Exited() { return DropEvent{"exited", DropEvent::Argument::kNull, {}, {}}; }

DropEvent PerformOperation(std::vector<std::string> items) {
  return DropEvent{"performOperation", DropEvent::Argument::kStrings, {}, std::move(items)};
}

void PrintTo(const DropEvent& event, std::ostream* out) {
  *out << event.method;
  switch (event.argument) {
    case DropEvent::Argument::kNull:
      *out << "(null)";
      break;
    case DropEvent::Argument::kDoubles:
      *out << "(";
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
