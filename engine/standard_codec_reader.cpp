/*
 * Decodes a byte message into values by moving one shared cursor, offset_, forward over bytes the
 * reader does not own. A type byte selects how each value is decoded, and lists and maps recurse
 * through ReadValueAt with a growing depth. The helpers check the remaining bytes before they
 * advance, and a failure travels up as an empty optional. The cursor is not put back after a
 * failure, so a failed read cannot simply be retried as another kind.
 */
#include "engine/standard_codec_reader.h"

#include <bit>
#include <utility>
#include <vector>

#include "engine/standard_codec_types.h"

namespace flutter {

std::optional<EncodableValue> StandardCodecReader::ReadValue() { return ReadValueAt(0); }

std::optional<std::string> StandardCodecReader::ReadString() {
  uint8_t type = 0;
  std::size_t length = 0;
  // The tests run left to right and each consumes what it read, so the type byte is gone even when
  // it is not kString.
  if (!ReadByte(type) || type != kString || !ReadSize(length) || !Has(length)) {
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(data_ + offset_), length);
  offset_ += length;
  return text;
}

std::optional<EncodableValue> StandardCodecReader::ReadValueAt(int depth) {
  // The outermost value has depth 0, so a value at depth 256 is still read and one at 257 is
  // refused.
  if (depth > kMaxNestingDepth) return std::nullopt;
  uint8_t type = 0;
  if (!ReadByte(type)) return std::nullopt;
  uint64_t bits = 0;
  std::size_t count = 0;
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      if (!ReadLittleEndian(4, bits)) return std::nullopt;
      return EncodableValue(static_cast<int32_t>(static_cast<uint32_t>(bits)));
    case kInt64:
      if (!ReadLittleEndian(8, bits)) return std::nullopt;
      return EncodableValue(static_cast<int64_t>(bits));
    case kFloat64:
      // The padding sits between the type byte and the number. With the type byte at offset 0 the
      // cursor is at 1, seven bytes are skipped and the number starts at 8.
      if (!SkipPadding(8) || !ReadLittleEndian(8, bits)) return std::nullopt;
      return EncodableValue(std::bit_cast<double>(bits));
    case kString: {
      // ReadString tests the type byte itself, so the cursor steps back over the one just
      // consumed.
      --offset_;
      std::optional<std::string> text = ReadString();
      if (!text) return std::nullopt;
      return EncodableValue(std::move(*text));
    }
    case kLargeInt: {
      // Read as it came, whatever its text: what to make of it is the
      // receiver's to decide.
      if (!ReadSize(count) || !Has(count)) return std::nullopt;
      std::string text(reinterpret_cast<const char*>(data_ + offset_), count);
      offset_ += count;
      return EncodableValue(LegacyLargeInteger{std::move(text)});
    }
    case kUint8List: {
      if (!ReadSize(count) || !Has(count)) return std::nullopt;
      std::vector<uint8_t> bytes(data_ + offset_, data_ + offset_ + count);
      offset_ += count;
      return EncodableValue(std::move(bytes));
    }
    case kInt32List:
    case kFloat32List: {
      // Dividing the remaining bytes, rather than multiplying count, keeps a huge count from
      // overflowing the test. Once it passes, the reads in the loop cannot run short, which is why
      // their results are not tested.
      if (!ReadSize(count) || !SkipPadding(4) || !Has(count) || (size_ - offset_) / 4 < count) {
        return std::nullopt;
      }
      std::vector<int32_t> integers;
      std::vector<float> reals;
      for (std::size_t index = 0; index < count; ++index) {
        ReadLittleEndian(4, bits);
        const auto word = static_cast<uint32_t>(bits);
        if (type == kInt32List) {
          integers.push_back(static_cast<int32_t>(word));
        } else {
          reals.push_back(std::bit_cast<float>(word));
        }
      }
      return type == kInt32List ? EncodableValue(std::move(integers))
                                : EncodableValue(std::move(reals));
    }
    case kInt64List:
    case kFloat64List: {
      // Padding is required even when count is 0, matching the writer, which pads empty lists too.
      if (!ReadSize(count) || !SkipPadding(8) || (size_ - offset_) / 8 < count) {
        return std::nullopt;
      }
      std::vector<int64_t> integers;
      std::vector<double> reals;
      for (std::size_t index = 0; index < count; ++index) {
        ReadLittleEndian(8, bits);
        if (type == kInt64List) {
          integers.push_back(static_cast<int64_t>(bits));
        } else {
          reals.push_back(std::bit_cast<double>(bits));
        }
      }
      return type == kInt64List ? EncodableValue(std::move(integers))
                                : EncodableValue(std::move(reals));
    }
    case kList: {
      // Every element takes at least one byte, which bounds the reservation.
      if (!ReadSize(count) || !Has(count)) return std::nullopt;
      EncodableList list;
      list.reserve(count);
      for (std::size_t index = 0; index < count; ++index) {
        std::optional<EncodableValue> element = ReadValueAt(depth + 1);
        if (!element) return std::nullopt;
        list.push_back(std::move(*element));
      }
      return EncodableValue(std::move(list));
    }
    case kMap: {
      // An entry takes at least two bytes, one for its key and one for its value, so 7 remaining
      // bytes allow at most 3 entries. This bounds the reservation below.
      if (!ReadSize(count) || (size_ - offset_) / 2 < count) return std::nullopt;
      EncodableMap map;
      map.reserve(count);
      for (std::size_t index = 0; index < count; ++index) {
        std::optional<EncodableValue> key = ReadValueAt(depth + 1);
        if (!key) return std::nullopt;
        std::optional<EncodableValue> entry = ReadValueAt(depth + 1);
        if (!entry) return std::nullopt;
        // Keys are not compared, so repeated ones are appended in the order they arrive.
        map.emplace_back(std::move(*key), std::move(*entry));
      }
      return EncodableValue(std::move(map));
    }
    default:
      return std::nullopt;
  }
}

bool StandardCodecReader::ReadByte(uint8_t& byte) {
  if (!Has(1)) return false;
  byte = data_[offset_++];
  return true;
}

bool StandardCodecReader::ReadSize(std::size_t& size) {
  uint8_t first = 0;
  if (!ReadByte(first)) return false;
  uint64_t bits = first;
  // A first byte up to 253 is the size itself; 254 and 255 announce a size in the next two or four
  // bytes. The bytes 254, 44, 1 give 44 + 256 = 300.
  if (first == 254) {
    if (!ReadLittleEndian(2, bits)) return false;
  } else if (first == 255) {
    if (!ReadLittleEndian(4, bits)) return false;
  }
  size = static_cast<std::size_t>(bits);
  return true;
}

bool StandardCodecReader::ReadLittleEndian(int byte_count, uint64_t& bits) {
  if (!Has(static_cast<std::size_t>(byte_count))) return false;
  bits = 0;
  for (int index = 0; index < byte_count; ++index) {
    // The byte is widened before the shift, because shifting a 32-bit int by 32 or more is
    // undefined and eight-byte values need shifts up to 56.
    bits |= static_cast<uint64_t>(data_[offset_ + index]) << (8 * index);
  }
  offset_ += static_cast<std::size_t>(byte_count);
  return true;
}

bool StandardCodecReader::SkipPadding(std::size_t alignment) {
  const std::size_t misalignment = offset_ % alignment;
  if (misalignment == 0) return true;
  const std::size_t padding = alignment - misalignment;
  if (!Has(padding)) return false;
  offset_ += padding;
  return true;
}

}  // namespace flutter
