// Test-only switches, read from the environment at the time of each call so
// that a test can change them in its own process.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace standin {

// The variable's value, or empty when it is not set.
std::wstring ReadSwitch(const wchar_t* name);

// True when the variable is set to "1".
bool SwitchOn(const wchar_t* name);

// VELUNOR_STANDIN_DPI as a positive number.
std::optional<UINT> DpiOverride();

// The result VELUNOR_STANDIN_CONSUME_MESSAGE gives for a message, if the
// engine is to consume it. The value is a comma-separated list of
// <message>[:<result>], numbers in decimal or 0x-hexadecimal; the result
// defaults to 0.
std::optional<LRESULT> ConsumedMessageResult(UINT message);

}  // namespace standin
