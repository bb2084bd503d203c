// One stand-in plugin library: its registration function records the call,
// with the registrar and the plugin name that registrar was made for, in the
// stand-in engine's trace. Built once per plugin with its names defined.
#include "engine/flutter_desktop_api.h"
#include "standin/codec/decoded_value_json.h"
#include "standin/engine/standin_trace.h"

#include <cstdint>
#include <string>

#define VELUNOR_CONCAT_INNER(a, b) a##b
#define VELUNOR_CONCAT(a, b) VELUNOR_CONCAT_INNER(a, b)
#define VELUNOR_TEXT_INNER(a) #a
#define VELUNOR_TEXT(a) VELUNOR_TEXT_INNER(a)

#define VELUNOR_REGISTRATION_FUNCTION VELUNOR_CONCAT(VELUNOR_PLUGIN_NAME, RegisterWithRegistrar)

extern "C" __declspec(dllexport) void VELUNOR_REGISTRATION_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  std::string json = "{\"fn\":";
  standin::AppendJsonString(json, VELUNOR_TEXT(VELUNOR_REGISTRATION_FUNCTION));
  json += ",\"plugin\":";
  standin::AppendJsonString(json, VELUNOR_TEXT(VELUNOR_PLUGIN_NAME));
  json += ",\"registrar\":" + std::to_string(reinterpret_cast<uintptr_t>(registrar));
  json += ",\"registrar_plugin\":";
  if (const char* owner = VelunorStandinRegistrarPluginName(registrar)) {
    standin::AppendJsonString(json, owner);
  } else {
    json += "null";
  }
  json += '}';
  VelunorStandinTrace(json.c_str());
}
