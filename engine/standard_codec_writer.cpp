/*
 * Serializes a value by appending to a buffer that belongs to the caller and may already hold
 * bytes. WriteValue picks a branch by the type held, emits the type byte and then the payload, and
 * calls itself for list elements and for map keys and entries. The format's sizes, alignment and
 * byte order are left to the private helpers. ok_ is only ever cleared, so a caller can write
 * everything and test it once at the end.
 */
#include "engine/standard_codec_writer.h"

#include <bit>
#include <limits>
#include <type_traits>

#include "engine/standard_codec_types.h"

namespace flutter {

// False for every type; a static_assert on it fails only where instantiated.
template <typename>
inline constexpr bool kUnhandledType = false;

void StandardCodecWriter::WriteValue(const EncodableValue& value) {
  std::visit(
      [this](const auto& item) {
        using Item = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<Item, std::monostate>) {
          message_.push_back(kNull);
        } else if constexpr (std::is_same_v<Item, bool>) {
          message_.push_back(item ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<Item, int32_t>) {
          message_.push_back(kInt32);
          WriteLittleEndian(static_cast<uint32_t>(item), 4);
        } else if constexpr (std::is_same_v<Item, int64_t>) {
          message_.push_back(kInt64);
          WriteLittleEndian(static_cast<uint64_t>(item), 8);
        } else if constexpr (std::is_same_v<Item, double>) {
          message_.push_back(kFloat64);
          PadTo(8);
          // The bits are copied rather than converted, so negative zero and NaN payloads are kept.
          WriteLittleEndian(std::bit_cast<uint64_t>(item), 8);
        } else if constexpr (std::is_same_v<Item, std::string>) {
          WriteString(item);
        } else if constexpr (std::is_same_v<Item, EncodableList>) {
          message_.push_back(kList);
          WriteSize(item.size());
          for (const EncodableValue& element : item) {
            WriteValue(element);
          }
        } else if constexpr (std::is_same_v<Item, EncodableMap>) {
          message_.push_back(kMap);
          WriteSize(item.size());
          for (const auto& [key, entry] : item) {
            WriteValue(key);
            WriteValue(entry);
          }
        } else if constexpr (std::is_same_v<Item, std::vector<uint8_t>>) {
          message_.push_back(kUint8List);
          WriteSize(item.size());
          message_.insert(message_.end(), item.begin(), item.end());
        } else if constexpr (std::is_same_v<Item, std::vector<int32_t>>) {
          message_.push_back(kInt32List);
          WriteSize(item.size());
          // Padding must follow the size, whose own length shifts the position. In an empty buffer
          // the type byte and a one-byte size take 2 bytes, so two zeros are added and the first
          // element starts at 4.
          PadTo(4);
          for (const int32_t element : item) WriteLittleEndian(static_cast<uint32_t>(element), 4);
        } else if constexpr (std::is_same_v<Item, std::vector<int64_t>>) {
          message_.push_back(kInt64List);
          WriteSize(item.size());
          PadTo(8);
          for (const int64_t element : item) WriteLittleEndian(static_cast<uint64_t>(element), 8);
        } else if constexpr (std::is_same_v<Item, std::vector<double>>) {
          message_.push_back(kFloat64List);
          WriteSize(item.size());
          PadTo(8);
          for (const double element : item) WriteLittleEndian(std::bit_cast<uint64_t>(element), 8);
        } else if constexpr (std::is_same_v<Item, std::vector<float>>) {
          message_.push_back(kFloat32List);
          WriteSize(item.size());
          PadTo(4);
          for (const float element : item) WriteLittleEndian(std::bit_cast<uint32_t>(element), 4);
        } else if constexpr (std::is_same_v<Item, LegacyLargeInteger>) {
          message_.push_back(kLargeInt);
          WriteSize(item.text.size());
          message_.insert(message_.end(), item.text.begin(), item.text.end());
        } else {
          // A new alternative in EncodableVariant without a branch above stops the build here.
          static_assert(kUnhandledType<Item>, "every kind of value is written");
        }
      },
      static_cast<const EncodableVariant&>(value));
}

void StandardCodecWriter::WriteString(std::string_view text) {
  message_.push_back(kString);
  WriteSize(text.size());
  message_.insert(message_.end(), text.begin(), text.end());
}

void StandardCodecWriter::WriteSize(std::size_t size) {
  // 254 and 255 are markers, so 253 is the largest size held in a single byte; a size of 254 is
  // written as 254, 254, 0.
  if (size < 254) {
    message_.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    message_.push_back(254);
    WriteLittleEndian(size, 2);
  } else {
    if (size > std::numeric_limits<uint32_t>::max()) {
      // Writing carries on with only the low 32 bits of the size, so this flag is the one sign
      // that the bytes no longer describe the value.
      ok_ = false;
    }
    message_.push_back(255);
    WriteLittleEndian(size, 4);
  }
}

void StandardCodecWriter::WriteLittleEndian(uint64_t bits, int byte_count) {
  for (int index = 0; index < byte_count; ++index) {
    // The cast keeps the lowest eight bits of each shifted value, so 0x0102 in two bytes becomes
    // 02, 01.
    message_.push_back(static_cast<uint8_t>(bits >> (8 * index)));
  }
}

void StandardCodecWriter::PadTo(std::size_t alignment) {
  // Bytes present before this writer was created count as well. At size 9 with alignment 8 the
  // misalignment is 1, so seven zeros bring the buffer to 16.
  const std::size_t misalignment = message_.size() % alignment;
  if (misalignment != 0) {
    message_.insert(message_.end(), alignment - misalignment, 0);
  }
}

}  // namespace flutter
