/*
 * Mirrors a playback state onto the shell's taskbar object and turns thumbnail button clicks back
 * into commands. OnTaskbarButtonCreated has to come first: it makes the taskbar object and adds
 * the buttons, and until that has worked Show does nothing. buttons_ and progress_ remember what
 * was last sent, so an equal state costs no call to the shell, and CommandForClick answers from
 * buttons_, not from the application's latest state.
 */
#include "media/taskbar_buttons.h"

#include <cwchar>

#include "media/media_button_icons.h"

namespace {

HRESULT CreateTaskbarList(ITaskbarList3** taskbar) {
  return CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3),
                          reinterpret_cast<void**>(taskbar));
}

TaskbarListFactory taskbar_list_factory = &CreateTaskbarList;

TBPFLAG ProgressFlag(const PlaybackState& state) {
  // A zero duration gives no fraction to draw, so it counts as unknown.
  if (!state.duration_ms || *state.duration_ms == 0) return TBPF_NOPROGRESS;
  switch (state.status) {
    case PlaybackStatus::kPlaying:
      return TBPF_NORMAL;
    case PlaybackStatus::kPaused:
      return TBPF_PAUSED;
    default:
      return TBPF_NOPROGRESS;
  }
}

void SetButton(THUMBBUTTON& button, UINT id, HICON icon, const wchar_t* tooltip, bool enabled) {
  button.dwMask = static_cast<THUMBBUTTONMASK>(THB_ICON | THB_TOOLTIP | THB_FLAGS);
  button.iId = id;
  button.hIcon = icon;
  // ShowButtons passes a zeroed structure, so copying at most one character less than the array
  // holds leaves a terminator even after a tooltip that was cut.
  wcsncpy(button.szTip, tooltip, sizeof(button.szTip) / sizeof(button.szTip[0]) - 1);
  button.dwFlags = enabled ? THBF_ENABLED : THBF_DISABLED;
}

}  // namespace

TaskbarListFactory ReplaceTaskbarListFactory(TaskbarListFactory factory) noexcept {
  const TaskbarListFactory previous = taskbar_list_factory;
  taskbar_list_factory = factory;
  return previous;
}

void TaskbarButtons::OnTaskbarButtonCreated(const PlaybackState& state) noexcept {
  // A new button of a restarted shell starts without buttons or progress.
  buttons_.reset();
  // Emptying both also makes ShowButtons add rather than update, and sends the progress even if
  // the state is the same.
  progress_.reset();
  if (!taskbar_) {
    ITaskbarList3* made = nullptr;
    if (FAILED(taskbar_list_factory(&made)) || made == nullptr) return;
    taskbar_ = ComPtr<ITaskbarList3>::Adopt(made);
    // The shell's object must be initialised before its other methods are used; one that fails is
    // dropped, so the next taskbar button tries with a new one.
    if (FAILED(taskbar_->HrInit())) {
      taskbar_.Reset();
      return;
    }
  }
  ShowButtons(state);
  ShowProgress(state);
}

void TaskbarButtons::Show(const PlaybackState& state) noexcept {
  // Before the shell made the button there is nothing to show on.
  if (!taskbar_ || !buttons_) return;
  ShowButtons(state);
  ShowProgress(state);
}

std::optional<MediaCommand> TaskbarButtons::CommandForClick(WPARAM wparam) const noexcept {
  // A button never shown, or shown disabled, asks for nothing: the click
  // may have been on its way while the state changed, or be forged.
  if (HIWORD(wparam) != THBN_CLICKED || !buttons_) return std::nullopt;
  switch (LOWORD(wparam)) {
    case kPreviousButtonId:
      if (!buttons_->can_previous) return std::nullopt;
      return MediaCommand::kPrevious;
    case kNextButtonId:
      if (!buttons_->can_next) return std::nullopt;
      return MediaCommand::kNext;
    case kPlayPauseButtonId:
      if (!buttons_->play_pause_enabled) return std::nullopt;
      return buttons_->pause ? MediaCommand::kPause : MediaCommand::kPlay;
    default:
      return std::nullopt;
  }
}

void TaskbarButtons::ShowButtons(const PlaybackState& state) noexcept {
  // Play/pause is enabled in any state but kNone; a stopped player shows play.
  const ButtonsShown wanted{state.status == PlaybackStatus::kPlaying,
                            state.status != PlaybackStatus::kNone, state.can_previous,
                            state.can_next};
  if (buttons_ == wanted) return;
  THUMBBUTTON buttons[3]{};
  SetButton(buttons[0], kPreviousButtonId, Icon(kPreviousIconId, previous_icon_), kPreviousTooltip,
            wanted.can_previous);
  SetButton(buttons[1], kPlayPauseButtonId,
            wanted.pause ? Icon(kPauseIconId, pause_icon_) : Icon(kPlayIconId, play_icon_),
            wanted.pause ? kPauseTooltip : kPlayTooltip, wanted.play_pause_enabled);
  SetButton(buttons[2], kNextButtonId, Icon(kNextIconId, next_icon_), kNextTooltip,
            wanted.can_next);
  // The buttons can be added once per taskbar button; later they are updated.
  const HRESULT result = buttons_ ? taskbar_->ThumbBarUpdateButtons(window_, 3, buttons)
                                  : taskbar_->ThumbBarAddButtons(window_, 3, buttons);
  // After a refused update buttons_ keeps the old value: the next Show tries again, and clicks are
  // still judged by the buttons last accepted.
  if (SUCCEEDED(result)) buttons_ = wanted;
}

void TaskbarButtons::ShowProgress(const PlaybackState& state) noexcept {
  ProgressShown wanted{ProgressFlag(state), 0, 0};
  if (wanted.flag != TBPF_NOPROGRESS) {
    // A position of 30000 ms in a duration of 120000 ms fills a quarter of the bar.
    wanted.completed = static_cast<ULONGLONG>(state.position_ms.value_or(0));
    wanted.total = static_cast<ULONGLONG>(*state.duration_ms);
  }
  if (progress_ == wanted) return;
  if (!progress_ || progress_->flag != wanted.flag) {
    taskbar_->SetProgressState(window_, wanted.flag);
  }
  if (wanted.flag != TBPF_NOPROGRESS) {
    taskbar_->SetProgressValue(window_, wanted.completed, wanted.total);
  }
  progress_ = wanted;
}

HICON TaskbarButtons::Icon(int id, UniqueIcon& slot) noexcept {
  // Loaded on first use and then shared by later updates. A failed load leaves the slot empty, so
  // the next use tries again.
  if (!slot) {
    slot.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                             IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0)));
  }
  return slot.get();
}
