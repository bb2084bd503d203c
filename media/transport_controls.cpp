/*
 * Mirrors a playback state onto the system's media controls and posts their button presses to a
 * window. ForWindow reaches the runtime through a replaceable pair of activation functions, gets
 * the controls of the window and registers a handler that translates a button into a command
 * number. Show then sends buttons, timeline and display text in turn, each part comparing the new
 * state with shown_ and skipping what is equal; shown_ is replaced only after all three. The
 * handler runs on a system thread and touches no member of TransportControls, only its own window
 * and message.
 */
#include "media/transport_controls.h"

#include <objidl.h>

#include <limits>
#include <string>
#include <utility>

#include "media/media_command.h"
#include "win32/hstring.h"
#include "win32/utf8_conversion.h"

namespace {

using namespace winrt_media;

using GetActivationFactoryFunction = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
using ActivateInstanceFunction = HRESULT(WINAPI*)(HSTRING, IInspectable**);

// Looked up, not imported: the program also runs where the runtime is missing.
template <typename Function>
Function CombaseFunction(const char* name) {
  // Never freed, so the function pointers taken from the library stay valid for the life of the
  // process.
  static HMODULE combase = LoadLibraryW(L"combase.dll");
  if (combase == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(combase, name)));
}

HRESULT SystemActivationFactory(const wchar_t* class_id, REFIID interface_id, void** factory) {
  static const auto get = CombaseFunction<GetActivationFactoryFunction>("RoGetActivationFactory");
  const UniqueHString name = UniqueHString::Make(class_id);
  // Without the runtime this fails like a class that is not registered, so ForWindow returns null
  // by its normal path.
  if (get == nullptr || name.get() == nullptr) return E_NOTIMPL;
  return get(name.get(), interface_id, factory);
}

HRESULT SystemActivateInstance(const wchar_t* class_id, IInspectable** instance) {
  static const auto activate = CombaseFunction<ActivateInstanceFunction>("RoActivateInstance");
  const UniqueHString name = UniqueHString::Make(class_id);
  if (activate == nullptr || name.get() == nullptr) return E_NOTIMPL;
  return activate(name.get(), instance);
}

RuntimeActivation runtime_activation{&SystemActivationFactory, &SystemActivateInstance};

// Asks an object for another of its interfaces; the result is empty when the object is null or
// lacks it. QueryInterface returns a reference that is already counted, so it is adopted and not
// counted again.
template <typename Interface>
ComPtr<Interface> Query(IUnknown* object) {
  Interface* found = nullptr;
  if (object == nullptr ||
      FAILED(object->QueryInterface(__uuidof(Interface), reinterpret_cast<void**>(&found)))) {
    return {};
  }
  return ComPtr<Interface>::Adopt(found);
}

std::optional<MediaCommand> CommandForButton(SystemMediaTransportControlsButton button) {
  switch (button) {
    case SystemMediaTransportControlsButton_Play:
      return MediaCommand::kPlay;
    case SystemMediaTransportControlsButton_Pause:
      return MediaCommand::kPause;
    case SystemMediaTransportControlsButton_Stop:
      return MediaCommand::kStop;
    case SystemMediaTransportControlsButton_Next:
      return MediaCommand::kNext;
    case SystemMediaTransportControlsButton_Previous:
      return MediaCommand::kPrevious;
    // Record, rewind, the channel buttons and the like have no command; Invoke drops them.
    default:
      return std::nullopt;
  }
}

// Called by the system on a thread of its own: it only posts to the window.
// Agile, so the system calls it directly from any thread.
class ButtonPressedHandler final : public IButtonPressedHandler, public IAgileObject {
 public:
  ButtonPressedHandler(HWND window, UINT message) noexcept : window_(window), message_(message) {}

  // Both bases derive from IUnknown, so a plain cast to it would be ambiguous. IUnknown is always
  // answered through the IButtonPressedHandler base, since COM compares IUnknown pointers to tell
  // whether two interfaces belong to one object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interface_id, IID_IUnknown) ||
        IsEqualIID(interface_id, __uuidof(IButtonPressedHandler))) {
      *object = static_cast<IButtonPressedHandler*>(this);
    } else if (IsEqualIID(interface_id, __uuidof(IAgileObject))) {
      *object = static_cast<IAgileObject*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    // The count is taken from the decrement's own result: reading references_ again could see
    // another thread's change, or an object already deleted.
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE
  Invoke(ISystemMediaTransportControls*,
         ISystemMediaTransportControlsButtonPressedEventArgs* args) noexcept override {
    SystemMediaTransportControlsButton button{};
    if (args == nullptr || FAILED(args->get_Button(&button))) return S_OK;
    if (const std::optional<MediaCommand> command = CommandForButton(button)) {
      PostMessageW(window_, message_, MediaCommandNumber(*command), 0);
    }
    return S_OK;
  }

 private:
  ~ButtonPressedHandler() = default;

  HWND window_;
  UINT message_;
  // Starts at one for the creator, whose reference ForWindow adopts.
  LONG references_ = 1;
};

