// Reads a JSON array of strings (as the engine trace writes arguments and
// dropped items) into UTF-8 strings, so tests compare bytes, not escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Nothing when the text is not exactly one array of strings.
std::optional<std::vector<std::string>> DecodeJsonStringArray(std::string_view json);
