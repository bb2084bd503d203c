// One stand-in plugin library: its registration function records the call,
// with the registrar and the plugin name that registrar was made for, in the
// stand-in engine's trace. Built once per plugin with its name defined; the
// engine writes the line, so each library compiles in a moment.
#include "engine/flutter_desktop_api.h"
#include "standin/engine/standin_trace.h"

#define VELUNOR_CONCAT_INNER(a, b) a##b
#define VELUNOR_CONCAT(a, b) VELUNOR_CONCAT_INNER(a, b)
#define VELUNOR_TEXT_INNER(a) #a
#define VELUNOR_TEXT(a) VELUNOR_TEXT_INNER(a)

#define VELUNOR_REGISTRATION_FUNCTION VELUNOR_CONCAT(VELUNOR_PLUGIN_NAME, RegisterWithRegistrar)

extern "C" __declspec(dllexport) void VELUNOR_REGISTRATION_FUNCTION(
    FlutterDesktopPluginRegistrarRef registrar) {
  VelunorStandinTracePluginRegistration(VELUNOR_TEXT(VELUNOR_REGISTRATION_FUNCTION),
                                        VELUNOR_TEXT(VELUNOR_PLUGIN_NAME), registrar);
}
