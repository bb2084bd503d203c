// The parts of the player the host attaches to its window beside the engine.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_feature.h"
#include "drop/drop_events.h"
#include "drop/run_folder.h"
#include "media/media_session.h"
#include "win32/com_ptr.h"
#include "windowing/opened_items_channel.h"

// Removes the dropped files that ended (or crashed) runs left behind, off the
// window's thread and only once the window is shown.
class FolderSweepFeature final : public WindowFeature {
 public:
  void Attach(const RunningEngine& engine) override;
  void Shown() noexcept override;
  // What the cleanup did not reach, the next start does.
  void Detach() noexcept override;

 private:
  std::unique_ptr<EndedRunCleanup> cleanup_;
};

// The drop target on the engine's view, which reports drags on "desktop_drop".
class DropTargetFeature final : public WindowFeature {
 public:
  // Replaces whatever drop target a plugin registered on the view; without
  // one the window simply works without drag and drop.
  void Attach(const RunningEngine& engine) override;
  // Withdraws the target: a drag source may hold it beyond this point, and
  // from here on it sends nothing. Copies still running are cancelled, and
  // their workers get at most 2 s in all to end.
  void Detach() noexcept override;

  IDropTarget* target() const noexcept { return target_.get(); }

 private:
  ComPtr<IDropTarget> target_;
  HWND view_ = nullptr;
};

// The shell falls back to WM_DROPFILES where OLE cannot reach the view (an
// elevated player, or no drop target above); where OLE can, it never uses it.
// Such drops are reported as OLE drops are.
class FileDropFallback final : public WindowFeature {
 public:
  void Attach(const RunningEngine& engine) override;
  // A drop handle reaching a window that cannot report it is finished (when
  // it passes the drop check) and nothing is sent.
  std::optional<LRESULT> HandleMessage(HWND window, UINT message, WPARAM wparam,
                                       LPARAM lparam) noexcept override;
  void Detach() noexcept override;

 private:
  std::unique_ptr<DropEvents> events_;
  HWND view_ = nullptr;
};

// The player in the system's media controls.
class MediaFeature final : public WindowFeature {
 public:
  void Attach(const RunningEngine& engine) override;
  std::optional<LRESULT> HandleMessage(HWND window, UINT message, WPARAM wparam,
                                       LPARAM lparam) noexcept override;
  // Its handler goes before the engine, and the machine is free to sleep
  // once the window is.
  void Detach() noexcept override;

 private:
  std::unique_ptr<MediaSession> session_;
};

// Items opened from outside (other launches, the shell's open verb), sent on
// "desktop_open".
class OpenChannelFeature final : public WindowFeature {
 public:
  void Attach(const RunningEngine& engine) override;
  void Detach() noexcept override;

  // False when not attached or nothing could be sent.
  bool OpenFiles(std::vector<std::string> items) noexcept;

 private:
  std::unique_ptr<OpenedItemsChannel> channel_;
};
