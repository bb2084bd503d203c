#include "media/media_session.h"

#include <exception>
#include <utility>
#include <variant>

#include "engine/standard_method_codec.h"
#include "media/app_command_table.h"
#include "media/media_channel.h"
#include "win32/message_filter.h"

namespace {

// Posted by the transport controls' thread; registered, so it cannot meet a
// private message of another part of the window.
constexpr wchar_t kButtonMessageName[] = L"VelunorPlayer.MediaButton";

WakeNeed WakeNeedFor(const PlaybackState& state) {
  if (state.status != PlaybackStatus::kPlaying) return WakeNeed::kNone;
  return state.is_video ? WakeNeed::kSystemAndDisplay : WakeNeed::kSystem;
}

}  // namespace

MediaSession::MediaSession(HWND window, flutter::BinaryMessenger* messenger)
    : window_(window),
      channel_(messenger, kMediaChannel, &flutter::StandardMethodCodec::GetInstance()),
      taskbar_created_message_(RegisterWindowMessageW(L"TaskbarButtonCreated")),
      button_message_(RegisterWindowMessageW(kButtonMessageName)),
      transport_controls_(TransportControls::ForWindow(window, button_message_)),
      taskbar_(window) {
  channel_.SetMethodCallHandler(
      [this](const flutter::MethodCall& call, std::unique_ptr<flutter::MethodResult> result) {
        OnMethodCall(call, *result);
      });
  // The shell runs at the user's level: an elevated player admits the
  // taskbar's message and its buttons' clicks, and takes from WM_COMMAND only
  // the clicks of its own buttons.
  AdmitFromLowerLevels(window, {taskbar_created_message_, WM_COMMAND});
}

MediaSession::~MediaSession() { Close(); }

void MediaSession::Close() noexcept {
  if (!open_) return;
  open_ = false;
  channel_.SetMethodCallHandler(nullptr);
  power_.Hold(WakeNeed::kNone);
  transport_controls_.reset();
}

bool MediaSession::HandleWindowMessage(UINT message, WPARAM wparam, LPARAM lparam,
                                       LRESULT& result) noexcept {
  if (!open_) return false;
  if (message == WM_APPCOMMAND) {
    const std::optional<MediaCommand> command =
        MediaCommandForAppCommand(GET_APPCOMMAND_LPARAM(lparam));
    if (!command) return false;
    SendCommand(*command);
    // Handled: the system must not act on the key a second time.
    result = TRUE;
    return true;
  }
  if (message == WM_COMMAND) {
    const std::optional<MediaCommand> command = taskbar_.CommandForClick(wparam);
    if (!command) return false;
    SendCommand(*command);
    result = 0;
    return true;
  }
  if (message == button_message_ && button_message_ != 0) {
    if (const std::optional<MediaCommand> command = MediaCommandFromNumber(wparam)) {
      SendCommand(*command);
    }
    result = 0;
    return true;
  }
  if (message == taskbar_created_message_ && taskbar_created_message_ != 0) {
    taskbar_.OnTaskbarButtonCreated(state_);
    result = 0;
    return true;
  }
  return false;
}

void MediaSession::OnMethodCall(const flutter::MethodCall& call, flutter::MethodResult& result) {
  if (call.method_name() != kSetPlaybackStateMethod) {
    result.NotImplemented();
    return;
  }
  std::variant<PlaybackState, PlaybackStateError> decoded = DecodePlaybackState(call.arguments());
  if (const auto* error = std::get_if<PlaybackStateError>(&decoded)) {
    result.Error(kInvalidArgumentsError, error->message);
    return;
  }
  state_ = std::move(std::get<PlaybackState>(decoded));
  ShowState();
  result.Success();
}

void MediaSession::ShowState() noexcept {
  if (transport_controls_) transport_controls_->Show(state_);
  taskbar_.Show(state_);
  power_.Hold(WakeNeedFor(state_));
}

void MediaSession::SendCommand(MediaCommand command) noexcept {
  try {
    channel_.InvokeMethod(kMediaCommandMethod,
                          std::make_unique<flutter::EncodableValue>(MediaCommandName(command)));
  } catch (const std::exception&) {
    // Out of memory: the key press is lost, as a key press may be.
  }
}
