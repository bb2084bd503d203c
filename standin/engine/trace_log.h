// The stand-in engine's trace: one JSON object per line, appended to the file
// that VELUNOR_ENGINE_TRACE names at the time of the write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace standin {

// Builds one trace object; "fn" always comes first.
class TraceLine {
 public:
  explicit TraceLine(std::string_view function);

  TraceLine& Text(std::string_view key, std::string_view utf8);
  TraceLine& WideText(std::string_view key, const wchar_t* text);
  TraceLine& Integer(std::string_view key, int64_t value);
  TraceLine& Handle(std::string_view key, const void* handle);
  TraceLine& Flag(std::string_view key, bool value);
  TraceLine& Null(std::string_view key);
  // A value that is already JSON text.
  TraceLine& Raw(std::string_view key, std::string_view json);

  // Appends the line to the trace file, if one is named.
  void Write();

 private:
  void Key(std::string_view key);

  std::string json_;
};

bool TraceEnabled();

// Writes a finished line; the file is opened and closed around each write so
// that every line is on disk even if the process dies right after.
void WriteTraceText(std::string_view line);

std::string WideToUtf8(const wchar_t* text);

}  // namespace standin
