#include "windowing/plugin_registration.h"

#include <string>

#include "windowing/plugin_registrar_functions.h"

namespace {

struct PluginEntry {
  const char* registrar_name;
  void (*register_with_registrar)(FlutterDesktopPluginRegistrarRef registrar);
};

// Registration order matters to the application. The addresses come from
// the import table, so the table is filled at start-up.
const PluginEntry kPlugins[] = {
#define VELUNOR_PLUGIN(library, name) {#name, &name##RegisterWithRegistrar},
#include "windowing/plugin_table.inc"
#undef VELUNOR_PLUGIN
};

}  // namespace

void RegisterEnginePlugins(flutter::PluginRegistry* registry) {
  for (const PluginEntry& plugin : kPlugins) {
    plugin.register_with_registrar(
        registry->GetRegistrarForPlugin(std::string(plugin.registrar_name)));
  }
}
