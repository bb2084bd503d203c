// Registers the application's plugins with an engine.
#pragma once

#include "engine/plugin_registry.h"

// Hands each of the seven plugins the registry's registrar for its name, in a
// fixed order; a null registrar is passed on as it is.
void RegisterEnginePlugins(flutter::PluginRegistry* registry);
