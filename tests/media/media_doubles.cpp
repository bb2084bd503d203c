/*
 * Puts recording doubles in place of the system's taskbar list, media transport controls and power
 * functions. Each recorder class at the end installs its doubles on construction and restores the
 * previous hooks on destruction, so the code under test reaches them by its usual route. The
 * doubles write to state at namespace scope, which outlives them, so recorders of one kind must
 * not overlap. One mutex guards the taskbar calls and the transport view; the power state has
 * none. Button presses travel the other way, from the test through the stored handler into the
 * code under test.
 */
#include "tests/media/media_doubles.h"

#include <optional>
#include <thread>
#include <utility>

#include "win32/com_ptr.h"
#include "win32/hstring.h"

namespace velunor_test {
namespace {

using namespace winrt_media;

// The static is created on first use, which the language makes thread-safe. The mutex is not
// recursive, so code that holds it must not call Put or Add, which lock it again.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// IUnknown (and IInspectable, where an interface has it) for a double of
// several interfaces; the count is interlocked, the last release deletes.
template <typename First, typename... Rest>
class Fake : public First, public Rest... {
 public:
  // Each interface is a separate base with its own table of functions, so the cast must match the
  // id asked for. IUnknown is answered through First, which gives an object one identity as COM
  // requires. The fold tries the remaining interfaces; if none matches, the result stays null.
  // Success adds a reference that the caller must release.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) noexcept override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, __uuidof(IInspectable)) ||
        IsEqualIID(id, __uuidof(First))) {
      *out = static_cast<First*>(this);
    }
    ((IsEqualIID(id, __uuidof(Rest)) ? (void)(*out = static_cast<Rest*>(this)) : (void)0), ...);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    // The count is kept in a local because the member is gone after the delete.
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }
  // These three carry no override because some bases, such as ITaskbarList3, do not derive from
  // IInspectable. Where a base does declare them, the matching signatures override it all the
  // same, so one template serves both kinds.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) noexcept { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) noexcept { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) noexcept { return E_NOTIMPL; }

 protected:
  // Virtual so that the delete in Release reaches the derived destructor, which TaskbarDouble
  // needs for its count. Protected so that outside code has to go through Release.
  virtual ~Fake() = default;

 private:
  // Starts at 1 for the creator, who hands that reference to the caller or lets a ComPtr adopt it.
  LONG references_ = 1;
};

// ---- The taskbar ----

std::vector<TaskbarCall> taskbar_calls;
// Raised and lowered by the double's constructor and destructor. Clearing the recorded calls does
// not reset it.
int live_taskbars = 0;

std::vector<RecordedThumbButton> Record(UINT count, const THUMBBUTTON* buttons) {
  std::vector<RecordedThumbButton> recorded;
  for (UINT index = 0; index < count; ++index) {
    const THUMBBUTTON& button = buttons[index];
    // A THUMBBUTTON field counts only if its mask bit is set. The last value is therefore true for
    // THB_FLAGS without THBF_DISABLED, and false when the disabled bit is set or the mask lacks
    // THB_FLAGS. The icon handle and the tip are copied whatever the mask says.
    recorded.push_back({button.iId, (button.dwMask & THB_ICON) != 0 && button.hIcon != nullptr,
                        button.hIcon, button.szTip,
                        (button.dwMask & THB_FLAGS) != 0 && (button.dwFlags & THBF_DISABLED) == 0});
  }
  return recorded;
}

// Records the calls that tests look at and answers the rest with E_NOTIMPL. It enforces no order:
// an update of buttons succeeds even if none were added, so tests must check the order in the
// recorded calls.
class TaskbarDouble final : public Fake<ITaskbarList3> {
 public:
  TaskbarDouble() { ++live_taskbars; }
  ~TaskbarDouble() override { --live_taskbars; }

  HRESULT STDMETHODCALLTYPE HrInit() noexcept override {
    return Add(TaskbarCall(TaskbarCall::kInit));
  }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG completed,
                                             ULONGLONG total) noexcept override {
    TaskbarCall call{TaskbarCall::kProgressValue, window};
    call.completed = completed;
    call.total = total;
    return Add(std::move(call));
  }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG state) noexcept override {
    TaskbarCall call{TaskbarCall::kProgressState, window};
    call.state = state;
    return Add(std::move(call));
  }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND window, UINT count,
                                               LPTHUMBBUTTON buttons) noexcept override {
    TaskbarCall call{TaskbarCall::kAddButtons, window};
    call.buttons = Record(count, buttons);
    return Add(std::move(call));
  }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND window, UINT count,
                                                  LPTHUMBBUTTON buttons) noexcept override {
    TaskbarCall call{TaskbarCall::kUpdateButtons, window};
    call.buttons = Record(count, buttons);
    return Add(std::move(call));
  }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) noexcept override { return E_NOTIMPL; }

 private:
  // Takes the lock itself, so a method builds its whole record first and then hands it over.
  static HRESULT Add(TaskbarCall call) {
    const std::lock_guard<std::mutex> guard(Lock());
    taskbar_calls.push_back(std::move(call));
    return S_OK;
  }
};

