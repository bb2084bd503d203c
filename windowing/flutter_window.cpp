#include "windowing/flutter_window.h"

#include <exception>
#include <optional>
#include <utility>

#include "drop/dropped_files_message.h"
#include "drop/url_drop_target.h"
#include "drop/virtual_file_folders.h"
#include "windowing/file_drop_acceptance.h"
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
  // Files dropped into runs that ended (or crashed) with one of them still
  // open are left for this moment.
  RemoveFoldersOfEndedRuns();

  RECT bounds = ClientBounds();
  view_controller_ = std::make_unique<flutter::FlutterViewController>(
      bounds.right - bounds.left, bounds.bottom - bounds.top, engine_project_);
  flutter::FlutterEngine* engine = view_controller_->engine();
  flutter::FlutterView* view = view_controller_->view();
  if (engine == nullptr || view == nullptr) {
    return false;
  }

  RegisterEnginePlugins(engine);
  AttachChildView(view->GetNativeWindow());
  // Replaces whatever drop target a plugin registered on the view; without
  // one the window simply works without drag and drop.
  drop_target_ = ComPtr<IDropTarget>::Adopt(
      InstallUrlDropTarget(view->GetNativeWindow(), engine->messenger()));
  // The shell falls back to WM_DROPFILES where OLE cannot reach the view (an
  // elevated player, or no drop target above); where OLE can, it never uses it.
  try {
    file_drop_events_ = std::make_unique<DropEvents>(engine->messenger());
    AcceptFileDrops(native_window());
  } catch (const std::exception&) {
    // Out of memory: the window works without the fallback.
  }
  try {
    media_session_ = std::make_unique<MediaSession>(native_window(), engine->messenger());
  } catch (const std::exception&) {
    // Out of memory: the window works without the media controls.
  }
  try {
    opened_items_ = std::make_unique<OpenedItemsChannel>(engine->messenger());
  } catch (const std::exception&) {
    // Out of memory: items opened from outside are not shown.
  }

  engine->SetNextFrameCallback([this]() { RevealWindow(); });
  // A frame may already have been drawn before the callback was set; this
  // makes sure one follows it.
  view_controller_->ForceRedraw();
  return true;
}

bool FlutterWindow::OpenFiles(std::vector<std::string> items) noexcept {
  return opened_items_ != nullptr && opened_items_->OpenFiles(std::move(items));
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
  LRESULT media_result = 0;
  if (media_session_ != nullptr &&
      media_session_->HandleWindowMessage(message, wparam, lparam, media_result)) {
    return media_result;
  }
  if (message == WM_DROPFILES) {
    const auto drop = reinterpret_cast<HDROP>(wparam);
    if (file_drop_events_ != nullptr && view_controller_ != nullptr &&
        view_controller_->view() != nullptr) {
      DeliverDroppedFiles(drop, window, view_controller_->view()->GetNativeWindow(),
                          *file_drop_events_);
    } else {
      DiscardDroppedFiles(drop);
    }
    return 0;
  }
  return Win32Window::HandleWindowMessage(window, message, wparam, lparam);
}

void FlutterWindow::OnWindowDestroyed() noexcept {
  if (drop_target_) {
    if (view_controller_ != nullptr && view_controller_->view() != nullptr) {
      RevokeDragDrop(view_controller_->view()->GetNativeWindow());
    }
    // A drag source may hold the target beyond this point; it must not send
    // through the messenger that goes with the engine below. Copies still
    // running are cancelled, and their workers get at most 2 s in all to
    // end before the run's folder is removed.
    DetachUrlDropTarget(drop_target_.get());
    drop_target_.Reset();
  }
  if (file_drop_events_ != nullptr) {
    file_drop_events_->Detach();
    file_drop_events_.reset();
  }
  // Its handler must be gone before the engine, and the machine free to
  // sleep once the window is.
  if (media_session_ != nullptr) {
    media_session_->Close();
    media_session_.reset();
  }
  opened_items_.reset();
  // reset() clears the field before the controller goes, so a message that
  // arrives during the engine's shutdown finds no controller.
  view_controller_.reset();
  // Once the application is gone, so are the files it had open, except those
  // another program still holds: the next start removes them.
  RemoveRunFolder();
  Win32Window::OnWindowDestroyed();
}
