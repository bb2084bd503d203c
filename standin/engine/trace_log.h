// The stand-in engine's trace: one JSON object per line, appended to the file
// that VELUNOR_ENGINE_TRACE names at the time of the write.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace standin {

// Builds one trace object; "fn" always comes first, the other keys follow in
// the order they are added.
class TraceLine {
 public:
  explicit TraceLine(std::string_view function);
  ~TraceLine();
  TraceLine(TraceLine&&) noexcept;
  TraceLine(const TraceLine&) = delete;
  TraceLine& operator=(const TraceLine&) = delete;

  TraceLine& Text(std::string_view key, std::string_view utf8);
  TraceLine& WideText(std::string_view key, const wchar_t* text);
  TraceLine& Integer(std::string_view key, int64_t value);
  TraceLine& Handle(std::string_view key, const void* handle);
  TraceLine& Flag(std::string_view key, bool value);
  TraceLine& Null(std::string_view key);
  TraceLine& Value(std::string_view key, const nlohmann::ordered_json& value);

  // Appends the line to the trace file, if one is named.
  void Write();

 private:
  std::unique_ptr<nlohmann::ordered_json> json_;
};

bool TraceEnabled();

// Writes a finished line; the file is opened and closed around each write so
// that every line is on disk even if the process dies right after.
void WriteTraceText(std::string_view line);

// One line of JSON text; bytes that are not valid UTF-8 become U+FFFD.
std::string DumpJson(const nlohmann::ordered_json& value);

}  // namespace standin
