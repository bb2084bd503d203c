/*
 * Makes an argument absolute, then asks the file system whether anything is there.
 */
#include "app/existing_path.h"

#include <windows.h>

#include "win32/utf16_text.h"

std::optional<std::u16string> ExistingAbsolutePath(std::u16string_view argument) {
  const std::wstring given = ToWide(argument);
  // A path holds at most 32,767 units and its terminator.
  std::wstring full(32768, L'\0');
  const DWORD length =
      ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A buffer that is too small gives the size needed instead of 0, hence the second test.
  if (length == 0 || length >= full.size()) return std::nullopt;
  full.resize(length);
  std::wstring lookup = full;
  if (full.size() >= MAX_PATH && full.rfind(L"\\\\", 0) != 0) {
    lookup = L"\\\\?\\" + full;
  } else if (full.size() >= MAX_PATH && full.rfind(L"\\\\?\\", 0) != 0) {
    // \\server\share becomes \\?\UNC\server\share: the two leading backslashes are dropped.
    lookup = L"\\\\?\\UNC\\" + full.substr(2);
  }
  if (::GetFileAttributesW(lookup.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return ToU16(full);
}
