// Previous, play/pause and next under the taskbar thumbnail, and the
// playback's progress on the taskbar button.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <optional>

#include "media/media_command.h"
#include "media/playback_state.h"
#include "win32/com_ptr.h"
#include "win32/icon_handle.h"

// Makes the shell's taskbar object; tests replace it with a recording double.
using TaskbarListFactory = HRESULT (*)(ITaskbarList3** taskbar);
// Returns the factory in use before.
TaskbarListFactory ReplaceTaskbarListFactory(TaskbarListFactory factory) noexcept;

// The thumbnail buttons' identifiers, as WM_COMMAND carries them.
enum TaskbarButtonId : UINT { kPreviousButtonId = 1, kPlayPauseButtonId = 2, kNextButtonId = 3 };

class TaskbarButtons {
 public:
  explicit TaskbarButtons(HWND window) noexcept : window_(window) {}

  // The shell made (or, after it restarted, made again) the window's taskbar
  // button: the buttons are added and the state shown.
  void OnTaskbarButtonCreated(const PlaybackState& state) noexcept;
  // Shows a new state; only what changed is sent to the shell.
  void Show(const PlaybackState& state) noexcept;
  // The command of a thumbnail button's click (WM_COMMAND with THBN_CLICKED);
  // nothing for every other WM_COMMAND and for a button not shown or shown
  // disabled. The play/pause button asks for what its icon shows.
  std::optional<MediaCommand> CommandForClick(WPARAM wparam) const noexcept;

 private:
  struct ButtonsShown {
    bool pause;
    bool play_pause_enabled;
    bool can_previous;
    bool can_next;
    bool operator==(const ButtonsShown&) const = default;
  };
  struct ProgressShown {
    TBPFLAG flag;
    ULONGLONG completed;
    ULONGLONG total;
    bool operator==(const ProgressShown&) const = default;
  };

  void ShowButtons(const PlaybackState& state) noexcept;
  void ShowProgress(const PlaybackState& state) noexcept;
  HICON Icon(int id, UniqueIcon& slot) noexcept;

  HWND window_;
  ComPtr<ITaskbarList3> taskbar_;
  UniqueIcon previous_icon_;
  UniqueIcon play_icon_;
  UniqueIcon pause_icon_;
  UniqueIcon next_icon_;
  // What the shell shows now; nothing before it was first sent.
  std::optional<ButtonsShown> buttons_;
  std::optional<ProgressShown> progress_;
};
