// Writes values in the standard codec's byte format into one message buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/encodable_value.h"

namespace flutter {

class StandardCodecWriter {
 public:
  explicit StandardCodecWriter(std::vector<uint8_t>& message) : message_(message) {}

  void WriteValue(const EncodableValue& value);
  void WriteString(std::string_view text);

  // False once a size did not fit the format; the buffer is then unusable.
  bool ok() const { return ok_; }

 private:
  void WriteSize(std::size_t size);
  void WriteLittleEndian(uint64_t bits, int byte_count);
  // Alignment counts from the first byte of the whole message.
  void PadTo(std::size_t alignment);

  std::vector<uint8_t>& message_;
  bool ok_ = true;
};

}  // namespace flutter
