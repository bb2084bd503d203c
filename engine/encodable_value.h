// A value of the engine's standard message codec, as the host builds it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;

// The codec's legacy large integer: its hexadecimal ASCII text as sent, kept
// apart from strings so that it is never taken for one.
struct LegacyLargeInteger {
  std::string text;

  friend bool operator==(const LegacyLargeInteger&, const LegacyLargeInteger&) = default;
};

using EncodableList = std::vector<EncodableValue>;
// Entries in the order they are written; the wire format allows any key type
// and repeated keys, so no ordering or uniqueness is imposed here.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// The typed lists come after the others, and the legacy large integer last,
// so the earlier alternatives keep their indices.
using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, EncodableList,
                 EncodableMap, std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                 std::vector<double>, std::vector<float>, LegacyLargeInteger>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;

  EncodableValue() = default;
  // Without this a string literal would bind to bool.
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

  friend bool operator==(const EncodableValue& left, const EncodableValue& right) {
    return static_cast<const EncodableVariant&>(left) ==
           static_cast<const EncodableVariant&>(right);
  }
  friend bool operator!=(const EncodableValue& left, const EncodableValue& right) {
    return !(left == right);
  }
};

}  // namespace flutter
