// One function of each library the player binds (the engine, the plugins and
// the system's): referring to them is what makes the linker list each
// library in a program's import table, so the loader maps and initialises
// it before the program starts, exactly as for the player. Never called.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "engine/flutter_desktop_api.h"
#include "windowing/plugin_registrar_functions.h"

using AnyPlayerLibraryFunction = void (*)();

inline const volatile AnyPlayerLibraryFunction kPlayerLibraries[] = {
    reinterpret_cast<AnyPlayerLibraryFunction>(&FlutterDesktopGetDpiForMonitor),
#define VELUNOR_PLUGIN(library, name) \
  reinterpret_cast<AnyPlayerLibraryFunction>(&name##RegisterWithRegistrar),
#include "windowing/plugin_table.inc"
#undef VELUNOR_PLUGIN
    reinterpret_cast<AnyPlayerLibraryFunction>(&DefWindowProcW),
    reinterpret_cast<AnyPlayerLibraryFunction>(&DwmSetWindowAttribute),
    reinterpret_cast<AnyPlayerLibraryFunction>(&RegGetValueW),
    reinterpret_cast<AnyPlayerLibraryFunction>(&CoInitializeEx),
    reinterpret_cast<AnyPlayerLibraryFunction>(&CommandLineToArgvW),
    reinterpret_cast<AnyPlayerLibraryFunction>(&StrCmpLogicalW),
    reinterpret_cast<AnyPlayerLibraryFunction>(&BCryptGenRandom),
};
