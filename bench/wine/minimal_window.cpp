// The least a program can do to show a window with the player's libraries:
// it binds the same libraries through its import table as the player does
// (engine, plugins and the system libraries), then opens and shows one
// window of the player's size and runs a message loop until it is closed.
#include <windows.h>

#include "bench/wine/player_libraries.h"

namespace {

LRESULT CALLBACK MinimalWindowProc(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  (void)kPlayerLibraries[0];
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = MinimalWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = L"VelunorMinimalWindow";
  if (!::RegisterClassW(&window_class)) return 1;
  HWND window =
      ::CreateWindowExW(0, window_class.lpszClassName, L"Minimal window", WS_OVERLAPPEDWINDOW, 10,
                        10, 1280, 720, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::UpdateWindow(window);

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
