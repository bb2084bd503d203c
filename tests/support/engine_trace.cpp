/*
 * Turns trace text into records and filters them. ReadEngineTrace loads a file and hands it to
 * ParseEngineTrace, which cuts it into lines and keeps those that ParseTraceLine accepts; the
 * remaining functions select from the resulting vectors or format them. Malformed input gives an
 * empty optional or a skipped line rather than an exception, and record order is kept throughout.
 */
#include "tests/support/engine_trace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "standin/engine/contract_names.h"

namespace velunor_test {
namespace {

// The whole text must be one number of the requested type. "12.5" read as an integer stops at the
// dot and gives nothing, as does "-1" read as unsigned or a value too large for the type.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string TraceRecord::Text(std::string_view key) const {
  const auto found = strings.find(key);
  return found == strings.end() ? std::string() : found->second;
}

bool TraceRecord::Flag(std::string_view key) const {
  const auto found = flags.find(key);
  return found != flags.end() && found->second;
}

// Reads the JSON text rather than `numbers`, because a double holds integers exactly only up to
// 2^53 and a larger handle would come back rounded.
uint64_t TraceRecord::Handle(std::string_view key) const {
  return ParseNumber<uint64_t>(Raw(key)).value_or(0);
}

int64_t TraceRecord::Integer(std::string_view key) const {
  return ParseNumber<int64_t>(Raw(key)).value_or(0);
}

std::string_view TraceRecord::Raw(std::string_view key) const {
  const auto found = raw.find(key);
  return found == raw.end() ? std::string_view() : std::string_view(found->second);
}

std::optional<TraceRecord> ParseTraceLine(std::string_view line) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  // Without exceptions, a failed parse yields a discarded value, which is not an object, so this
  // one test also rejects broken JSON.
  if (!object.is_object()) return std::nullopt;
  const auto fn = object.find("fn");
  if (fn == object.end() || !fn->is_string()) return std::nullopt;
  TraceRecord record;
  record.fn = fn->get<std::string>();
  for (const auto& [key, value] : object.items()) {
    // Filled for each field whatever its kind, "fn" included. A string keeps its quotes and
    // escapes here, while `strings` holds it decoded.
    record.raw[key] = value.dump();
    if (value.is_string()) {
      record.strings[key] = value.get<std::string>();
    } else if (value.is_boolean()) {
      record.flags[key] = value.get<bool>();
    } else if (value.is_number()) {
      record.numbers[key] = value.get<double>();
    }
  }
  return record;
}

std::vector<TraceRecord> ParseEngineTrace(std::string_view text) {
  std::vector<TraceRecord> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline is taken whole and ends the loop. After a final newline the
    // rest is empty, so no extra line is parsed.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (std::optional<TraceRecord> record = ParseTraceLine(line)) {
      records.push_back(std::move(*record));
    }
  }
  return records;
}

std::vector<TraceRecord> ReadEngineTrace(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseEngineTrace(text.str());
}

std::optional<std::vector<std::string>> DecodeJsonStringArray(std::string_view json) {
  const nlohmann::json array = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!array.is_array()) return std::nullopt;
  std::vector<std::string> strings;
  for (const nlohmann::json& item : array) {
    // One item of another kind rejects the whole array, not just that item.
    if (!item.is_string()) return std::nullopt;
    strings.push_back(item.get<std::string>());
  }
  return strings;
}

std::vector<TraceRecord> RecordsNamed(const std::vector<TraceRecord>& records,
                                      std::string_view fn) {
  std::vector<TraceRecord> named;
  std::copy_if(records.begin(), records.end(), std::back_inserter(named),
               [fn](const TraceRecord& record) { return record.fn == fn; });
  return named;
}

std::vector<TraceRecord> ContractViolations(const std::vector<TraceRecord>& records) {
  return RecordsNamed(records, standin::kContractViolationTrace);
}

std::string DescribeViolations(const std::vector<TraceRecord>& violations) {
  std::string text;
  for (const TraceRecord& violation : violations) {
    // Fields come out in key order, since `raw` is a sorted map.
    for (const auto& [key, value] : violation.raw) {
      text += key + "=" + value + " ";
    }
    text += "\n";
  }
  return text;
}

std::vector<std::string> FunctionSequence(const std::vector<TraceRecord>& records,
                                          const std::vector<std::string>& ignored) {
  std::vector<std::string> sequence;
  for (const TraceRecord& record : records) {
    if (std::find(ignored.begin(), ignored.end(), record.fn) == ignored.end()) {
      sequence.push_back(record.fn);
    }
  }
  return sequence;
}

}  // namespace velunor_test
