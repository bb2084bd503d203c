// Registers the application's plugins with an engine.
#pragma once

#include "engine/plugin_registry.h"

// Hands each of the seven plugins the registry's registrar for its name, in a
// fixed order; a null registrar is passed on as it is.
void RegisterEnginePlugins(flutter::PluginRegistry* registry);

// Asks the registry for each plugin's registrar, in the same order, without
// registering: an engine's registrars are looked up this way before the
// engine is handed to its view controller, and RegisterEnginePlugins then
// gets the same ones from the engine wrapper.
void LookUpPluginRegistrars(flutter::PluginRegistry* registry);
