// The system media transport controls' interfaces, declared from their public
// documentation (MinGW's headers lack them). Only the members this program
// calls are used, but every member is declared in its place so that each
// table of methods has the system's layout.
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

namespace winrt_media {

// Windows.Foundation.TimeSpan: 100-nanosecond units.
struct TimeSpan {
  INT64 Duration;
};

// These numbers cross the interface as they are, so neither they nor the 32-bit base type may
// change. StatusFor sends each of them but Changing; a state of kNone becomes Closed.
enum MediaPlaybackStatus : INT32 {
  MediaPlaybackStatus_Closed = 0,
  MediaPlaybackStatus_Changing = 1,
  MediaPlaybackStatus_Stopped = 2,
  MediaPlaybackStatus_Playing = 3,
  MediaPlaybackStatus_Paused = 4,
};

enum MediaPlaybackType : INT32 {
  MediaPlaybackType_Unknown = 0,
  MediaPlaybackType_Music = 1,
  MediaPlaybackType_Video = 2,
  MediaPlaybackType_Image = 3,
};

// Received through get_Button. The fixed base type lets a number outside this list arrive without
// undefined behaviour, and CommandForButton turns it into no command. The values follow the
// system's order, so Next is 6, after Record, FastForward and Rewind at 3 to 5.
enum SystemMediaTransportControlsButton : INT32 {
  SystemMediaTransportControlsButton_Play = 0,
  SystemMediaTransportControlsButton_Pause = 1,
  SystemMediaTransportControlsButton_Stop = 2,
  SystemMediaTransportControlsButton_Record = 3,
  SystemMediaTransportControlsButton_FastForward = 4,
  SystemMediaTransportControlsButton_Rewind = 5,
  SystemMediaTransportControlsButton_Next = 6,
  SystemMediaTransportControlsButton_Previous = 7,
  SystemMediaTransportControlsButton_ChannelUp = 8,
  SystemMediaTransportControlsButton_ChannelDown = 9,
};

// Classes are found by these names at run time, so a misspelt name is no build error: activation
// fails instead. For this class only the factory is asked for, since the controls belong to a
// window and are not created by the program.
inline constexpr wchar_t kTransportControlsClass[] = L"Windows.Media.SystemMediaTransportControls";
inline constexpr wchar_t kTimelinePropertiesClass[] =
    L"Windows.Media.SystemMediaTransportControlsTimelineProperties";

// Calls go by position in the table of methods. IUnknown takes slots 0 to 2 and the rest of
// IInspectable 3 to 5, so get_Title here is slot 6 and put_Artist slot 11. Reordering or removing
// a member may still compile, but calls then reach the wrong method.
struct IMusicDisplayProperties : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlbumArtist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AlbumArtist(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Artist(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Artist(HSTRING value) = 0;
};

// Not derived from the first interface: its own members start again at slot 6 with get_AlbumTitle.
// It has to be obtained with QueryInterface; a cast would send put_AlbumTitle to slot 7 of the
// other table, which is put_Title.
struct IMusicDisplayProperties2 : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_AlbumTitle(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AlbumTitle(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TrackNumber(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TrackNumber(UINT32 value) = 0;
  // Declared as IInspectable because the collection's own type is not needed; an interface pointer
  // of another type has the same size, so the layout is kept.
  virtual HRESULT STDMETHODCALLTYPE get_Genres(IInspectable** value) = 0;
};

// Shorter than the music table: put_Subtitle is slot 9, where the music table has put_AlbumArtist,
// so the two are not interchangeable even though both begin with the title.
struct IVideoDisplayProperties : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Subtitle(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Subtitle(HSTRING value) = 0;
};

struct ISystemMediaTransportControlsDisplayUpdater : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Type(MediaPlaybackType* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Type(MediaPlaybackType value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AppMediaId(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AppMediaId(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Thumbnail(IInspectable** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Thumbnail(IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MusicProperties(IMusicDisplayProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VideoProperties(IVideoDisplayProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ImageProperties(IInspectable** value) = 0;
  // Not called, but it holds slot 15. Without it ClearAll would move from slot 16 to 15, and
  // clearing the display would call this method with no arguments.
  virtual HRESULT STDMETHODCALLTYPE CopyFromFileAsync(MediaPlaybackType type, IInspectable* source,
                                                      IInspectable** operation) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE Update() = 0;
};

struct ISystemMediaTransportControlsButtonPressedEventArgs : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Button(SystemMediaTransportControlsButton* value) = 0;
};

// Declared ahead because the handler's Invoke names this type, while its definition below names
// the handler.
struct ISystemMediaTransportControls;

// TypedEventHandler<SystemMediaTransportControls,
// SystemMediaTransportControlsButtonPressedEventArgs>: a delegate, so IUnknown
// only. The system calls it on a thread of its own.
struct IButtonPressedHandler : public IUnknown {
  // Slot 3, directly after IUnknown. Deriving from IInspectable would put it at slot 6, and the
  // system would call another method in its place.
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ISystemMediaTransportControls* sender,
         ISystemMediaTransportControlsButtonPressedEventArgs* args) = 0;
};

struct ISystemMediaTransportControls : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackStatus(MediaPlaybackStatus* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackStatus(MediaPlaybackStatus value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_DisplayUpdater(ISystemMediaTransportControlsDisplayUpdater** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SoundLevel(INT32* value) = 0;
  // boolean is the one-byte type of the Windows headers, not the four-byte BOOL, and the get
  // methods write through a pointer to it.
  virtual HRESULT STDMETHODCALLTYPE get_IsEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPlayEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPlayEnabled(boolean value) = 0;
  // Stop comes before Pause here, unlike in the button enumeration. Both take a boolean, so
  // swapping them would compile and switch the wrong button.
  virtual HRESULT STDMETHODCALLTYPE get_IsStopEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStopEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPauseEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPauseEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRecordEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsRecordEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsFastForwardEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsFastForwardEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRewindEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsRewindEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsPreviousEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPreviousEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsNextEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsNextEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChannelUpEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsChannelUpEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsChannelDownEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsChannelDownEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ButtonPressed(IButtonPressedHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ButtonPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PropertyChanged(IUnknown* handler,
                                                        EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PropertyChanged(EventRegistrationToken token) = 0;
};

// Five spans set one by one on a fresh object; nothing reaches the system until the object is
// passed to UpdateTimelineProperties.
struct ISystemMediaTransportControlsTimelineProperties : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_StartTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StartTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EndTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EndTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MinSeekTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MinSeekTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MaxSeekTime(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MaxSeekTime(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Position(TimeSpan* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) = 0;
};

// A separate interface of the controls object, obtained with QueryInterface.
// UpdateTimelineProperties is slot 12, after three get and put pairs at 6 to 11.
struct ISystemMediaTransportControls2 : public IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_AutoRepeatMode(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoRepeatMode(INT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShuffleEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShuffleEnabled(boolean value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackRate(DOUBLE* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackRate(DOUBLE value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  UpdateTimelineProperties(ISystemMediaTransportControlsTimelineProperties* properties) = 0;
  // TransportControls registers none of the events from here on, so a seek on the overlay is not
  // reported back. They follow the last method called, so they do not shift its slot.
  virtual HRESULT STDMETHODCALLTYPE
  add_PlaybackPositionChangeRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_PlaybackPositionChangeRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_PlaybackRateChangeRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_PlaybackRateChangeRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ShuffleEnabledChangeRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ShuffleEnabledChangeRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_AutoRepeatModeChangeRequested(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_AutoRepeatModeChangeRequested(EventRegistrationToken token) = 0;
};

// Gives the transport controls of a desktop window.
struct ISystemMediaTransportControlsInterop : public IInspectable {
  // interface_id names the interface wanted and must match the pointer behind controls, as the
  // compiler cannot check a void**. This interface is asked of the class's activation factory, not
  // of the controls.
  virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID interface_id,
                                                 void** controls) = 0;
};

}  // namespace winrt_media

// Binds each interface to its identifier, which __uuidof looks up in Query, ForWindow and
// QueryInterface. The macro specialises templates at global scope, so these lines stand outside
// the namespace and need full names. An interface used with __uuidof needs its line here, and a
// wrong digit still builds: the object then answers E_NOINTERFACE.
__CRT_UUID_DECL(winrt_media::IMusicDisplayProperties, 0x6bbf0c59, 0xd0a0, 0x4d26, 0x92, 0xa0, 0xf9,
                0x78, 0xe1, 0xd1, 0x8e, 0x7b)
__CRT_UUID_DECL(winrt_media::IMusicDisplayProperties2, 0x00368462, 0x97d3, 0x44b9, 0xb0, 0x0f, 0x00,
                0x8a, 0xfc, 0xef, 0xaf, 0x18)
__CRT_UUID_DECL(winrt_media::IVideoDisplayProperties, 0x5609fdb1, 0x5d2d, 0x4872, 0x81, 0x70, 0x45,
                0xde, 0xe5, 0xbc, 0x2f, 0x5c)
__CRT_UUID_DECL(winrt_media::ISystemMediaTransportControlsDisplayUpdater, 0x8abbc53e, 0xfa55,
                0x4ecf, 0xad, 0x8e, 0xc9, 0x84, 0xe5, 0xdd, 0x15, 0x50)
__CRT_UUID_DECL(winrt_media::ISystemMediaTransportControlsButtonPressedEventArgs, 0xb7f47116,
                0xa56f, 0x4dc8, 0x9e, 0x11, 0x92, 0x03, 0x1f, 0x4a, 0x87, 0xc2)
__CRT_UUID_DECL(winrt_media::IButtonPressedHandler, 0x0557e996, 0x7b23, 0x5bae, 0xaa, 0x81, 0xea,
                0x0d, 0x67, 0x11, 0x43, 0xa4)
__CRT_UUID_DECL(winrt_media::ISystemMediaTransportControls, 0x99fa3ff4, 0x1742, 0x42a6, 0x90, 0x2e,
                0x08, 0x7d, 0x41, 0xf9, 0x65, 0xec)
__CRT_UUID_DECL(winrt_media::ISystemMediaTransportControlsTimelineProperties, 0x5125316a, 0xc3a2,
                0x475b, 0x85, 0x07, 0x93, 0x53, 0x4d, 0xc8, 0x8f, 0x15)
__CRT_UUID_DECL(winrt_media::ISystemMediaTransportControls2, 0xea98d2f6, 0x7f3c, 0x4af2, 0xa5, 0x86,
                0x72, 0x88, 0x98, 0x08, 0xef, 0xb1)
__CRT_UUID_DECL(winrt_media::ISystemMediaTransportControlsInterop, 0xddb0472d, 0xc911, 0x4a1f, 0x86,
                0xd9, 0xdc, 0x3d, 0x71, 0xa9, 0x5f, 0x5a)
