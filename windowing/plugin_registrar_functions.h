// The registration functions of the application's seven plugins, each
// exported by its own library and bound through the import table.
#pragma once

#include "engine/flutter_desktop_api.h"

#ifdef VELUNOR_PLUGIN_EXPORTS
#define VELUNOR_PLUGIN_API __declspec(dllexport)
#else
#define VELUNOR_PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// desktop_drop_plugin.dll
VELUNOR_PLUGIN_API void DesktopDropPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// ffmpeg_kit_flutter_new_plugin.dll
VELUNOR_PLUGIN_API void FFmpegKitFlutterPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// media_kit_libs_windows_video_plugin.dll
VELUNOR_PLUGIN_API void MediaKitLibsWindowsVideoPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// media_kit_video_plugin.dll
VELUNOR_PLUGIN_API void MediaKitVideoPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// permission_handler_windows_plugin.dll
VELUNOR_PLUGIN_API void PermissionHandlerWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// screen_retriever_windows_plugin.dll
VELUNOR_PLUGIN_API void ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// window_manager_plugin.dll
VELUNOR_PLUGIN_API void WindowManagerPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
