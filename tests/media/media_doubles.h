// Recording doubles of the system services behind the media session: the
// taskbar, the transport controls (reached through a double of runtime
// activation, as the class's interop would give them) and the power
// functions. Each is installed for the life of its object.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/power_request.h"
#include "media/taskbar_buttons.h"
#include "media/transport_controls.h"

namespace velunor_test {

struct RecordedThumbButton {
  UINT id;
  bool has_icon;
  HICON icon;
  std::wstring tooltip;
  bool enabled;
};

struct TaskbarCall {
  enum Kind { kInit, kAddButtons, kUpdateButtons, kProgressState, kProgressValue };
  explicit TaskbarCall(Kind call_kind, HWND call_window = nullptr)
      : kind(call_kind), window(call_window) {}
  Kind kind;
  HWND window = nullptr;
  std::vector<RecordedThumbButton> buttons;
  TBPFLAG state = TBPF_NOPROGRESS;
  ULONGLONG completed = 0;
  ULONGLONG total = 0;
};

// Installs a taskbar object that records every call and answers S_OK.
class RecordingTaskbar {
 public:
  RecordingTaskbar();
  ~RecordingTaskbar();
  RecordingTaskbar(const RecordingTaskbar&) = delete;
  RecordingTaskbar& operator=(const RecordingTaskbar&) = delete;

  static std::vector<TaskbarCall> Calls();
  static void Clear();
  // Taskbar objects made and not yet released.
  static int LiveObjects();

 private:
  TaskbarListFactory previous_;
};

// What the transport controls show, as the double holds it.
struct TransportControlsView {
  bool enabled = false;
  bool play = false, pause = false, stop = false, previous = false, next = false;
  winrt_media::MediaPlaybackStatus status = winrt_media::MediaPlaybackStatus_Closed;
  winrt_media::MediaPlaybackType type = winrt_media::MediaPlaybackType_Unknown;
  std::wstring title, artist, album, subtitle;
  int64_t start = -1, end = -1, min_seek = -1, max_seek = -1, position = -1;
  int display_updates = 0;
  int timeline_updates = 0;
  // Every put_ call, counted: a state that changes nothing sends nothing.
  int calls = 0;
  bool listening = false;
  HWND window = nullptr;
  bool operator==(const TransportControlsView&) const = default;
};

// Installs a runtime activation that gives the double's interop and timeline
// properties; every other class is not registered.
class FakeTransportControls {
 public:
  FakeTransportControls();
  ~FakeTransportControls();
  FakeTransportControls(const FakeTransportControls&) = delete;
  FakeTransportControls& operator=(const FakeTransportControls&) = delete;

  static TransportControlsView View();
  // Presses a button as the system does: on a thread of its own, through the
  // handler the player added. False when no handler is added.
  static bool PressOnAnotherThread(winrt_media::SystemMediaTransportControlsButton button);

 private:
  RuntimeActivation previous_;
};

struct PowerCall {
  enum Kind { kCreate, kSet, kClear, kExecutionState };
  explicit PowerCall(Kind call_kind, POWER_REQUEST_TYPE request_type = PowerRequestSystemRequired)
      : kind(call_kind), type(request_type) {}
  Kind kind;
  POWER_REQUEST_TYPE type;
  std::wstring reason;
  EXECUTION_STATE flags = 0;
};

// Installs power functions that record every call. With requests available
// they succeed; without, creating one fails as it does under Wine, and the
// execution state goes to the system's real function.
class RecordingPower {
 public:
  explicit RecordingPower(bool requests_available);
  ~RecordingPower();
  RecordingPower(const RecordingPower&) = delete;
  RecordingPower& operator=(const RecordingPower&) = delete;

  static std::vector<PowerCall> Calls();
  static void Clear();
  // From now on setting a request of this type fails (created requests
  // still succeed), as on a system that refuses it.
  static void FailSets(POWER_REQUEST_TYPE type);
  // The request types held now by the double's requests.
  static bool SystemHeld();
  static bool DisplayHeld();
  // Request handles created and not closed.
  static int OpenRequests();

 private:
  PowerFunctions previous_;
};

}  // namespace velunor_test
