// The process's command line, as the application's entrypoint arguments.
#pragma once

#include <string>
#include <vector>

// The arguments after the program name, each in UTF-8 and in order. An
// argument that is not valid UTF-16 becomes an empty string in its place; an
// unreadable command line gives no arguments.
std::vector<std::string> Utf8CommandLineArguments();

// The same arguments as the system splits them, in UTF-16 and in order.
std::vector<std::wstring> CommandLineArguments();

// One argument in UTF-8: at most 32767 UTF-16 units of a NUL-terminated
// string; null input and invalid UTF-16 (an unpaired surrogate, also one made
// by the cut) give an empty string.
std::string CommandLineArgumentToUtf8(const wchar_t* text);
