#include <windows.h>

#include <objbase.h>
#include <shobjidl.h>

#include "app/app_user_model_id.h"
#include "app/command_line.h"
#include "app/debug_console.h"
#include "engine/engine_project.h"
#include "win32/com_initialization.h"
#include "windowing/flutter_window.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // A parent's console is used as it is; only a debugger without one gets a
  // console of its own.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    OpenDebugConsole();
  }
  // Declared before the window, so the window (and every COM object it still
  // holds, such as a registered drop target) is gone before COM is.
  const ScopedComInitialization com(COINIT_APARTMENTTHREADED);
  // Before any window: the taskbar reads the ID when a window is shown.
  SetCurrentProcessExplicitAppUserModelID(kAppUserModelId);

  EngineProject project(L"data");
  project.entrypoint_arguments = Utf8CommandLineArguments();

  FlutterWindow window(project);
  if (!window.OpenWindow(L"Velunor Player", WindowOrigin{10, 10}, WindowExtent{1280, 720})) {
    return 1;
  }
  window.SetPostQuitOnDestroy(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Whatever code the quit message carries, a loop that ended is a clean end.
  return 0;
}
