// The "fn" of each kind of line in the stand-in engine's trace, shared by the
// stand-in that writes the lines and the tests that read them. A line about
// an engine function carries the function's own name, taken from its
// declaration: a misspelt name does not compile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/flutter_desktop_api.h"
#include "standin/engine/contract_names.h"

namespace standin {

template <std::size_t>
constexpr const char* CheckedFunctionName(const char* name) {
  return name;
}

// A frame the stand-in rendered.
inline constexpr char kFrameTrace[] = "Frame";
// The engine ran the host's next-frame callback.
inline constexpr char kNextFrameCallbackTrace[] = "NextFrameCallback";

// A block of the process heap laid out for forged messages
// (VELUNOR_STANDIN_HEAP_BLOCKS), and its check at the engine's shutdown.
inline constexpr char kHeapBlockTrace[] = "HeapBlock";
inline constexpr char kHeapBlockCheckedTrace[] = "HeapBlockChecked";

// The application sent a message to a handler the host set
// (VelunorStandinDeliverMessage).
inline constexpr char kDeliverMessageTrace[] = "DeliverMessage";

// A stand-in plugin's registration function ran: its exported name.
inline std::string PluginRegistrationTrace(std::string_view registrar_name) {
  return std::string(registrar_name) + "RegisterWithRegistrar";
}

}  // namespace standin

// The trace name of an engine function declared in flutter_desktop_api.h.
#define ENGINE_FN(function) ::standin::CheckedFunctionName<sizeof(&function)>(#function)
