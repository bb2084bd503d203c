// One stand-in plugin library: its registration function records the call,
// with the registrar and the plugin name that registrar was made for, in the
// stand-in engine's trace. Built once per plugin with its name defined.
#include <nlohmann/json.hpp>

#include <cstdint>

#include "engine/flutter_desktop_api.h"
#include "standin/engine/standin_trace.h"

#define VELUNOR_CONCAT_INNER(a, b) a##b
#define VELUNOR_CONCAT(a, b) VELUNOR_CONCAT_INNER(a, b)
#define VELUNOR_TEXT_INNER(a) #a
#define VELUNOR_TEXT(a) VELUNOR_TEXT_INNER(a)

#define VELUNOR_REGISTRATION_FUNCTION VELUNOR_CONCAT(VELUNOR_PLUGIN_NAME, RegisterWithRegistrar)

extern "C" __declspec(dllexport) void VELUNOR_REGISTRATION_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  const char* owner = VelunorStandinRegistrarPluginName(registrar);
  const nlohmann::ordered_json line = {
      {"fn", VELUNOR_TEXT(VELUNOR_REGISTRATION_FUNCTION)},
      {"plugin", VELUNOR_TEXT(VELUNOR_PLUGIN_NAME)},
      {"registrar", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(registrar))},
      {"registrar_plugin", owner != nullptr ? nlohmann::ordered_json(owner) : nullptr},
  };
  VelunorStandinTrace(line.dump().c_str());
}
