/*
 * Lets the system split the process's command line, drops the program name, and converts the rest
 * to UTF-8 on request. The UTF-8 list is made from the wide one, one entry for each argument, so
 * positions match in both.
 */
#include "app/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace {

// The longest string a command line can hold.
constexpr std::size_t kMaxConvertedUnits = 0x7fff;

}  // namespace

std::vector<std::string> Utf8CommandLineArguments() {
  std::vector<std::string> utf8_arguments;
  for (const std::wstring& argument : CommandLineArguments()) {
    utf8_arguments.push_back(CommandLineArgumentToUtf8(argument.c_str()));
  }
  return utf8_arguments;
}

std::vector<std::wstring> CommandLineArguments() {
  int count = 0;
  const UniqueLocalArgv arguments(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) {
    return {};
  }
  std::vector<std::wstring> wide_arguments;
  // Entry 0 is the program's name, so a line without arguments gives an empty list.
  for (int index = 1; index < count; ++index) {
    wide_arguments.emplace_back(arguments.get()[index]);
  }
  return wide_arguments;
}

std::string CommandLineArgumentToUtf8(const wchar_t* text) {
  if (text == nullptr) {
    return {};
  }
  return Utf16ToUtf8(std::wstring_view(text, wcsnlen(text, kMaxConvertedUnits)),
                     UnpairedSurrogates::kRefuse);
}
