// What the window hands the features it hosts once the engine runs in it.
#pragma once

#include <windows.h>

#include "engine/flutter_engine.h"

struct RunningEngine {
  flutter::FlutterEngine& engine;
  // The engine's view, a child of `window`.
  HWND view;
  // The top-level window.
  HWND window;
};
