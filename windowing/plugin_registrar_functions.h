// The registration functions of the application's plugins, each exported by
// its own library and bound through the import table.
#pragma once

#include "engine/flutter_desktop_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELUNOR_PLUGIN(library, name) \
  __declspec(dllimport) void name##RegisterWithRegistrar(FlutterDesktopPluginRegistrarRef);
#include "windowing/plugin_table.inc"
#undef VELUNOR_PLUGIN

#ifdef __cplusplus
}
#endif
