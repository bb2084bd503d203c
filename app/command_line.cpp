#include "app/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "win32/unique_handle.h"

namespace {

// The longest string a command line can hold.
constexpr std::size_t kMaxConvertedUnits = 0x7fff;

}  // namespace

std::vector<std::string> Utf8CommandLineArguments() {
  int count = 0;
  const UniqueLocalArgv arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) {
    return {};
  }
  std::vector<std::string> utf8_arguments;
  for (int index = 1; index < count; ++index) {
    utf8_arguments.push_back(WideToUtf8Strict(arguments.get()[index]));
  }
  return utf8_arguments;
}

std::string WideToUtf8Strict(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  const int length = static_cast<int>(wcsnlen(text, kMaxConvertedUnits));
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) {
    return {};
  }
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr,
                          nullptr) == 0) {
    return {};
  }
  return utf8;
}
