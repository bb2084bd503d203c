/*
 * Converts UTF-16 to UTF-8 in two calls, the first measuring and the second filling; passing an
 * explicit length carries inner NULs through.
 */
#include "tests/support/utf8_text.h"

#include <windows.h>

namespace velunor_test {

std::string Utf8(const std::wstring& text) {
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace velunor_test
