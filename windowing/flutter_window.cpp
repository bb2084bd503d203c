#include "windowing/flutter_window.h"

#include <optional>
#include <utility>

#include "windowing/plugin_registration.h"

FlutterWindow::FlutterWindow(const EngineProject& project) : engine_project_(project) {}

FlutterWindow::~FlutterWindow() {
  // The loop can end through someone else's quit message while the window is
  // still open: its teardown must run while this object is still whole.
  TearDownWindow();
}

bool FlutterWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) {
    return false;
  }
  RECT bounds = ClientBounds();
  view_controller_ = std::make_unique<flutter::FlutterViewController>(
      bounds.right - bounds.left, bounds.bottom - bounds.top, engine_project_);
  flutter::FlutterEngine* engine = view_controller_->engine();
  flutter::FlutterView* view = view_controller_->view();
  if (engine == nullptr || view == nullptr) {
    return false;
  }

  RegisterEnginePlugins(engine);
  const HWND view_window = view->GetNativeWindow();
  AttachChildView(view_window);
  if (engine_started_) engine_started_(RunningEngine{*engine, view_window, native_window()});

  engine->SetNextFrameCallback([this]() {
    RevealWindow();
    if (first_frame_) first_frame_();
  });
  // A frame may already have been drawn before the callback was set; this
  // makes sure one follows it.
  view_controller_->ForceRedraw();
  return true;
}

LRESULT FlutterWindow::HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept {
  if (view_controller_ != nullptr) {
    std::optional<LRESULT> result =
        view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam);
    if (result) {
      return *result;
    }
    if (message == WM_FONTCHANGE && view_controller_->engine() != nullptr) {
      view_controller_->engine()->ReloadSystemFonts();
    }
  }
  for (WindowMessageHook* hook : hooks_) {
    if (std::optional<LRESULT> result = hook->HandleMessage(window, message, wparam, lparam)) {
      return *result;
    }
  }
  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void FlutterWindow::OnWindowDestroyed() noexcept {
  if (engine_ending_) engine_ending_();
  // reset() clears the field before the controller goes, so a message that
  // arrives during the engine's shutdown finds no controller.
  view_controller_.reset();
  if (engine_ended_) engine_ended_();
  Win32Window::OnWindowDestroyed();
}
