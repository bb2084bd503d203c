// The type bytes of the engine's standard message codec: the first byte of
// every value, shared by its writer and its reader.
#pragma once

#include <cstdint>

namespace flutter {

enum StandardCodecType : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  // The legacy large integer: a size, then that many bytes of hexadecimal text.
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

}  // namespace flutter