HRESULT MakeTaskbarDouble(ITaskbarList3** taskbar) {
  *taskbar = new TaskbarDouble();
  return S_OK;
}

// ---- The transport controls ----

TransportControlsView controls_view;
// There is one slot, so a second registration replaces the first handler.
ComPtr<IButtonPressedHandler> button_handler;
EventRegistrationToken handler_token{42};

std::wstring Text(HSTRING value) { return std::wstring(HStringText(value)); }

// Stores one property of the controls and counts the call. The value is already converted to its
// own type by then, so the lock covers just the assignment and the count.
HRESULT Put(auto& field, auto value) {
  const std::lock_guard<std::mutex> guard(Lock());
  field = value;
  ++controls_view.calls;
  return S_OK;
}

// Keeps nothing itself. The setters write straight to controls_view, which is why the updater can
// hand out a new object at each request and still show one consistent state.
class MusicDouble final : public Fake<IMusicDisplayProperties, IMusicDisplayProperties2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) noexcept override {
    return Put(controls_view.title, Text(value));
  }
  HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Artist(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Artist(HSTRING value) noexcept override {
    return Put(controls_view.artist, Text(value));
  }
  HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AlbumTitle(HSTRING value) noexcept override {
    return Put(controls_view.album, Text(value));
  }
  HRESULT STDMETHODCALLTYPE get_TrackNumber(UINT32*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TrackNumber(UINT32) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Genres(IInspectable**) noexcept override { return E_NOTIMPL; }
};

class VideoDouble final : public Fake<IVideoDisplayProperties> {
 public:
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) noexcept override {
    // Music and video share the title field, so the last one written wins; the type recorded by
    // the updater tells which kind is meant.
    return Put(controls_view.title, Text(value));
  }
  HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Subtitle(HSTRING value) noexcept override {
    return Put(controls_view.subtitle, Text(value));
  }
};

