// The top-level window that hosts the engine's view: it starts the engine for
// its client area, registers the plugins, installs the drop target on the
// view, answers the application on "desktop_media" and shows itself once the
// engine has drawn.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

#include "drop/drop_events.h"
#include "engine/engine_project.h"
#include "engine/flutter_view_controller.h"
#include "media/media_session.h"
#include "win32/com_ptr.h"
#include "windowing/opened_items_channel.h"
#include "windowing/win32_window.h"

class FlutterWindow : public Win32Window {
 public:
  explicit FlutterWindow(const EngineProject& project);
  // Tears a window that is still open down through OnWindowDestroyed.
  ~FlutterWindow() override;

  // Sends items opened from outside (other launches, the shell's open verb)
  // to the application on "desktop_open"; false without an engine.
  bool OpenFiles(std::vector<std::string> items) noexcept;

 protected:
  // Offers every message to the engine first; what it does not consume goes
  // on to the base handling, a font change also reloads the engine's fonts,
  // and dropped files that arrive as WM_DROPFILES are reported as OLE drops are.
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) noexcept override;

  // Removes the dropped files that ended runs left behind. False when the
  // engine or its view cannot be created.
  bool OnWindowCreated() override;

  // Withdraws the drop target, which sends through the engine's messenger,
  // then shuts the engine down and removes this run's dropped files.
  void OnWindowDestroyed() noexcept override;

  // The drop target installed on the engine's view; null without one.
  IDropTarget* drop_target() const noexcept { return drop_target_.get(); }

 private:
  const EngineProject engine_project_;
  std::unique_ptr<flutter::FlutterViewController> view_controller_;
  ComPtr<IDropTarget> drop_target_;
  // Reports drops that arrive as WM_DROPFILES; null without an engine.
  std::unique_ptr<DropEvents> file_drop_events_;
  // The player in the system's media controls; null without an engine.
  std::unique_ptr<MediaSession> media_session_;
  // Items opened from outside; null without an engine.
  std::unique_ptr<OpenedItemsChannel> opened_items_;
};
