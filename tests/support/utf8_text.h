// UTF-16 text as the stand-in engine's trace writes it (UTF-8), so tests
// compare trace fields with Windows strings.
#pragma once

#include <string>

namespace velunor_test {

std::string Utf8(const std::wstring& text);

}  // namespace velunor_test
