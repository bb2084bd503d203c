// A handler the host window offers its messages to, after the engine and
// before its own handling.
#pragma once

#include <windows.h>

#include <optional>

class WindowMessageHook {
 public:
  virtual ~WindowMessageHook() = default;

  // The result of a message the hook consumed; nothing passes it on.
  virtual std::optional<LRESULT> HandleMessage(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) noexcept = 0;
};
