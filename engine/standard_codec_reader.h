// Reads values in the standard codec's byte format, as the host receives them
// from the application. Bounded: malformed input yields nothing, never a read
// outside the given bytes, and nesting is limited so hostile input cannot
// exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/encodable_value.h"

namespace flutter {

class StandardCodecReader {
 public:
  // Deeper nesting than this is treated as malformed.
  static constexpr int kMaxNestingDepth = 256;

  // Alignment is counted from `message`, the first byte of the whole message.
  StandardCodecReader(const uint8_t* message, std::size_t size) : data_(message), size_(size) {}

  // The next value; nothing when the bytes do not hold one. The legacy large
  // integer (type 5) is not read: no current sender writes it.
  std::optional<EncodableValue> ReadValue();
  // The next value when it is a string.
  std::optional<std::string> ReadString();

  bool AtEnd() const { return offset_ == size_; }

 private:
  std::optional<EncodableValue> ReadValueAt(int depth);
  bool ReadByte(uint8_t& byte);
  bool ReadSize(std::size_t& size);
  bool ReadLittleEndian(int byte_count, uint64_t& bits);
  bool SkipPadding(std::size_t alignment);
  bool Has(std::size_t count) const { return size_ - offset_ >= count; }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace flutter
