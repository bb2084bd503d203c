/*
 * Converts a decoded value to ordered JSON and then to text. ToJsonValue walks the tree
 * recursively and picks the JSON shape from the kind, ToJson dumps the result on one line, and
 * JsonPreview joins ToJson's texts of single elements so that it can stop early. The value is only
 * read, and nothing is kept between calls.
 */
#include "standin/codec/decoded_value_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace standin {
namespace {

using Json = nlohmann::ordered_json;

// nlohmann dumps a non-finite number as null, so these become strings to stay distinct from a real
// null.
Json Real(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
  return number;
}

// Strings are kept as their bytes; DumpText replaces what is not UTF-8.
Json Text(const std::string& bytes) { return Json(bytes); }

// The default strict handler would throw on invalid UTF-8, which raw string bytes may contain.
std::string DumpText(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json Tagged(const char* tag, Json items) {
  Json object = Json::object();
  object[tag] = std::move(items);
  return object;
}

}  // namespace

Json ToJsonValue(const DecodedValue& value) {
  switch (value.kind) {
    case ValueKind::kNull:
      return nullptr;
    case ValueKind::kTrue:
      return true;
    case ValueKind::kFalse:
      return false;
    case ValueKind::kInt32:
    case ValueKind::kInt64:
      return value.integer;
    case ValueKind::kFloat64:
      return Real(value.real);
    case ValueKind::kString:
      return Text(value.bytes);
    case ValueKind::kLargeInt:
      return Tagged("largeint", Text(value.bytes));
    case ValueKind::kUint8List: {
      Json bytes = Json::array();
      // Without the cast, a signed char would turn byte 0xFF into -1 instead of 255.
      for (const char byte : value.bytes) bytes.push_back(static_cast<uint8_t>(byte));
      return Tagged("uint8", std::move(bytes));
    }
    case ValueKind::kInt32List:
    case ValueKind::kInt64List:
      return Tagged(value.kind == ValueKind::kInt32List ? "int32" : "int64", value.integers);
    case ValueKind::kFloat64List:
    case ValueKind::kFloat32List: {
      Json reals = Json::array();
      for (const double real : value.reals) reals.push_back(Real(real));
      return Tagged(value.kind == ValueKind::kFloat64List ? "float64" : "float32",
                    std::move(reals));
    }
    case ValueKind::kList: {
      Json list = Json::array();
      for (const DecodedValue& child : value.children) list.push_back(ToJsonValue(child));
      return list;
    }
    case ValueKind::kMap: {
      Json entries = Json::array();
      // Children alternate key and value. Writing the bound as index + 1 also handles an empty
      // vector, where size() - 1 would wrap. Pairs keep non-string and repeated keys, which a JSON
      // object could not.
      for (std::size_t index = 0; index + 1 < value.children.size(); index += 2) {
        entries.push_back(Json::array(
            {ToJsonValue(value.children[index]), ToJsonValue(value.children[index + 1])}));
      }
      return Tagged("map", std::move(entries));
    }
  }
  return nullptr;
}

std::string ToJson(const DecodedValue& value) { return DumpText(ToJsonValue(value)); }

std::string JsonPreview(const DecodedValue& value, std::size_t max_length) {
  std::string text;
  if (value.kind == ValueKind::kList) {
    // Element by element, so a list of a million items is not rendered whole.
    text.push_back('[');
    for (std::size_t index = 0; index < value.children.size() && text.size() < max_length;
         ++index) {
      if (index != 0) text += ',';
      text += ToJson(value.children[index]);
    }
    // Added even when the loop stopped early, which pushes the text past the limit and triggers
    // the cut below: [1,2,3] with a limit of 4 stops at "[1,2", grows to 5 bytes and ends as
    // "[1,2...".
    text += ']';
  } else {
    text = ToJson(value);
  }
  if (text.size() > max_length) {
    text.resize(max_length);
    text += "...";
  }
  return text;
}

}  // namespace standin
