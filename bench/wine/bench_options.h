// Reading the benchmarks' "--name=value" arguments.
#pragma once

#include <cwchar>
#include <string>

// The value of argument when it is "name=value" (name given with its
// dashes), or null for any other argument.
inline const wchar_t* OptionValue(const wchar_t* argument, const wchar_t* name) {
  const std::size_t length = std::wcslen(name);
  if (std::wcsncmp(argument, name, length) != 0 || argument[length] != L'=') return nullptr;
  return argument + length + 1;
}

// What every drop benchmark takes: how many runs, and the table file that
// scripts/bench.sh collects rows in.
struct CommonOptions {
  int runs = 1;
  std::wstring table_path;
};

// Takes "--runs=N" and "--table_out=FILE"; false for any other argument.
inline bool TakeCommonOption(const wchar_t* argument, CommonOptions& options) {
  if (const wchar_t* runs = OptionValue(argument, L"--runs")) {
    options.runs = static_cast<int>(std::wcstol(runs, nullptr, 10));
    return true;
  }
  if (const wchar_t* table = OptionValue(argument, L"--table_out")) {
    options.table_path = table;
    return true;
  }
  return false;
}