MediaPlaybackStatus StatusFor(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::kPlaying:
      return MediaPlaybackStatus_Playing;
    case PlaybackStatus::kPaused:
      return MediaPlaybackStatus_Paused;
    case PlaybackStatus::kStopped:
      return MediaPlaybackStatus_Stopped;
    case PlaybackStatus::kNone:
      break;
  }
  return MediaPlaybackStatus_Closed;
}

// Milliseconds as the runtime's 100-nanosecond units, held within range.
TimeSpan Span(int64_t milliseconds) {
  // One millisecond is 10000 units, so 1500 ms becomes 15000000. Values above 922337203685477 ms
  // would overflow in the multiplication and are cut to that limit first.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10000;
  return TimeSpan{(milliseconds > kLimit ? kLimit : milliseconds) * 10000};
}

// The member pointer picks the property, so title and artist share one conversion. The converted
// string is owned here and outlives the call.
void PutText(HRESULT (STDMETHODCALLTYPE IMusicDisplayProperties::*put)(HSTRING),
             IMusicDisplayProperties* properties, const std::string& text) {
  const UniqueHString value = UniqueHString::Make(Utf8ToUtf16(text));
  (properties->*put)(value.get());
}

}  // namespace

RuntimeActivation ReplaceRuntimeActivation(const RuntimeActivation& activation) noexcept {
  const RuntimeActivation previous = runtime_activation;
  runtime_activation = activation;
  return previous;
}

// Each step that yields the controls must succeed or the result is null. The button handler is
// optional: without it the player is shown, but its buttons send nothing.
std::unique_ptr<TransportControls> TransportControls::ForWindow(HWND window,
                                                                UINT button_message) noexcept {
  ISystemMediaTransportControlsInterop* interop_pointer = nullptr;
  if (FAILED(runtime_activation.get_activation_factory(
          kTransportControlsClass, __uuidof(ISystemMediaTransportControlsInterop),
          reinterpret_cast<void**>(&interop_pointer))) ||
      interop_pointer == nullptr) {
    return nullptr;
  }
  const auto interop = ComPtr<ISystemMediaTransportControlsInterop>::Adopt(interop_pointer);
  ISystemMediaTransportControls* controls_pointer = nullptr;
  if (FAILED(interop->GetForWindow(window, __uuidof(ISystemMediaTransportControls),
                                   reinterpret_cast<void**>(&controls_pointer))) ||
      controls_pointer == nullptr) {
    return nullptr;
  }
  std::unique_ptr<TransportControls> made;
  try {
    // The allocation may throw, and an exception leaving this noexcept function would end the
    // program.
    made.reset(
        new TransportControls(ComPtr<ISystemMediaTransportControls>::Adopt(controls_pointer)));
  } catch (...) {
    return nullptr;
  }
  const auto handler = ComPtr<IButtonPressedHandler>::Adopt(
      new (std::nothrow) ButtonPressedHandler(window, button_message));
  if (handler &&
      SUCCEEDED(made->controls_->add_ButtonPressed(handler.get(), &made->button_token_))) {
    // Records that button_token_ is valid, which the destructor needs to know before it
    // unregisters.
    made->listening_ = true;
  }
  // Off the overlay until the application says something plays.
  made->controls_->put_IsEnabled(false);
  return made;
}

TransportControls::~TransportControls() {
  // Unregistered first, while controls_ is still held. Presses already posted stay in the window's
  // queue, so the message can still arrive after this object is gone.
  if (listening_) controls_->remove_ButtonPressed(button_token_);
  controls_->put_PlaybackStatus(MediaPlaybackStatus_Closed);
  controls_->put_IsEnabled(false);
}

void TransportControls::Show(const PlaybackState& state) noexcept {
  // These two cannot throw, and shown_ still holds the earlier state while all three parts compare
  // against it.
  ShowButtons(state);
  ShowTimeline(state);
  try {
    ShowDisplay(state);
    if (shown_) {
      *shown_ = state;
    } else {
      shown_ = std::make_unique<PlaybackState>(state);
    }
  } catch (...) {
    // Out of memory: everything is sent again next time.
    shown_.reset();
  }
}

