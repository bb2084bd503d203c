// Reads the stand-in engine's trace (one JSON object per line) into flat
// records that tests can query.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velunor_test {

struct TraceRecord {
  // The "fn" field: an engine function name, "Frame", "NextFrameCallback" or
  // a plugin's registration function name.
  std::string fn;
  // Each field by its kind; `raw` holds every field's JSON text as written,
  // so arrays, objects and null are read from there.
  std::map<std::string, std::string, std::less<>> strings;
  std::map<std::string, double, std::less<>> numbers;
  std::map<std::string, bool, std::less<>> flags;
  std::map<std::string, std::string, std::less<>> raw;

  bool Has(std::string_view key) const { return raw.find(key) != raw.end(); }
  // Empty when missing or not a string.
  std::string Text(std::string_view key) const;
  // False when missing or not a boolean.
  bool Flag(std::string_view key) const;
  // An integer field (handles are written as unsigned integers); 0 when
  // missing or not an integer.
  uint64_t Handle(std::string_view key) const;
  int64_t Integer(std::string_view key) const;
  // The field's JSON text; empty when missing.
  std::string_view Raw(std::string_view key) const;
};

// One line; nothing when it is not a JSON object with a string "fn".
std::optional<TraceRecord> ParseTraceLine(std::string_view line);

// Every well-formed line in order; others (such as a line cut short) are skipped.
std::vector<TraceRecord> ParseEngineTrace(std::string_view text);

// An absent file reads as an empty trace.
std::vector<TraceRecord> ReadEngineTrace(const std::filesystem::path& path);

// A JSON array of strings (as the trace writes arguments and dropped items)
// as UTF-8 strings, so tests compare bytes rather than escapes. Nothing when
// the text is not exactly one array of strings.
std::optional<std::vector<std::string>> DecodeJsonStringArray(std::string_view json);

std::vector<TraceRecord> RecordsNamed(const std::vector<TraceRecord>& records, std::string_view fn);

// The stand-in's contract violation lines, in order.
std::vector<TraceRecord> ContractViolations(const std::vector<TraceRecord>& records);

// The violations as text for a failure message: each line's fields as
// written, one line each.
std::string DescribeViolations(const std::vector<TraceRecord>& violations);

// The "fn" of every record, in order, leaving out the names in `ignored`.
std::vector<std::string> FunctionSequence(const std::vector<TraceRecord>& records,
                                          const std::vector<std::string>& ignored = {});

}  // namespace velunor_test
