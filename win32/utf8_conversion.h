// Text is UTF-16 toward Windows and UTF-8 toward the engine: the one pair of
// conversions between them.
#pragma once

#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

enum class UnpairedSurrogates {
  // Each becomes U+FFFD, as the system's plain conversion does.
  kReplace,
  // The text is not valid UTF-16 and converts to nothing.
  kRefuse,
};

// Empty for empty text, for text the system call cannot count (more than
// INT_MAX units) and, with kRefuse, for text that holds an unpaired surrogate.
inline std::string Utf16ToUtf8(std::wstring_view text,
                               UnpairedSurrogates unpaired = UnpairedSurrogates::kReplace) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const DWORD flags = unpaired == UnpairedSurrogates::kRefuse ? WC_ERR_INVALID_CHARS : 0;
  const int units = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, flags, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, flags, text.data(), units, utf8.data(), size, nullptr,
                            nullptr) != size) {
    return {};
  }
  return utf8;
}

// Ill-formed sequences become U+FFFD. Empty for empty text and for text the
// system call cannot count.
inline std::wstring Utf8ToUtf16(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int bytes = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units) != units) return {};
  return wide;
}
