// Exports of the stand-in engine beyond the engine's own API: for the
// stand-in plugins to write into the same trace, and for tests to play the
// application's part.
#pragma once

#include "engine/flutter_desktop_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Appends one JSON object (no trailing newline needed) as a trace line when
// VELUNOR_ENGINE_TRACE names a file. Null is ignored.
FLUTTER_DESKTOP_API void VelunorStandinTrace(const char* json_object);

// The plugin name a live registrar was made for, or null for a null, stale or
// unknown registrar (a contract violation, as a call on such a registrar
// would be). Valid until the registrar's engine is shut down.
FLUTTER_DESKTOP_API const char* VelunorStandinRegistrarPluginName(
    FlutterDesktopPluginRegistrarRef registrar);

// What a stand-in plugin's registration function traces: the line of
// `function` (that registration function) for `plugin`, with the registrar
// and the plugin name that registrar was made for (null for a registrar that
// is not live, which is a contract violation).
FLUTTER_DESKTOP_API void VelunorStandinTracePluginRegistration(
    const char* function, const char* plugin, FlutterDesktopPluginRegistrarRef registrar);

// The application sends a message on a channel: the handler the host set
// there is called at once, on this thread (the engine's user-interface
// thread), with a fresh response handle that the host must answer exactly
// once before the engine shuts down. The delivery and the answer are traced
// ("DeliverMessage", then FlutterDesktopMessengerSendResponse with the reply
// decoded). False, with nothing called, when the engine is not live or no
// handler is set on the channel.
FLUTTER_DESKTOP_API bool VelunorStandinDeliverMessage(FlutterDesktopEngineRef engine,
                                                      const char* channel, const uint8_t* message,
                                                      size_t message_size);

#ifdef __cplusplus
}
#endif
