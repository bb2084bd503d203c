// VELUNOR_STANDIN_HANG=<engine function>: that function's call stops for good
// right after its trace line, as an engine stuck in a call would. Tests use it
// to see what a hung player leaves for a failing wait to report.
#pragma once

#include <string_view>

namespace standin {

// Never returns when the switch names `function`.
void HangIfAsked(std::string_view function) noexcept;

}  // namespace standin
