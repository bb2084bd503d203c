// Compares a value the host encoded with what the stand-in's decoder read
// back: same kinds, same contents, float64 bit for bit.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/encodable_value.h"
#include "standin/codec/standard_codec_decoder.h"

namespace velunor_test {

// Picks the branch for the type held in expected, and checks the kind before the contents. An
// int32 5 thus does not match an int64 5. Lists and maps recurse into their children. The chain
// has no final else, so a new alternative in the variant needs a branch of its own.
inline bool DecodedMatches(const flutter::EncodableValue& expected,
                           const standin::DecodedValue& decoded) {
  using standin::ValueKind;
  return std::visit(
      [&decoded](const auto& item) -> bool {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, std::monostate>) {
          return decoded.kind == ValueKind::kNull;
        } else if constexpr (std::is_same_v<Item, bool>) {
          // A bool has no separate payload: its value is the kind itself.
          return decoded.kind == (item ? ValueKind::kTrue : ValueKind::kFalse);
        } else if constexpr (std::is_same_v<Item, int32_t>) {
          return decoded.kind == ValueKind::kInt32 && decoded.integer == item;
        } else if constexpr (std::is_same_v<Item, int64_t>) {
          return decoded.kind == ValueKind::kInt64 && decoded.integer == item;
        } else if constexpr (std::is_same_v<Item, double>) {
          // Comparing bits tells 0.0 from -0.0, which == treats as equal, and lets a NaN match an
          // identical NaN, which == never does.
          return decoded.kind == ValueKind::kFloat64 &&
                 std::bit_cast<uint64_t>(decoded.real) == std::bit_cast<uint64_t>(item);
        } else if constexpr (std::is_same_v<Item, std::string>) {
          return decoded.kind == ValueKind::kString && decoded.bytes == item;
        } else if constexpr (std::is_same_v<Item, flutter::EncodableList>) {
          // Equal sizes are settled first, so the loop can index both lists with the same number.
          if (decoded.kind != ValueKind::kList || decoded.children.size() != item.size()) {
            return false;
          }
          for (std::size_t index = 0; index < item.size(); ++index) {
            if (!DecodedMatches(item[index], decoded.children[index])) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<Item, std::vector<uint8_t>>) {
          // The decoder keeps raw bytes in a string, so the vector is copied into one of the same
          // length; zero bytes are kept.
          return decoded.kind == ValueKind::kUint8List &&
                 decoded.bytes == std::string(item.begin(), item.end());
        } else if constexpr (std::is_same_v<Item, std::vector<int32_t>>) {
          // Decoded integers are held as int64 for both list widths, so the expected values are
          // widened first. Only the kind tells the two lists apart.
          return decoded.kind == ValueKind::kInt32List &&
                 decoded.integers == std::vector<int64_t>(item.begin(), item.end());
        } else if constexpr (std::is_same_v<Item, std::vector<int64_t>>) {
          return decoded.kind == ValueKind::kInt64List && decoded.integers == item;
        } else if constexpr (std::is_same_v<Item, std::vector<double>> ||
                             std::is_same_v<Item, std::vector<float>>) {
          // Both float widths share this branch because the decoded numbers are doubles either
          // way; the kind keeps them apart.
          const ValueKind kind = std::is_same_v<Item, std::vector<double>>
                                     ? ValueKind::kFloat64List
                                     : ValueKind::kFloat32List;
          if (decoded.kind != kind || decoded.reals.size() != item.size()) return false;
          for (std::size_t index = 0; index < item.size(); ++index) {
            // Widening a float to double is exact, so the bit comparison still holds for float32
            // items.
            if (std::bit_cast<uint64_t>(decoded.reals[index]) !=
                std::bit_cast<uint64_t>(static_cast<double>(item[index]))) {
              return false;
            }
          }
          return true;
        } else if constexpr (std::is_same_v<Item, flutter::LegacyLargeInteger>) {
          return decoded.kind == ValueKind::kLargeInt && decoded.bytes == item.text;
        } else if constexpr (std::is_same_v<Item, flutter::EncodableMap>) {
          // A decoded map is a flat list of key, value, key, value. Two entries need four
          // children, and entry 1 sits at children[2] and children[3]. Entries are compared by
          // position, so the same pairs in another order do not match.
          if (decoded.kind != ValueKind::kMap || decoded.children.size() != 2 * item.size()) {
            return false;
          }
          for (std::size_t index = 0; index < item.size(); ++index) {
            if (!DecodedMatches(item[index].first, decoded.children[2 * index]) ||
                !DecodedMatches(item[index].second, decoded.children[2 * index + 1])) {
              return false;
            }
          }
          return true;
        }
      },
      static_cast<const flutter::EncodableVariant&>(expected));
}

}  // namespace velunor_test
