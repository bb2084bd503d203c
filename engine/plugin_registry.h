// Hands each plugin the engine's registrar for its name.
#pragma once

#include <string>

#include "engine/flutter_desktop_api.h"

namespace flutter {

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  // May return null; the caller passes the result on untested.
  virtual FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) = 0;
};

}  // namespace flutter
