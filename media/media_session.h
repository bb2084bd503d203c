// The player in the system's media controls: answers "setPlaybackState" on
// the channel "desktop_media", shows the state on the transport controls and
// the taskbar, keeps the machine awake while something plays, and sends the
// user's media keys and buttons to the application as "mediaCommand".
#pragma once

#include <windows.h>

#include <memory>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "media/media_command.h"
#include "media/playback_state.h"
#include "media/power_request.h"
#include "media/taskbar_buttons.h"
#include "media/transport_controls.h"

class MediaSession {
 public:
  // Sets the channel's handler on the messenger (not owned), which must stay
  // until Close. `window` is the top-level window.
  MediaSession(HWND window, flutter::BinaryMessenger* messenger);
  // Closes if not closed.
  ~MediaSession();
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  // Removes the handler, lets the machine sleep again and takes the player
  // off the transport controls. Must run before the engine shuts down.
  void Close() noexcept;

  // The media keys (WM_APPCOMMAND), the taskbar's button and its clicks,
  // and the transport controls' buttons handed over from their thread.
  // True, with the window procedure's result, when the message was the
  // session's.
  bool HandleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) noexcept;

  const PlaybackState& state() const noexcept { return state_; }

 private:
  void OnMethodCall(const flutter::MethodCall& call, flutter::MethodResult& result);
  void ShowState() noexcept;
  void SendCommand(MediaCommand command) noexcept;

  HWND window_;
  flutter::MethodChannel channel_;
  bool open_ = true;
  PlaybackState state_;
  UINT taskbar_created_message_;
  UINT button_message_;
  std::unique_ptr<TransportControls> transport_controls_;
  TaskbarButtons taskbar_;
  PowerRequest power_;
};
