#include "app/debug_console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

#include "engine/flutter_desktop_api.h"

void OpenDebugConsole() {
  if (!AllocConsole()) {
    return;
  }
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) {
    // Standard output's descriptor on purpose: it is the one known to reach
    // the new console.
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio(true);
  FlutterDesktopResyncOutputStreams();
}
