#include "standin/engine/trace_log.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "standin/codec/decoded_value_json.h"
#include "standin/engine/test_switches.h"

namespace standin {

TraceLine::TraceLine(std::string_view function) {
  json_ = "{\"fn\":";
  AppendJsonString(json_, function);
}

void TraceLine::Key(std::string_view key) {
  json_ += ',';
  AppendJsonString(json_, key);
  json_ += ':';
}

TraceLine& TraceLine::Text(std::string_view key, std::string_view utf8) {
  Key(key);
  AppendJsonString(json_, utf8);
  return *this;
}

TraceLine& TraceLine::WideText(std::string_view key, const wchar_t* text) {
  if (text == nullptr) {
    return Null(key);
  }
  return Text(key, WideToUtf8(text));
}

TraceLine& TraceLine::Integer(std::string_view key, int64_t value) {
  Key(key);
  json_ += std::to_string(value);
  return *this;
}

TraceLine& TraceLine::Handle(std::string_view key, const void* handle) {
  Key(key);
  json_ += std::to_string(reinterpret_cast<uintptr_t>(handle));
  return *this;
}

TraceLine& TraceLine::Flag(std::string_view key, bool value) {
  Key(key);
  json_ += value ? "true" : "false";
  return *this;
}

TraceLine& TraceLine::Null(std::string_view key) {
  Key(key);
  json_ += "null";
  return *this;
}

TraceLine& TraceLine::Raw(std::string_view key, std::string_view json) {
  Key(key);
  json_ += json;
  return *this;
}

void TraceLine::Write() {
  json_ += '}';
  WriteTraceText(json_);
}

bool TraceEnabled() { return !ReadSwitch(L"VELUNOR_ENGINE_TRACE").empty(); }

void WriteTraceText(std::string_view line) {
  const std::wstring path = ReadSwitch(L"VELUNOR_ENGINE_TRACE");
  if (path.empty()) {
    return;
  }
  std::string text(line);
  for (char& character : text) {
    if (character == '\n' || character == '\r') character = ' ';
  }
  text += '\n';
  static std::mutex write_lock;
  const std::lock_guard<std::mutex> guard(write_lock);
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) {
    return {};
  }
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(size - 1));
  return utf8;
}

}  // namespace standin
