// The system media transport controls of the top-level window (Windows 10
// and later): the overlay and the lock screen show what plays, and their
// buttons, and the media keys of a player that is not in front, come back as
// commands.
#pragma once

#include <windows.h>

#include <memory>

#include "media/playback_state.h"
#include "media/transport_controls_interfaces.h"
#include "win32/com_ptr.h"

// How runtime classes are reached: the activation factory of a class, and a
// new instance of one. Tests replace both with doubles of the classes.
struct RuntimeActivation {
  HRESULT (*get_activation_factory)(const wchar_t* class_id, REFIID interface_id, void** factory);
  HRESULT (*activate_instance)(const wchar_t* class_id, IInspectable** instance);
};
// Returns the activation in use before.
RuntimeActivation ReplaceRuntimeActivation(const RuntimeActivation& activation) noexcept;

class TransportControls {
 public:
  // Null where the system has none (before Windows 10, or where the class is
  // not registered). A pressed button is posted to `window` as
  // `button_message` with the command's number (MediaCommandNumber) as its
  // WPARAM: the system calls on a thread of its own, and only the UI thread
  // may reach the engine.
  static std::unique_ptr<TransportControls> ForWindow(HWND window, UINT button_message) noexcept;

  // Stops listening to the buttons and takes the player off the overlay.
  ~TransportControls();
  TransportControls(const TransportControls&) = delete;
  TransportControls& operator=(const TransportControls&) = delete;

  // Shows a state; only what changed is sent to the system.
  void Show(const PlaybackState& state) noexcept;

 private:
  explicit TransportControls(ComPtr<winrt_media::ISystemMediaTransportControls> controls) noexcept
      : controls_(std::move(controls)) {}

  void ShowButtons(const PlaybackState& state) noexcept;
  // May throw when memory runs out.
  void ShowDisplay(const PlaybackState& state);
  void ShowTimeline(const PlaybackState& state) noexcept;

  ComPtr<winrt_media::ISystemMediaTransportControls> controls_;
  EventRegistrationToken button_token_{};
  bool listening_ = false;
  // What the system shows now; nothing before it was first sent.
  std::unique_ptr<PlaybackState> shown_;
};
