/*
 * Turns message bytes into a tree of DecodedValue. Each entry point puts one reader over the whole
 * buffer, reads its values front to back and accepts the message only if the reader ends exactly
 * at the last byte. A failed read returns false through every level, and the entry point then
 * drops the partial result and returns nullopt. Because one reader serves the whole message,
 * padding depends on everything read before it, including an envelope byte or a method name.
 */
#include "standin/codec/standard_codec_decoder.h"

#include <bit>
#include <cstring>

namespace standin {
namespace {

// Borrows the buffer, which must outlive the reader. position_ never passes size_, so the
// subtraction in Remaining() cannot wrap; code that advances position_ must check Remaining()
// first.
class MessageReader {
 public:
  MessageReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool at_end() const { return position_ == size_; }

  bool ReadEnvelopeByte(uint8_t& byte) { return ReadByte(byte); }

  // Expects a fresh value, since children are appended without clearing. The outermost value has
  // depth 0 and depth 256 is still accepted. After a failure the value may be partly filled.
  bool ReadValue(DecodedValue& value, int depth) {
    if (depth > kMaxNestingDepth) {
      return false;
    }
    uint8_t type = 0;
    // The range check comes before the cast, so type bytes from 15 up never become a ValueKind. It
    // relies on kFloat32List having the highest number.
    if (!ReadByte(type) || type > static_cast<uint8_t>(ValueKind::kFloat32List)) {
      return false;
    }
    value.kind = static_cast<ValueKind>(type);
    switch (value.kind) {
      case ValueKind::kNull:
      case ValueKind::kTrue:
      case ValueKind::kFalse:
        return true;
      case ValueKind::kInt32: {
        uint64_t bits = 0;
        if (!ReadLittleEndian(4, bits)) return false;
        // Narrowing to 32 bits first restores the sign: FF FF FF FF becomes -1, not 4294967295.
        value.integer = static_cast<int32_t>(static_cast<uint32_t>(bits));
        return true;
      }
      case ValueKind::kInt64: {
        uint64_t bits = 0;
        if (!ReadLittleEndian(8, bits)) return false;
        value.integer = static_cast<int64_t>(bits);
        return true;
      }
      case ValueKind::kFloat64: {
        uint64_t bits = 0;
        // With the type byte at offset 0, the position is 1, so 7 padding bytes are skipped and
        // the number is read from offsets 8 to 15. Padding content is not checked. A kInt64 has no
        // such padding.
        if (!Align(8) || !ReadLittleEndian(8, bits)) return false;
        value.real = std::bit_cast<double>(bits);
        return true;
      }
      case ValueKind::kLargeInt:
      case ValueKind::kString:
      case ValueKind::kUint8List: {
        std::size_t length = 0;
        if (!ReadSize(length) || length > Remaining()) return false;
        value.bytes.assign(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length;
        return true;
      }
      case ValueKind::kInt32List:
        return ReadIntegers(value, 4);
      case ValueKind::kInt64List:
        return ReadIntegers(value, 8);
      case ValueKind::kFloat64List:
        return ReadReals(value, 8);
      case ValueKind::kFloat32List:
        return ReadReals(value, 4);
      case ValueKind::kList:
      case ValueKind::kMap: {
        std::size_t count = 0;
        if (!ReadSize(count)) return false;
        // A map's count is in pairs, so 3 entries mean 6 children. Dividing the remaining bytes by
        // per_entry also keeps the later multiplication from overflowing.
        const std::size_t per_entry = value.kind == ValueKind::kMap ? 2 : 1;
        // Every value takes at least its type byte, which bounds the count
        // before anything is allocated.
        if (count > Remaining() / per_entry) return false;
        // Grown as values arrive, so a false count costs no big allocation.
        const std::size_t total = count * per_entry;
        value.children.reserve(total < 1024 ? total : 1024);
        for (std::size_t index = 0; index < total; ++index) {
          // The reference stays valid during the recursion, which grows the child's own vector and
          // not this one.
          DecodedValue& child = value.children.emplace_back();
          if (!ReadValue(child, depth + 1)) return false;
        }
        return true;
      }
    }
    return false;
  }

 private:
  std::size_t Remaining() const { return size_ - position_; }

  bool ReadByte(uint8_t& byte) {
    if (Remaining() < 1) return false;
    byte = data_[position_++];
    return true;
  }

  // Takes all the bytes or none: on failure neither bits nor the position changes. The bytes 2C 01
  // give 0x2C + 0x01 * 256 = 300. Each byte is widened before the shift because shifts reach 56
  // bits.
  bool ReadLittleEndian(int byte_count, uint64_t& bits) {
    if (Remaining() < static_cast<std::size_t>(byte_count)) return false;
    bits = 0;
    for (int index = 0; index < byte_count; ++index) {
      bits |= static_cast<uint64_t>(data_[position_ + index]) << (8 * index);
    }
    position_ += static_cast<std::size_t>(byte_count);
    return true;
  }

  // A first byte below 254 is the size itself; 254 announces two more bytes and 255 four more. FE
  // 2C 01 is therefore 300. A small size in a longer form is accepted too.
  bool ReadSize(std::size_t& size) {
    uint8_t first = 0;
    if (!ReadByte(first)) return false;
    uint64_t bits = first;
    if (first == 254) {
      if (!ReadLittleEndian(2, bits)) return false;
    } else if (first == 255) {
      if (!ReadLittleEndian(4, bits)) return false;
    }
    size = static_cast<std::size_t>(bits);
    return true;
  }

  // Moves to the next multiple of the alignment: from position 13 with alignment 8, the remainder
  // is 5, so 3 bytes are skipped to reach 16.
  bool Align(std::size_t alignment) {
    const std::size_t misalignment = position_ % alignment;
    if (misalignment == 0) return true;
    const std::size_t padding = alignment - misalignment;
    if (Remaining() < padding) return false;
    position_ += padding;
    return true;
  }

  // The order is size, padding, items, and the padding is required even for an empty list. The
  // count is checked by division, so a huge count cannot overflow, and before resize, so it cannot
  // force a large allocation.
  bool ReadIntegers(DecodedValue& value, int width) {
    std::size_t count = 0;
    if (!ReadSize(count) || !Align(static_cast<std::size_t>(width))) return false;
    if (count > Remaining() / static_cast<std::size_t>(width)) return false;
    value.integers.resize(count);
    for (int64_t& item : value.integers) {
      uint64_t bits = 0;
      // The result can be ignored because the count check already proved that every item fits.
      ReadLittleEndian(width, bits);
      item = width == 4 ? static_cast<int32_t>(static_cast<uint32_t>(bits))
                        : static_cast<int64_t>(bits);
    }
    return true;
  }

  bool ReadReals(DecodedValue& value, int width) {
    std::size_t count = 0;
    if (!ReadSize(count) || !Align(static_cast<std::size_t>(width))) return false;
    if (count > Remaining() / static_cast<std::size_t>(width)) return false;
    value.reals.resize(count);
    for (double& item : value.reals) {
      uint64_t bits = 0;
      ReadLittleEndian(width, bits);
      // bit_cast needs equal sizes, so a float is rebuilt from 32 bits before it is widened to
      // double.
      item = width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits)))
                        : std::bit_cast<double>(bits);
    }
    return true;
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<DecodedValue> DecodeMessageValue(const uint8_t* data, std::size_t size) {
  // A null pointer with size 0 passes this test but still yields nullopt, because even a null
  // value needs its type byte.
  if (data == nullptr && size != 0) {
    return std::nullopt;
  }
  MessageReader reader(data, size);
  DecodedValue value;
  if (!reader.ReadValue(value, 0) || !reader.at_end()) {
    return std::nullopt;
  }
  return value;
}

std::optional<DecodedMethodCall> DecodeMethodCall(const uint8_t* data, std::size_t size) {
  if (data == nullptr && size != 0) {
    return std::nullopt;
  }
  MessageReader reader(data, size);
  DecodedValue name;
  if (!reader.ReadValue(name, 0) || name.kind != ValueKind::kString) {
    return std::nullopt;
  }
  DecodedMethodCall call;
  call.method = std::move(name.bytes);
  if (!reader.ReadValue(call.arguments, 0) || !reader.at_end()) {
    return std::nullopt;
  }
  return call;
}

std::optional<DecodedReply> DecodeReplyEnvelope(const uint8_t* data, std::size_t size) {
  DecodedReply reply;
  // Tested before the null pointer, so an empty reply is valid with any pointer and keeps the
  // default kind, kNotImplemented.
  if (size == 0) {
    return reply;
  }
  if (data == nullptr) {
    return std::nullopt;
  }
  MessageReader reader(data, size);
  uint8_t envelope = 0;
  // Cannot fail here, since size is at least 1.
  reader.ReadEnvelopeByte(envelope);
  if (envelope == 0) {
    reply.kind = DecodedReply::Kind::kSuccess;
    if (!reader.ReadValue(reply.result, 0)) return std::nullopt;
  } else if (envelope == 1) {
    reply.kind = DecodedReply::Kind::kError;
    DecodedValue code;
    if (!reader.ReadValue(code, 0) || code.kind != ValueKind::kString) return std::nullopt;
    reply.error_code = std::move(code.bytes);
    if (!reader.ReadValue(reply.error_message, 0) ||
        (reply.error_message.kind != ValueKind::kString &&
         reply.error_message.kind != ValueKind::kNull)) {
      return std::nullopt;
    }
    if (!reader.ReadValue(reply.error_details, 0)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!reader.at_end()) return std::nullopt;
  return reply;
}

}  // namespace standin
