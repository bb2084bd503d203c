// Decoder of the engine's standard message codec, as the application side
// reads it. Pure and bounded: malformed input yields no value, never a read
// outside the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Kinds carry their type byte on the wire.
enum class ValueKind : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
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

struct DecodedValue {
  ValueKind kind = ValueKind::kNull;
  // kInt32, kInt64.
  int64_t integer = 0;
  // kFloat64.
  double real = 0.0;
  // kString (UTF-8 as sent), kLargeInt (its text), kUint8List (the bytes).
  std::string bytes;
  // kInt32List, kInt64List.
  std::vector<int64_t> integers;
  // kFloat64List, kFloat32List (each float widened exactly).
  std::vector<double> reals;
  // kList: the elements; kMap: key, value, key, value, ... in wire order.
  std::vector<DecodedValue> children;
};

struct DecodedMethodCall {
  std::string method;
  DecodedValue arguments;
};

// The envelope that answers a method call.
struct DecodedReply {
  enum class Kind { kNotImplemented, kSuccess, kError };
  Kind kind = Kind::kNotImplemented;
  // kSuccess: the result.
  DecodedValue result;
  // kError: the code, the message (a string or null) and the details.
  std::string error_code;
  DecodedValue error_message;
  DecodedValue error_details;
};

// Nesting deeper than this is treated as malformed, so hostile input cannot
// exhaust the stack.
inline constexpr int kMaxNestingDepth = 256;

// One value that must span exactly the given bytes. Alignment is counted from
// `data`, the first byte of the message.
std::optional<DecodedValue> DecodeMessageValue(const uint8_t* data, std::size_t size);

// A method call: a string value (the method name) followed by exactly one
// value (the argument), with no bytes left over.
std::optional<DecodedMethodCall> DecodeMethodCall(const uint8_t* data, std::size_t size);

// A reply envelope: no bytes ("not implemented"); the byte 0 and one value;
// or the byte 1, a string code, a string or null message and one value of
// details; with no bytes left over.
std::optional<DecodedReply> DecodeReplyEnvelope(const uint8_t* data, std::size_t size);

}  // namespace standin
