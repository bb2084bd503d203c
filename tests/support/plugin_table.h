// The plugins as the host registers them, read from the host's own table
// (windowing/plugin_table.inc), in registration order.
#pragma once

#include <string>
#include <vector>

#include "standin/engine/trace_names.h"

namespace velunor_test {

struct PluginEntry {
  std::string library;         // without ".dll"
  std::string registrar_name;  // the name the registrar is looked up under
};

inline const std::vector<PluginEntry> kPlugins = {
#define VELUNOR_PLUGIN(library, name) {#library, #name},
#include "windowing/plugin_table.inc"
#undef VELUNOR_PLUGIN
};

inline std::vector<std::string> PluginNames() {
  std::vector<std::string> names;
  for (const PluginEntry& plugin : kPlugins) names.push_back(plugin.registrar_name);
  return names;
}

// The trace names of the plugins' registration functions, in order.
inline std::vector<std::string> PluginRegistrationTraces() {
  std::vector<std::string> traces;
  for (const PluginEntry& plugin : kPlugins) {
    traces.push_back(standin::PluginRegistrationTrace(plugin.registrar_name));
  }
  return traces;
}

}  // namespace velunor_test
