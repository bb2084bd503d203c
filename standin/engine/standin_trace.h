// Exports of the stand-in engine beyond the engine's own API, used by the
// stand-in plugins to write into the same trace.
#pragma once

#include "engine/flutter_desktop_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends one JSON object (no trailing newline needed) as a trace line when
// VELUNOR_ENGINE_TRACE names a file. Null is ignored.
FLUTTER_DESKTOP_API void VelunorStandinTrace(const char* json_object);

// The plugin name a live registrar was made for, or null for a null, stale or
// unknown registrar. Valid until the registrar's engine is shut down.
FLUTTER_DESKTOP_API const char* VelunorStandinRegistrarPluginName(
    FlutterDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
