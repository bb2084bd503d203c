// A part of the player that runs beside the engine in the host window: it is
// attached once the engine runs, sees the window's messages the engine did
// not consume, and is detached before the engine shuts down.
#pragma once

#include <windows.h>

#include <optional>

#include "windowing/running_engine.h"
#include "windowing/window_message_hook.h"

class WindowFeature : public WindowMessageHook {
 public:
  // May throw when memory runs out; the window then works without the feature.
  virtual void Attach(const RunningEngine& engine) = 0;

  // Messages arrive whether or not the feature is attached.
  std::optional<LRESULT> HandleMessage(HWND, UINT, WPARAM, LPARAM) noexcept override {
    return std::nullopt;
  }

  // The engine has drawn its first frame and the window is shown.
  virtual void Shown() noexcept {}

  // Lets go of everything Attach took; harmless when not attached.
  virtual void Detach() noexcept = 0;
};
