#include "standin/codec/decoded_value_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace standin {
namespace {

// Length of the valid UTF-8 sequence at the start of text, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t index) { return static_cast<uint8_t>(text[index]); };
  const uint8_t lead = byte(0);
  std::size_t length = 0;
  uint32_t code_point = 0;
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t index = 1; index < length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) {
      return 0;
    }
    code_point = (code_point << 6) | (byte(index) & 0x3F);
  }
  const bool overlong =
      (length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000);
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF) {
    return 0;
  }
  return length;
}

void AppendInteger(std::string& json, int64_t number) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number);
  json.append(buffer, result.ptr);
}

void AppendReal(std::string& json, double number) {
  if (std::isnan(number)) {
    json += "\"NaN\"";
    return;
  }
  if (std::isinf(number)) {
    json += number > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  json += text;
  if (text.find_first_of(".e") == std::string_view::npos) {
    json += ".0";
  }
}

template <typename Number, typename Append>
void AppendArray(std::string& json, const std::vector<Number>& items, Append append) {
  json += '[';
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (index != 0) json += ',';
    append(json, items[index]);
  }
  json += ']';
}

}  // namespace

void AppendJsonString(std::string& json, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  json += '"';
  std::size_t index = 0;
  while (index < text.size()) {
    const auto byte = static_cast<uint8_t>(text[index]);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
      ++index;
    } else if (byte < 0x20) {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 0xF];
      ++index;
    } else {
      const std::size_t length = Utf8SequenceLength(text.substr(index));
      if (length == 0) {
        json += "\\ufffd";
        ++index;
      } else {
        json.append(text.substr(index, length));
        index += length;
      }
    }
  }
  json += '"';
}

namespace {

// Lists and maps stop once the text has reached `limit` bytes.
void AppendBounded(std::string& json, const DecodedValue& value, std::size_t limit) {
  switch (value.kind) {
    case ValueKind::kNull:
      json += "null";
      return;
    case ValueKind::kTrue:
      json += "true";
      return;
    case ValueKind::kFalse:
      json += "false";
      return;
    case ValueKind::kInt32:
    case ValueKind::kInt64:
      AppendInteger(json, value.integer);
      return;
    case ValueKind::kFloat64:
      AppendReal(json, value.real);
      return;
    case ValueKind::kString:
      AppendJsonString(json, value.bytes);
      return;
    case ValueKind::kLargeInt:
      json += "{\"largeint\":";
      AppendJsonString(json, value.bytes);
      json += '}';
      return;
    case ValueKind::kUint8List:
      json += "{\"uint8\":[";
      for (std::size_t index = 0; index < value.bytes.size(); ++index) {
        if (index != 0) json += ',';
        AppendInteger(json, static_cast<uint8_t>(value.bytes[index]));
      }
      json += "]}";
      return;
    case ValueKind::kInt32List:
    case ValueKind::kInt64List:
      json += value.kind == ValueKind::kInt32List ? "{\"int32\":" : "{\"int64\":";
      AppendArray(json, value.integers, AppendInteger);
      json += '}';
      return;
    case ValueKind::kFloat64List:
    case ValueKind::kFloat32List:
      json += value.kind == ValueKind::kFloat64List ? "{\"float64\":" : "{\"float32\":";
      AppendArray(json, value.reals, AppendReal);
      json += '}';
      return;
    case ValueKind::kList:
      json += '[';
      for (std::size_t index = 0; index < value.children.size() && json.size() < limit; ++index) {
        if (index != 0) json += ',';
        AppendBounded(json, value.children[index], limit);
      }
      json += ']';
      return;
    case ValueKind::kMap:
      json += "{\"map\":[";
      for (std::size_t index = 0; index + 1 < value.children.size() && json.size() < limit;
           index += 2) {
        if (index != 0) json += ',';
        json += '[';
        AppendBounded(json, value.children[index], limit);
        json += ',';
        AppendBounded(json, value.children[index + 1], limit);
        json += ']';
      }
      json += "]}";
      return;
  }
}

}  // namespace

void AppendJsonValue(std::string& json, const DecodedValue& value) {
  AppendBounded(json, value, std::string::npos);
}

std::string ToJson(const DecodedValue& value) {
  std::string json;
  AppendJsonValue(json, value);
  return json;
}

std::string JsonPreview(const DecodedValue& value, std::size_t max_length) {
  std::string json;
  AppendBounded(json, value, max_length);
  if (json.size() > max_length) {
    json.resize(max_length);
    json += "...";
  }
  return json;
}

}  // namespace standin
