// Owns the player's window and wires the features to it: each is attached
// once the engine runs, in the order below, sees the window's messages, and
// is detached in the reverse order before the engine shuts down. Once the
// engine is gone, so are the files this run wrote for drops.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/player_features.h"
#include "windowing/flutter_window.h"

class PlayerHost {
 public:
  explicit PlayerHost(std::unique_ptr<FlutterWindow> window);
  // Tears the window down while the features are still whole.
  ~PlayerHost();

  PlayerHost(const PlayerHost&) = delete;
  PlayerHost& operator=(const PlayerHost&) = delete;

  FlutterWindow& window() noexcept { return *window_; }
  const FlutterWindow& window() const noexcept { return *window_; }

  // Sends items opened from outside (other launches, the shell's open verb)
  // to the application on "desktop_open"; false without an engine.
  bool OpenFiles(std::vector<std::string> items) noexcept;

  // The drop target installed on the engine's view; null without one.
  IDropTarget* drop_target() const noexcept { return drop_target_.target(); }

 private:
  void AttachFeatures(const RunningEngine& engine) noexcept;
  void DetachFeatures() noexcept;

  FolderSweepFeature folder_sweep_;
  DropTargetFeature drop_target_;
  FileDropFallback file_drops_;
  MediaFeature media_;
  OpenChannelFeature open_channel_;
  // In the order of attaching.
  const std::array<WindowFeature*, 5> features_{&folder_sweep_, &drop_target_, &file_drops_,
                                                &media_, &open_channel_};
  // Declared last, so that it goes first.
  std::unique_ptr<FlutterWindow> window_;
};
