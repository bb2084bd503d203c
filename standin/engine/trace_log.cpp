/*
 * Builds trace objects in memory and appends each to the trace file as one line. A TraceLine
 * collects keys through chained calls, Write serialises it with DumpJson and hands it to
 * WriteTraceText, and then gives the hang switch its chance. The file path is looked up again at
 * each write, so tracing can be turned on or off while the process runs.
 */
#include "standin/engine/trace_log.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

#include "standin/engine/test_hang.h"
#include "standin/engine/test_switches.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace standin {

// ordered_json keeps insertion order, so setting "fn" here makes it the first key.
TraceLine::TraceLine(std::string_view function)
    : json_(std::make_unique<nlohmann::ordered_json>(nlohmann::ordered_json::object())) {
  (*json_)["fn"] = function;
}

// Defined here because the header sees only a forward declaration of the JSON type, and unique_ptr
// needs the full type to delete it.
TraceLine::~TraceLine() = default;

TraceLine::TraceLine(TraceLine&&) noexcept = default;

TraceLine& TraceLine::Text(std::string_view key, std::string_view utf8) {
  (*json_)[std::string(key)] = utf8;
  return *this;
}

TraceLine& TraceLine::WideText(std::string_view key, const wchar_t* text) {
  if (text == nullptr) {
    return Null(key);
  }
  return Text(key, Utf16ToUtf8(text));
}

TraceLine& TraceLine::Integer(std::string_view key, int64_t value) {
  (*json_)[std::string(key)] = value;
  return *this;
}

// Written as a number, so lines about the same object can be matched by value.
TraceLine& TraceLine::Handle(std::string_view key, const void* handle) {
  (*json_)[std::string(key)] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  return *this;
}

TraceLine& TraceLine::Flag(std::string_view key, bool value) {
  (*json_)[std::string(key)] = value;
  return *this;
}

TraceLine& TraceLine::Null(std::string_view key) {
  (*json_)[std::string(key)] = nullptr;
  return *this;
}

TraceLine& TraceLine::Value(std::string_view key, const nlohmann::ordered_json& value) {
  (*json_)[std::string(key)] = value;
  return *this;
}

void TraceLine::Write() {
  if (TraceEnabled()) WriteTraceText(DumpJson(*json_));
  // Runs even when tracing is off. It relies on the first element being the "fn" string set by the
  // constructor.
  HangIfAsked(json_->front().get_ref<const std::string&>());
}

std::string DumpJson(const nlohmann::ordered_json& value) {
  // An indent of -1 puts everything on one line, and the replace handler keeps invalid UTF-8 from
  // throwing.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool TraceEnabled() { return !ReadSwitch(L"VELUNOR_ENGINE_TRACE").empty(); }

void WriteTraceText(std::string_view line) {
  const std::wstring path = ReadSwitch(L"VELUNOR_ENGINE_TRACE");
  if (path.empty()) {
    return;
  }
  std::string text(line);
  // A line break inside the text would split one record into two lines.
  for (char& character : text) {
    if (character == '\n' || character == '\r') character = ' ';
  }
  text += '\n';
  // Keeps threads of this process from writing at the same time.
  static std::mutex write_lock;
  const std::lock_guard<std::mutex> guard(write_lock);
  // With append access alone each write goes to the end of the file, and the sharing flags let a
  // test read it or delete it meanwhile.
  const UniqueFileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A trace that cannot be opened loses the line without disturbing the caller.
  if (!file) {
    return;
  }
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace standin
