#include "standin/engine/media_script.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "engine/encodable_value.h"
#include "engine/method_call.h"
#include "engine/standard_method_codec.h"
#include "standin/engine/test_switches.h"

namespace standin {
namespace {

// Converts recursively, so nested lists and maps follow the same rules as the top level.
flutter::EncodableValue FromJson(const nlohmann::json& json) {
  if (json.is_null()) return flutter::EncodableValue();
  if (json.is_boolean()) return flutter::EncodableValue(json.get<bool>());
  // Tested before is_number, which is true for integers as well and would turn them into doubles.
  // 2147483647 becomes an int32_t, 2147483648 an int64_t.
  if (json.is_number_integer()) {
    const int64_t number = json.get<int64_t>();
    if (number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max()) {
      return flutter::EncodableValue(static_cast<int32_t>(number));
    }
    return flutter::EncodableValue(number);
  }
  if (json.is_number()) return flutter::EncodableValue(json.get<double>());
  if (json.is_string()) return flutter::EncodableValue(json.get<std::string>());
  if (json.is_array()) {
    flutter::EncodableList list;
    for (const nlohmann::json& element : json) list.push_back(FromJson(element));
    return flutter::EncodableValue(std::move(list));
  }
  // Only an object with this single key and an integer value is a 64-bit number; with a second key
  // it is an ordinary map.
  if (json.size() == 1 && json.contains("$int64") && json["$int64"].is_number_integer()) {
    return flutter::EncodableValue(json["$int64"].get<int64_t>());
  }
  flutter::EncodableMap map;
  for (const auto& [key, value] : json.items()) map.emplace_back(key, FromJson(value));
  return flutter::EncodableValue(std::move(map));
}

// Takes two digits at a time, so "0710" gives the bytes 7 and 16. std::stoi throws when a pair
// does not begin as a number, and the caller then sends the line as text.
std::vector<uint8_t> HexBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (std::size_t index = 0; index + 1 < text.size(); index += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> ScriptLineMessage(const std::string& line) {
  try {
    if (line.rfind("hex:", 0) == 0) return HexBytes(line.substr(4));
    // Throws when the line is not JSON; a missing or non-string "method" throws further down. Both
    // end in the catch below.
    const nlohmann::json call = nlohmann::json::parse(line);
    auto arguments = std::make_unique<flutter::EncodableValue>(
        call.contains("args") ? FromJson(call["args"]) : flutter::EncodableValue());
    return flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
        flutter::MethodCall(call.at("method").get<std::string>(), std::move(arguments)));
  } catch (const std::exception&) {
    return std::vector<uint8_t>(line.begin(), line.end());
  }
}

std::vector<std::vector<uint8_t>> ReadMediaScript() {
  const std::wstring path = ReadSwitch(L"VELUNOR_STANDIN_MEDIA_SCRIPT");
  std::vector<std::vector<uint8_t>> messages;
  if (path.empty()) return messages;
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    // The file is opened in binary mode, so a CRLF line still ends in '\r' here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    messages.push_back(ScriptLineMessage(line));
  }
  return messages;
}

}  // namespace standin
