// The plugins the host registers, in the order it registers them, as the
// window tests expect them.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kPluginNames = {
    "DesktopDropPlugin",
    "FFmpegKitFlutterPlugin",
    "MediaKitLibsWindowsVideoPluginCApi",
    "MediaKitVideoPluginCApi",
    "PermissionHandlerWindowsPlugin",
    "ScreenRetrieverWindowsPluginCApi",
    "WindowManagerPlugin",
};
