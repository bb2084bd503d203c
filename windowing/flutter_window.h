// The top-level window that hosts the engine's view: it starts the engine for
// its client area, registers the plugins, shows itself once the engine has
// drawn, and offers its messages to the engine and then to its hooks. What
// runs beside the engine (drops, media, opened items) is attached by whoever
// owns the window, through the callbacks below.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/engine_project.h"
#include "engine/flutter_view_controller.h"
#include "windowing/running_engine.h"
#include "windowing/win32_window.h"
#include "windowing/window_message_hook.h"

class FlutterWindow : public Win32Window {
 public:
  explicit FlutterWindow(const EngineProject& project);
  // Tears a window that is still open down through OnWindowDestroyed.
  ~FlutterWindow() override;

  // Each runs on the window's thread and must not throw; set them before
  // the window opens.
  // The engine runs in the window, its plugins registered and its view in place.
  void SetEngineStartedCallback(std::function<void(const RunningEngine&)> callback) noexcept {
    engine_started_ = std::move(callback);
  }
  // The engine has drawn its first frame and the window is shown.
  void SetFirstFrameCallback(std::function<void()> callback) noexcept {
    first_frame_ = std::move(callback);
  }
  // The window is ending and the engine is about to shut down; runs for every
  // window that was created, with or without an engine.
  void SetEngineEndingCallback(std::function<void()> callback) noexcept {
    engine_ending_ = std::move(callback);
  }
  // The engine has shut down (or never ran); the window's last moment.
  void SetEngineEndedCallback(std::function<void()> callback) noexcept {
    engine_ended_ = std::move(callback);
  }

  // Offers the window's messages to `hook` (not owned, must outlive the
  // window) after the engine and the hooks added before it.
  void AddMessageHook(WindowMessageHook& hook) { hooks_.push_back(&hook); }

 protected:
  // Offers every message to the engine first, then to the hooks; what none
  // consumes goes on to the base handling, and a font change also reloads
  // the engine's fonts.
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) noexcept override;

  // Starts the engine in the window. False when the engine or its view
  // cannot be created.
  bool OnWindowCreated() override;

  // Shuts the engine down between the ending and ended callbacks.
  void OnWindowDestroyed() noexcept override;

 private:
  const EngineProject engine_project_;
  std::unique_ptr<flutter::FlutterViewController> view_controller_;
  std::vector<WindowMessageHook*> hooks_;
  std::function<void(const RunningEngine&)> engine_started_;
  std::function<void()> first_frame_;
  std::function<void()> engine_ending_;
  std::function<void()> engine_ended_;
};
