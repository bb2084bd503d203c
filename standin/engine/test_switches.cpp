/*
 * Reads test settings from environment variables and turns them into typed values. ReadSwitch
 * fetches the text afresh on each call, ParseNumber accepts it only if the whole text is a number,
 * and the other functions build on these two. Missing or malformed settings generally come back as
 * an empty string or no value rather than as an error.
 */
#include "standin/engine/test_switches.h"

#include <cwchar>
#include <string_view>

namespace standin {
namespace {

// Base 0 lets the prefix choose the base: "28" and "0x1C" both give 28, while "010" is octal and
// gives 8.
std::optional<long long> ParseNumber(std::wstring_view text) {
  while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
  if (text.empty()) {
    return std::nullopt;
  }
  const std::wstring copy(text);
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(copy.c_str(), &end, 0);
  // Parsing must reach the end of the text, so "96dpi" is rejected instead of read as 96.
  if (end != copy.c_str() + copy.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::wstring ReadSwitch(const wchar_t* name) {
  std::wstring value(256, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // A buffer that is too small yields the needed size with the terminator, a successful read the
  // length without it. A value of 300 characters returns 301, and the second call then returns
  // 300.
  if (length >= value.size()) {
    value.resize(length);
    length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  // The second test covers a variable that grew between the two calls.
  if (length == 0 || length >= value.size()) {
    return {};
  }
  value.resize(length);
  return value;
}

bool SwitchOn(const wchar_t* name) { return ReadSwitch(name) == L"1"; }

std::optional<UINT> DpiOverride() {
  const std::optional<long long> value = ParseNumber(ReadSwitch(L"VELUNOR_STANDIN_DPI"));
  // Accepts 1 to 65535.
  if (!value || *value <= 0 || *value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<UINT>(*value);
}

// The first matching entry wins. With "0x10:5, 0x11", message 0x10 gives 5 and message 0x11 gives
// 0; any other message gives no value, so it is not consumed.
std::optional<LRESULT> ConsumedMessageResult(UINT message) {
  const std::wstring setting = ReadSwitch(L"VELUNOR_STANDIN_CONSUME_MESSAGE");
  std::wstring_view rest(setting);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(L',');
    const std::wstring_view entry = rest.substr(0, comma);
    rest = comma == std::wstring_view::npos ? std::wstring_view() : rest.substr(comma + 1);
    const std::size_t colon = entry.find(L':');
    const std::optional<long long> number = ParseNumber(entry.substr(0, colon));
    if (!number || static_cast<UINT>(*number) != message) {
      continue;
    }
    if (colon == std::wstring_view::npos) {
      return 0;
    }
    const std::optional<long long> result = ParseNumber(entry.substr(colon + 1));
    return static_cast<LRESULT>(result.value_or(0));
  }
  return std::nullopt;
}

}  // namespace standin