class UpdaterDouble final : public Fake<ISystemMediaTransportControlsDisplayUpdater> {
 public:
  HRESULT STDMETHODCALLTYPE get_Type(MediaPlaybackType*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Type(MediaPlaybackType value) noexcept override {
    return Put(controls_view.type, value);
  }
  HRESULT STDMETHODCALLTYPE get_AppMediaId(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AppMediaId(HSTRING) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Thumbnail(IInspectable**) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Thumbnail(IInspectable*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MusicProperties(IMusicDisplayProperties** value) noexcept override {
    *value = new MusicDouble();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VideoProperties(IVideoDisplayProperties** value) noexcept override {
    *value = new VideoDouble();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ImageProperties(IInspectable**) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CopyFromFileAsync(MediaPlaybackType, IInspectable*,
                                              IInspectable**) noexcept override {
    return E_NOTIMPL;
  }
  // Resets the type and the four texts but leaves the playback status and the button flags. It
  // counts as one call.
  HRESULT STDMETHODCALLTYPE ClearAll() noexcept override {
    const std::lock_guard<std::mutex> guard(Lock());
    controls_view.type = MediaPlaybackType_Unknown;
    controls_view.title.clear();
    controls_view.artist.clear();
    controls_view.album.clear();
    controls_view.subtitle.clear();
    ++controls_view.calls;
    return S_OK;
  }
  // Counted apart from the other calls. Property writes show in the view at once, so a test must
  // look at this count to see whether they were also committed.
  HRESULT STDMETHODCALLTYPE Update() noexcept override {
    const std::lock_guard<std::mutex> guard(Lock());
    ++controls_view.display_updates;
    return S_OK;
  }
};

// Unlike the display properties, these values stay in the object until UpdateTimelineProperties
// copies them. Setting them alone changes nothing in the view.
class TimelineDouble final : public Fake<ISystemMediaTransportControlsTimelineProperties> {
 public:
  HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StartTime(TimeSpan value) noexcept override {
    return Set(start_, value);
  }
  HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_EndTime(TimeSpan value) noexcept override {
    return Set(end_, value);
  }
  HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MinSeekTime(TimeSpan value) noexcept override {
    return Set(min_seek_, value);
  }
  HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MaxSeekTime(TimeSpan value) noexcept override {
    return Set(max_seek_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Position(TimeSpan*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) noexcept override {
    return Set(position_, value);
  }

  // What the system takes when the controls are given these properties.
  void CopyInto(TransportControlsView& view) const {
    // Takes no lock, so the caller must hold it.
    view.start = start_;
    view.end = end_;
    view.min_seek = min_seek_;
    view.max_seek = max_seek_;
    view.position = position_;
  }

 private:
  static HRESULT Set(int64_t& field, TimeSpan value) {
    // A TimeSpan counts units of 100 nanoseconds and is stored unconverted: 3 seconds appear as
    // 30,000,000.
    field = value.Duration;
    return S_OK;
  }
  // The value -1 marks a time that was not set, which keeps it apart from a start or position of
  // 0.
  int64_t start_ = -1, end_ = -1, min_seek_ = -1, max_seek_ = -1, position_ = -1;
};

class ControlsDouble final
    : public Fake<ISystemMediaTransportControls, ISystemMediaTransportControls2> {
 public:
  HRESULT STDMETHODCALLTYPE get_PlaybackStatus(MediaPlaybackStatus*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_PlaybackStatus(MediaPlaybackStatus value) noexcept override {
    return Put(controls_view.status, value);
  }
  HRESULT STDMETHODCALLTYPE
  get_DisplayUpdater(ISystemMediaTransportControlsDisplayUpdater** value) noexcept override {
    *value = new UpdaterDouble();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SoundLevel(INT32*) noexcept override { return E_NOTIMPL; }
// Defines the getter and setter of one flag. VELUNOR_FLAG(IsPlayEnabled, play) yields a
// put_IsPlayEnabled that writes controls_view.play; the comparison with 0 turns the byte-sized
// boolean into a bool.
#define VELUNOR_FLAG(Name, field)                                                        \
  HRESULT STDMETHODCALLTYPE get_##Name(boolean*) noexcept override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE put_##Name(boolean value) noexcept override {                \
    return Put(controls_view.field, value != 0);                                         \
  }
#define VELUNOR_UNUSED_FLAG(Name)                                                        \
  HRESULT STDMETHODCALLTYPE get_##Name(boolean*) noexcept override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE put_##Name(boolean) noexcept override { return E_NOTIMPL; }
  VELUNOR_FLAG(IsEnabled, enabled)
  VELUNOR_FLAG(IsPlayEnabled, play)
  VELUNOR_FLAG(IsStopEnabled, stop)
  VELUNOR_FLAG(IsPauseEnabled, pause)
  VELUNOR_UNUSED_FLAG(IsRecordEnabled)
  VELUNOR_UNUSED_FLAG(IsFastForwardEnabled)
  VELUNOR_UNUSED_FLAG(IsRewindEnabled)
  VELUNOR_FLAG(IsPreviousEnabled, previous)
  VELUNOR_FLAG(IsNextEnabled, next)
  VELUNOR_UNUSED_FLAG(IsChannelUpEnabled)
  VELUNOR_UNUSED_FLAG(IsChannelDownEnabled)
#undef VELUNOR_FLAG
#undef VELUNOR_UNUSED_FLAG
  HRESULT STDMETHODCALLTYPE add_ButtonPressed(IButtonPressedHandler* handler,
                                              EventRegistrationToken* token) noexcept override {
    const std::lock_guard<std::mutex> guard(Lock());
    // Adopt takes over a reference without adding one, so the reference is added first. It keeps
    // the handler alive until it is removed or replaced.
    handler->AddRef();
    button_handler = ComPtr<IButtonPressedHandler>::Adopt(handler);
    controls_view.listening = true;
    *token = handler_token;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) noexcept override {
    const std::lock_guard<std::mutex> guard(Lock());
    // A wrong token leaves the handler registered, so a test can notice that the code under test
    // lost or mixed up its token.
    if (token.value != handler_token.value) return E_INVALIDARG;
    button_handler.Reset();
    controls_view.listening = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PropertyChanged(IUnknown*,
                                                EventRegistrationToken*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PropertyChanged(EventRegistrationToken) noexcept override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_AutoRepeatMode(INT32*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AutoRepeatMode(INT32) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ShuffleEnabled(boolean*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ShuffleEnabled(boolean) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PlaybackRate(DOUBLE*) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_PlaybackRate(DOUBLE) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateTimelineProperties(
      ISystemMediaTransportControlsTimelineProperties* properties) noexcept override {
    const std::lock_guard<std::mutex> guard(Lock());
    // Only the double's own properties object can be read back.
    static_cast<TimelineDouble*>(properties)->CopyInto(controls_view);
    // Counted apart from the other calls, so a test can tell timeline updates from property
    // writes.
    ++controls_view.timeline_updates;
    return S_OK;
  }
#define VELUNOR_UNUSED_EVENT(Name)                                                             \
  HRESULT STDMETHODCALLTYPE add_##Name(IUnknown*, EventRegistrationToken*) noexcept override { \
    return E_NOTIMPL;                                                                          \
  }                                                                                            \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken) noexcept override {          \
    return E_NOTIMPL;                                                                          \
  }
  VELUNOR_UNUSED_EVENT(PlaybackPositionChangeRequested)
  VELUNOR_UNUSED_EVENT(PlaybackRateChangeRequested)
  VELUNOR_UNUSED_EVENT(ShuffleEnabledChangeRequested)
  VELUNOR_UNUSED_EVENT(AutoRepeatModeChangeRequested)
#undef VELUNOR_UNUSED_EVENT
};

class InteropDouble final : public Fake<ISystemMediaTransportControlsInterop> {
 public:
  HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID id,
                                         void** controls) noexcept override {
    {
      const std::lock_guard<std::mutex> guard(Lock());
      controls_view.window = window;
    }
    // The ComPtr's own reference ends with this function, and the one added by QueryInterface goes
    // to the caller. If the id is not supported, none is added and the object is deleted here.
    const auto made = ComPtr<ControlsDouble>::Adopt(new ControlsDouble());
    return made->QueryInterface(id, controls);
  }
};

class ButtonArgsDouble final : public Fake<ISystemMediaTransportControlsButtonPressedEventArgs> {
 public:
  explicit ButtonArgsDouble(SystemMediaTransportControlsButton button) : button_(button) {}
  HRESULT STDMETHODCALLTYPE
  get_Button(SystemMediaTransportControlsButton* value) noexcept override {
    *value = button_;
    return S_OK;
  }

 private:
  SystemMediaTransportControlsButton button_;
};

HRESULT ActivationFactoryDouble(const wchar_t* class_id, REFIID id, void** factory) {
  // Converting to wstring compares the characters and not the pointers. Any other class gets the
  // error that COM gives for an unregistered one.
  if (std::wstring(class_id) != kTransportControlsClass) return REGDB_E_CLASSNOTREG;
  const auto interop = ComPtr<InteropDouble>::Adopt(new InteropDouble());
  return interop->QueryInterface(id, factory);
}

HRESULT ActivateInstanceDouble(const wchar_t* class_id, IInspectable** instance) {
  if (std::wstring(class_id) != kTimelinePropertiesClass) return REGDB_E_CLASSNOTREG;
  *instance = new TimelineDouble();
  return S_OK;
}

// ---- Power ----

std::vector<PowerCall> power_calls;
// None of the power state is locked, so the code under test must call the power functions on the
// test's own thread.
bool power_requests_available = true;
// The names of the requests made: a named event exists exactly while a
// handle to it is open, and the double keeps none.
std::vector<std::wstring> power_requests;
// Flags and not counts: the last successful Set or Clear of a type decides, however many came
// before.
bool system_held = false;
bool display_held = false;
std::optional<POWER_REQUEST_TYPE> failing_set_type;

HANDLE WINAPI CreateRequestDouble(PREASON_CONTEXT context) {
  PowerCall call{PowerCall::kCreate};
  if (context != nullptr && (context->Flags & POWER_REQUEST_CONTEXT_SIMPLE_STRING) != 0) {
    call.reason = context->Reason.SimpleReasonString;
  }
  // Recorded before the availability check, so refused attempts show up as well.
  power_calls.push_back(call);
  if (!power_requests_available) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  // The process id keeps test processes that run side by side apart, and the list's size before
  // the insertion serves as a serial number. In process 1234 the third request is
  // VelunorTestPowerRequest-1234-2. Names stay in the list, so a number is not used twice.
  power_requests.push_back(L"VelunorTestPowerRequest-" + std::to_wstring(GetCurrentProcessId()) +
                           L"-" + std::to_wstring(power_requests.size()));
  // A real kernel handle, so the code under test can close it with CloseHandle. The event's name
  // vanishes with the last handle, which is what OpenRequests checks.
  return CreateEventW(nullptr, TRUE, FALSE, power_requests.back().c_str());
}

BOOL WINAPI SetRequestDouble(HANDLE, POWER_REQUEST_TYPE type) {
  // Recorded even if the call then fails. A failure leaves the held flags alone. The display type
  // has its own flag, and any other type counts as the system's.
  power_calls.push_back(PowerCall(PowerCall::kSet, type));
  if (failing_set_type && *failing_set_type == type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  (type == PowerRequestDisplayRequired ? display_held : system_held) = true;
  return TRUE;
}

BOOL WINAPI ClearRequestDouble(HANDLE, POWER_REQUEST_TYPE type) {
  power_calls.push_back(PowerCall(PowerCall::kClear, type));
  (type == PowerRequestDisplayRequired ? display_held : system_held) = false;
  return TRUE;
}

EXECUTION_STATE WINAPI ExecutionStateDouble(EXECUTION_STATE flags) {
  PowerCall call{PowerCall::kExecutionState};
  call.flags = flags;
  power_calls.push_back(call);
  // The real function is called too, so the calling thread's execution state does change and the
  // result is the genuine previous state.
  return SetThreadExecutionState(flags);
}

}  // namespace

// The double is installed in the initialiser, which also keeps the factory it replaced. Clearing
// then drops calls left by an earlier test.
RecordingTaskbar::RecordingTaskbar() : previous_(ReplaceTaskbarListFactory(&MakeTaskbarDouble)) {
  Clear();
}

RecordingTaskbar::~RecordingTaskbar() { ReplaceTaskbarListFactory(previous_); }

std::vector<TaskbarCall> RecordingTaskbar::Calls() {
  // The copy is made under the lock, so the test can go through it while other threads go on
  // recording.
  const std::lock_guard<std::mutex> guard(Lock());
  return taskbar_calls;
}

void RecordingTaskbar::Clear() {
  const std::lock_guard<std::mutex> guard(Lock());
  taskbar_calls.clear();
}

int RecordingTaskbar::LiveObjects() { return live_taskbars; }

FakeTransportControls::FakeTransportControls()
    : previous_(ReplaceRuntimeActivation({&ActivationFactoryDouble, &ActivateInstanceDouble})) {
  const std::lock_guard<std::mutex> guard(Lock());
  controls_view = TransportControlsView{};
  button_handler.Reset();
}

FakeTransportControls::~FakeTransportControls() {
  // The doubles are unhooked first. Dropping the handler then releases an object of the code under
  // test that never unsubscribed.
  ReplaceRuntimeActivation(previous_);
  const std::lock_guard<std::mutex> guard(Lock());
  button_handler.Reset();
}

TransportControlsView FakeTransportControls::View() {
  const std::lock_guard<std::mutex> guard(Lock());
  return controls_view;
}

bool FakeTransportControls::PressOnAnotherThread(SystemMediaTransportControlsButton button) {
  ComPtr<IButtonPressedHandler> handler;
  {
    const std::lock_guard<std::mutex> guard(Lock());
    // The handler is copied under the lock but invoked without it. The handler may set properties
    // on the controls, and Put would then wait for a lock that is already held. The extra
    // reference keeps it alive if it is unsubscribed meanwhile.
    handler = button_handler;
  }
  if (!handler) return false;
  std::thread system_thread([&handler, button] {
    const auto args = ComPtr<ButtonArgsDouble>::Adopt(new ButtonArgsDouble(button));
    handler->Invoke(nullptr, args.get());
  });
  // The handler has returned by the time this method does, which also makes the captured reference
  // valid. The join pumps no messages, so a handler that waits for the calling thread would hang.
  system_thread.join();
  return true;
}

RecordingPower::RecordingPower(bool requests_available)
    : previous_(ReplacePowerFunctions(
          {&CreateRequestDouble, &SetRequestDouble, &ClearRequestDouble, &ExecutionStateDouble})) {
  // Clear drops the recorded calls alone, so the other state is reset here. The names of earlier
  // requests remain, and a request still open from an earlier recorder would be counted by
  // OpenRequests.
  Clear();
  power_requests_available = requests_available;
  failing_set_type.reset();
  system_held = display_held = false;
}

RecordingPower::~RecordingPower() { ReplacePowerFunctions(previous_); }

std::vector<PowerCall> RecordingPower::Calls() { return power_calls; }
void RecordingPower::Clear() { power_calls.clear(); }
void RecordingPower::FailSets(POWER_REQUEST_TYPE type) { failing_set_type = type; }
bool RecordingPower::SystemHeld() { return system_held; }
bool RecordingPower::DisplayHeld() { return display_held; }

int RecordingPower::OpenRequests() {
  int open = 0;
  for (const std::wstring& name : power_requests) {
    // An event can be opened by name only while some handle to it exists, so success means that
    // the request was not closed. With two requests made and one closed, the result is 1. The
    // handle opened here must be closed again, or it would keep the event alive and falsify the
    // next count.
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (event != nullptr) {
      ++open;
      CloseHandle(event);
    }
  }
  return open;
}

}  // namespace velunor_test