void TransportControls::ShowButtons(const PlaybackState& state) noexcept {
  const bool enabled = state.status != PlaybackStatus::kNone;
  if (shown_ && shown_->status == state.status && shown_->can_previous == state.can_previous &&
      shown_->can_next == state.can_next) {
    return;
  }
  controls_->put_IsEnabled(enabled);
  controls_->put_IsPlayEnabled(enabled);
  controls_->put_IsPauseEnabled(enabled);
  controls_->put_IsStopEnabled(enabled);
  // In kNone previous and next are off even if the state allows them.
  controls_->put_IsPreviousEnabled(enabled && state.can_previous);
  controls_->put_IsNextEnabled(enabled && state.can_next);
  controls_->put_PlaybackStatus(StatusFor(state.status));
}

void TransportControls::ShowDisplay(const PlaybackState& state) {
  // ClearAll below wipes the whole display, so one changed field means all of them are sent again.
  if (shown_ && shown_->is_video == state.is_video && shown_->title == state.title &&
      shown_->artist == state.artist && shown_->album == state.album) {
    return;
  }
  ISystemMediaTransportControlsDisplayUpdater* updater_pointer = nullptr;
  if (FAILED(controls_->get_DisplayUpdater(&updater_pointer)) || updater_pointer == nullptr) return;
  const auto updater = ComPtr<ISystemMediaTransportControlsDisplayUpdater>::Adopt(updater_pointer);
  // What the earlier kind of display held must not linger.
  updater->ClearAll();
  if (state.is_video) {
    updater->put_Type(MediaPlaybackType_Video);
    IVideoDisplayProperties* video_pointer = nullptr;
    if (SUCCEEDED(updater->get_VideoProperties(&video_pointer)) && video_pointer != nullptr) {
      const auto video = ComPtr<IVideoDisplayProperties>::Adopt(video_pointer);
      const UniqueHString title = UniqueHString::Make(Utf8ToUtf16(state.title));
      // Video properties have no artist, so the artist goes into the subtitle; the album is not
      // shown for a video.
      const UniqueHString subtitle = UniqueHString::Make(Utf8ToUtf16(state.artist));
      video->put_Title(title.get());
      video->put_Subtitle(subtitle.get());
    }
  } else {
    updater->put_Type(MediaPlaybackType_Music);
    IMusicDisplayProperties* music_pointer = nullptr;
    if (SUCCEEDED(updater->get_MusicProperties(&music_pointer)) && music_pointer != nullptr) {
      const auto music = ComPtr<IMusicDisplayProperties>::Adopt(music_pointer);
      PutText(&IMusicDisplayProperties::put_Title, music.get(), state.title);
      PutText(&IMusicDisplayProperties::put_Artist, music.get(), state.artist);
      // The album title lives on a second interface. Where it is missing, title and artist are
      // still shown.
      if (const auto album = Query<IMusicDisplayProperties2>(music.get())) {
        const UniqueHString album_title = UniqueHString::Make(Utf8ToUtf16(state.album));
        album->put_AlbumTitle(album_title.get());
      }
    }
  }
  updater->Update();
}

void TransportControls::ShowTimeline(const PlaybackState& state) noexcept {
  if (shown_ && shown_->position_ms == state.position_ms &&
      shown_->duration_ms == state.duration_ms) {
    return;
  }
  // The timeline needs this second interface; without it the rest of the controls works as before.
  const auto controls2 = Query<ISystemMediaTransportControls2>(controls_.get());
  if (!controls2) return;
  IInspectable* instance = nullptr;
  if (FAILED(runtime_activation.activate_instance(kTimelinePropertiesClass, &instance)) ||
      instance == nullptr) {
    return;
  }
  const auto inspectable = ComPtr<IInspectable>::Adopt(instance);
  const auto timeline = Query<ISystemMediaTransportControlsTimelineProperties>(inspectable.get());
  if (!timeline) return;
  // Without a duration the timeline is empty: nothing to seek in.
  const int64_t duration = state.duration_ms.value_or(0);
  // The position is dropped with the duration, or it would lie past an end of zero: 5000 ms
  // without a duration gives 0.
  const int64_t position = state.duration_ms ? state.position_ms.value_or(0) : 0;
  timeline->put_StartTime(Span(0));
  timeline->put_EndTime(Span(duration));
  timeline->put_MinSeekTime(Span(0));
  timeline->put_MaxSeekTime(Span(duration));
  timeline->put_Position(Span(position));
  controls2->UpdateTimelineProperties(timeline.get());
}
