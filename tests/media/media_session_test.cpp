// The media session in the real host window, with the stand-in engine playing
// the application and recording doubles in place of the taskbar, the
// transport controls and the power functions: what the application says is
// answered once and shown everywhere; what the user presses comes back as one
// command, on the UI thread; everything is let go at the close.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/standard_method_codec.h"
#include "media/media_button_icons.h"
#include "media/media_channel.h"
#include "media/power_request.h"
#include "media/taskbar_buttons.h"
#include "standin/engine/standin_trace.h"
#include "standin/engine/trace_names.h"
#include "tests/media/media_doubles.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/windowing/window_test_support.h"

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;
using velunor_test::EngineTraceFile;
using velunor_test::FakeTransportControls;
using velunor_test::PowerCall;
using velunor_test::RecordingPower;
using velunor_test::RecordingTaskbar;
using velunor_test::RecordsNamed;
using velunor_test::TaskbarCall;
using velunor_test::TraceRecord;
using velunor_test::TransportControlsView;
namespace wm = winrt_media;

// "setPlaybackState" with the state "paused" and the key given a legacy
// large integer (type 5, its hexadecimal text), byte by byte.
std::vector<uint8_t> SetPlaybackStateWithLargeInteger(const std::string& key) {
  // The standard codec writes a string as a type byte, a size byte and then the characters. Here
  // 0x07 is the string type and 0x10 the size, 16, which must match the length of
  // "setPlaybackState". The arguments follow as a second value: 0x0D for a map, 0x02 for its two
  // entries, then key and value in turn.
  std::vector<uint8_t> bytes{0x07, 0x10};
  const auto text = [&bytes](const std::string& value) {
    bytes.insert(bytes.end(), value.begin(), value.end());
  };
  text("setPlaybackState");
  bytes.insert(bytes.end(), {0x0D, 0x02, 0x07, 0x05});
  text("state");
  bytes.insert(bytes.end(), {0x07, 0x06});
  text("paused");
  bytes.push_back(0x07);
  // A size fits in a single byte only below 254 in this codec, so the helper is for short keys.
  // Those given here, "positionMs" with 10 characters and "rating" with 6, are far below that.
  bytes.push_back(static_cast<uint8_t>(key.size()));
  text(key);
  bytes.insert(bytes.end(), {0x05, 0x02, '1', 'f'});
  return bytes;
}

// CallWithBytes fills this with a braced list, so the order of the fields matters: all four are
// strings, and a swap would still compile.
struct Reply {
  std::string kind;
  std::string code;
  std::string message;
  std::string result;
};

class MediaSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.OpenWindow(L"Host", WindowOrigin{10, 10}, WindowExtent{640, 360}));
    // The fixture never receives the engine from the window. It takes the handle from the trace of
    // the engine's creation, and requires exactly one such record so that the handle is surely
    // that of this window's engine.
    const std::vector<TraceRecord> created =
        RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopEngineCreate));
    ASSERT_EQ(created.size(), 1u);
    engine_ = reinterpret_cast<FlutterDesktopEngineRef>(created[0].Handle("engine"));
  }
  void TearDown() override { TakeQuitMessage(); }

  // The application calls the host; the answers it got, read from the trace.
  std::vector<Reply> Call(const std::string& method, EncodableValue argument) {
    const std::vector<uint8_t> message =
        flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
            flutter::MethodCall(method, std::make_unique<EncodableValue>(std::move(argument))));
    return CallWithBytes(message);
  }
  // Returns the answers that were added to the trace during the delivery. No messages are pumped
  // between the two readings, so an answer has to be given before the delivery returns. A missing
  // answer gives an empty vector and a double one gives two entries, which is why the tests check
  // the size first.
  std::vector<Reply> CallWithBytes(const std::vector<uint8_t>& message) {
    const std::size_t before = Answers().size();
    EXPECT_TRUE(
        VelunorStandinDeliverMessage(engine_, kMediaChannel, message.data(), message.size()));
    std::vector<Reply> replies;
    const std::vector<TraceRecord> answers = Answers();
    for (std::size_t index = before; index < answers.size(); ++index) {
      const TraceRecord& answer = answers[index];
      // The result is kept as the raw text of the trace, so a null result is compared with the
      // word "null" and not with an empty string.
      replies.push_back({answer.Text("reply"), answer.Text("code"), answer.Text("error_message"),
                         std::string(answer.Raw("result"))});
    }
    return replies;
  }
  std::vector<TraceRecord> Answers() const {
    return RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSendResponse));
  }
  // The commands the application received, in order.
  std::vector<std::string> Commands() const {
    // Reads the trace from its beginning on each call, so the list grows over the whole test and
    // is never reset. Tests therefore compare it with everything expected so far, or note its size
    // beforehand.
    std::vector<std::string> commands;
    for (const TraceRecord& sent :
         RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSend))) {
      // The host may send on other channels as well. Those messages are passed over, while a
      // message on the media channel with a method other than the command method fails the test.
      if (sent.Text("channel") != kMediaChannel) continue;
      EXPECT_EQ(sent.Text("method"), kMediaCommandMethod);
      commands.push_back(sent.Text("args"));
    }
    return commands;
  }
  // The starting point of most tests: a video at 30 seconds of 90 minutes, with next offered and
  // previous left out. The position travels as a 32-bit integer and the duration as a 64-bit one,
  // so the host has to accept both widths.
  void PlayVideo() {
    ASSERT_EQ(Call(kSetPlaybackStateMethod, EncodableMap{{"state", "playing"},
                                                         {"title", "Night Train"},
                                                         {"artist", "Ana"},
                                                         {"isVideo", true},
                                                         {"positionMs", 30000},
                                                         {"durationMs", int64_t{5400000}},
                                                         {"canNext", true}})
                  .size(),
              1u);
  }
  HWND hwnd() const { return window_.native_window(); }

  // Installed before the window opens, gone after it is destroyed.
  RecordingTaskbar taskbar_;
  // Members are destroyed in the reverse of this order. The window goes first, while the doubles
  // and the trace are still there to record what it does at its close.
  FakeTransportControls controls_;
  RecordingPower power_{true};
  EngineTraceFile trace_;
  HostWindow window_{BundleProject()};
  // Not owned. Call delivers to whichever engine this names, so a test that opens a second window
  // must point it at the new engine.
  FlutterDesktopEngineRef engine_ = nullptr;
};

TEST_F(MediaSessionTest, EveryCallIsAnsweredOnceAndAMalformedOneChangesNothing) {
  PlayVideo();
  // A copy of the whole view. The double's defaulted comparison covers its counters too, so even a
  // value sent again unchanged would make a later comparison fail.
  const TransportControlsView shown = FakeTransportControls::View();
  const std::size_t taskbar_calls = RecordingTaskbar::Calls().size();
  const std::size_t power_calls = RecordingPower::Calls().size();

  // Pairs an argument with the key that the error message has to name.
  struct Refused {
    EncodableValue argument;
    const char* key;
  };
  // In order: a negative position, a position of 9 past a duration of 8, a title whose byte E9 is
  // not valid UTF-8, a string where a boolean belongs, an unknown state, and no state at all. The
  // first four carry a valid state other than "playing", so a host that applied the state before
  // checking the other keys would be caught by the comparisons below.
  const std::vector<Refused> refused = {
      {EncodableMap{{"state", "paused"}, {"positionMs", -5}}, "positionMs"},
      {EncodableMap{{"state", "paused"}, {"positionMs", 9}, {"durationMs", 8}}, "positionMs"},
      {EncodableMap{{"state", "paused"}, {"title", "caf\xE9"}}, "title"},
      {EncodableMap{{"state", "stopped"}, {"isVideo", "yes"}}, "isVideo"},
      {EncodableMap{{"state", "resting"}}, "state"},
      {EncodableMap{{"title", "no state"}}, "state"},
  };
  for (const Refused& call : refused) {
    const std::vector<Reply> replies = Call(kSetPlaybackStateMethod, call.argument);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].kind, "error");
    EXPECT_EQ(replies[0].code, kInvalidArgumentsError);
    // The key is looked for with its quotation marks, as in "positionMs" in quotes, so the word
    // merely occurring in the text is not enough.
    EXPECT_NE(replies[0].message.find(std::string("\"") + call.key + "\""), std::string::npos)
        << replies[0].message;
  }
  // Nothing reached the system, and the machine is held awake as before.
  EXPECT_EQ(FakeTransportControls::View(), shown);
  EXPECT_EQ(RecordingTaskbar::Calls().size(), taskbar_calls);
  EXPECT_EQ(RecordingPower::Calls().size(), power_calls);
  EXPECT_TRUE(RecordingPower::DisplayHeld());

  // The legacy large integer (type 5) at a known key is a wrong type like
  // any other; at an unknown key it is skipped.
  const std::vector<Reply> large_position =
      CallWithBytes(SetPlaybackStateWithLargeInteger("positionMs"));
  ASSERT_EQ(large_position.size(), 1u);
  EXPECT_EQ(large_position[0].kind, "error");
  EXPECT_EQ(large_position[0].code, kInvalidArgumentsError);
  EXPECT_NE(large_position[0].message.find("\"positionMs\""), std::string::npos)
      << large_position[0].message;
  EXPECT_EQ(FakeTransportControls::View(), shown);
  const std::vector<Reply> large_unknown =
      CallWithBytes(SetPlaybackStateWithLargeInteger("rating"));
  // This call is accepted and really pauses playback. From here on the view no longer matches the
  // copy taken at the start, so no later step compares with it.
  ASSERT_EQ(large_unknown.size(), 1u);
  EXPECT_EQ(large_unknown[0].kind, "success");

  // An unknown method, and bytes that are no call at all.
  const std::vector<Reply> unknown = Call("seekTo", EncodableValue(5));
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0].kind, "not_implemented");
  // The size byte promises 16 characters but three follow, so the method name cannot be read. An
  // error is expected here, unlike the "not_implemented" given to a readable call with an unknown
  // name.
  const std::vector<Reply> malformed = CallWithBytes({0x07, 0x10, 's', 'e', 't'});
  ASSERT_EQ(malformed.size(), 1u);
  EXPECT_EQ(malformed[0].kind, "error");

  // A valid call is answered with success and a null result.
  const std::vector<Reply> valid =
      Call(kSetPlaybackStateMethod, EncodableMap{{"state", "paused"}, {"extra", 1}});
  ASSERT_EQ(valid.size(), 1u);
  EXPECT_EQ(valid[0].kind, "success");
  EXPECT_EQ(valid[0].result, "null");
}

TEST_F(MediaSessionTest, TransportControlsFollowTheState) {
  // Before any call from the application, the controls are already bound to the window and the
  // handler is added, but they stay disabled until a state arrives.
  TransportControlsView view = FakeTransportControls::View();
  EXPECT_EQ(view.window, hwnd());
  EXPECT_TRUE(view.listening);
  EXPECT_FALSE(view.enabled);

  PlayVideo();
  view = FakeTransportControls::View();
  EXPECT_TRUE(view.enabled && view.play && view.pause && view.stop && view.next);
  EXPECT_FALSE(view.previous);
  EXPECT_EQ(view.status, wm::MediaPlaybackStatus_Playing);
  EXPECT_EQ(view.type, wm::MediaPlaybackType_Video);
  EXPECT_EQ(view.title, L"Night Train");
  // For a video the artist is shown as the subtitle. The music case further down expects it in the
  // artist field, with the subtitle emptied.
  EXPECT_EQ(view.subtitle, L"Ana");
  // The timeline counts in units of 100 nanoseconds, 10000 to the millisecond: 5400000 ms becomes
  // 54000000000. That is beyond 32 bits, hence the LL suffix.
  EXPECT_EQ(view.end, 5400000LL * 10000);
  EXPECT_EQ(view.max_seek, 5400000LL * 10000);
  EXPECT_EQ(view.position, 30000LL * 10000);
  EXPECT_EQ(view.display_updates, 1);

  // A position update touches the timeline alone.
  const int calls = view.calls;
  // The same state as PlayVideo sent, but 250 ms further on. The count of put_ calls and the
  // display updates must both stay still while the position moves.
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "playing"},
                                             {"title", "Night Train"},
                                             {"artist", "Ana"},
                                             {"isVideo", true},
                                             {"positionMs", 30250},
                                             {"durationMs", int64_t{5400000}},
                                             {"canNext", true}});
  view = FakeTransportControls::View();
  EXPECT_EQ(view.calls, calls);
  EXPECT_EQ(view.display_updates, 1);
  EXPECT_EQ(view.position, 30250LL * 10000);

  // Paused music with an album: the display changes kind, nothing lingers.
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "paused"},
                                             {"title", "\xC3\x89t\xC3\xA9"},
                                             {"artist", "Ana"},
                                             {"album", "Lights"},
                                             {"canPrevious", true}});
  view = FakeTransportControls::View();
  EXPECT_EQ(view.status, wm::MediaPlaybackStatus_Paused);
  EXPECT_TRUE(view.previous);
  EXPECT_FALSE(view.next);
  EXPECT_EQ(view.type, wm::MediaPlaybackType_Music);
  // The title was sent as UTF-8, where C3 89 and C3 A9 are two bytes each for one letter. It must
  // arrive as the UTF-16 units 00C9 and 00E9.
  EXPECT_EQ(view.title, L"\u00C9t\u00E9");
  EXPECT_EQ(view.artist, L"Ana");
  EXPECT_EQ(view.album, L"Lights");
  EXPECT_EQ(view.subtitle, L"");
  // This call gave neither a duration nor a position. The double starts both at -1 and the video
  // had left large values, so 0 means the timeline was sent again and cleared.
  EXPECT_EQ(view.end, 0);
  EXPECT_EQ(view.position, 0);

  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "none"}});
  view = FakeTransportControls::View();
  EXPECT_FALSE(view.enabled || view.play || view.pause || view.stop || view.previous);
  EXPECT_EQ(view.status, wm::MediaPlaybackStatus_Closed);
}

TEST_F(MediaSessionTest, AButtonPressedOnAnotherThreadArrivesOnceOnTheUiThread) {
  const struct {
    wm::SystemMediaTransportControlsButton button;
    const char* command;
  } presses[] = {{wm::SystemMediaTransportControlsButton_Play, "play"},
                 {wm::SystemMediaTransportControlsButton_Pause, "pause"},
                 {wm::SystemMediaTransportControlsButton_Stop, "stop"},
                 {wm::SystemMediaTransportControlsButton_Next, "next"},
                 {wm::SystemMediaTransportControlsButton_Previous, "previous"}};
  std::vector<std::string> expected;
  for (const auto& press : presses) {
    // No state has been sent in this test, so the commands from the transport controls do not
    // depend on what the application last offered. The taskbar buttons differ: a disabled one asks
    // for nothing.
    ASSERT_TRUE(FakeTransportControls::PressOnAnotherThread(press.button));
    // Nothing is sent from the system's thread: only the UI thread's loop sends.
    EXPECT_EQ(Commands(), expected);
    // Added after the check above and before the pumping: the press alone must leave the list as
    // it was, and the loop must then make it grow by one.
    expected.push_back(press.command);
    ASSERT_TRUE(
        velunor_test::PumpMessagesUntil([&] { return Commands().size() == expected.size(); }));
  }
  // Buttons the player does not offer are ignored; nothing more arrives.
  ASSERT_TRUE(
      FakeTransportControls::PressOnAnotherThread(wm::SystemMediaTransportControlsButton_Record));
  // An absence cannot be waited for, so the loop runs for a fixed 100 ms to give a wrongly queued
  // command time to show up.
  velunor_test::PumpMessagesFor(100);
  EXPECT_EQ(Commands(), expected);
  // The stand-in fails the test on a call from any thread but the engine's.
}

TEST_F(MediaSessionTest, MediaKeysBecomeCommandsAndOtherAppCommandsGoToTheSystem) {
  const struct {
    int app_command;
    const char* command;
  } keys[] = {
      {APPCOMMAND_MEDIA_PLAY_PAUSE, "playPause"}, {APPCOMMAND_MEDIA_PLAY, "play"},
      {APPCOMMAND_MEDIA_PAUSE, "pause"},          {APPCOMMAND_MEDIA_STOP, "stop"},
      {APPCOMMAND_MEDIA_NEXTTRACK, "next"},       {APPCOMMAND_MEDIA_PREVIOUSTRACK, "previous"}};
  std::vector<std::string> expected;
  for (const auto& key : keys) {
    // The high word of lParam carries the command together with the device it came from.
    // SendMessageW to a window of the same thread calls its procedure directly, so the commands
    // can be read afterwards without pumping.
    const LRESULT result = SendMessageW(hwnd(), WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd()),
                                        MAKELPARAM(0, FAPPCOMMAND_KEY | key.app_command));
    // TRUE is the answer by which a window says that it has processed WM_APPCOMMAND. The commands
    // it leaves alone must give FALSE.
    EXPECT_EQ(result, TRUE) << key.command;
    expected.push_back(key.command);
  }
  EXPECT_EQ(Commands(), expected);
  for (const int other : {APPCOMMAND_VOLUME_UP, APPCOMMAND_BROWSER_BACKWARD,
                          APPCOMMAND_MEDIA_RECORD, APPCOMMAND_MEDIA_FAST_FORWARD}) {
    EXPECT_EQ(SendMessageW(hwnd(), WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd()),
                           MAKELPARAM(0, FAPPCOMMAND_KEY | other)),
              FALSE)
        << other;
  }
  EXPECT_EQ(Commands(), expected);
}

// Picks the calls of one kind, in the order they were made. It sees only what was recorded since
// the last Clear, so the tests clear before each step they want to look at alone.
std::vector<TaskbarCall> CallsOf(TaskbarCall::Kind kind) {
  std::vector<TaskbarCall> found;
  for (const TaskbarCall& call : RecordingTaskbar::Calls()) {
    if (call.kind == kind) found.push_back(call);
  }
  return found;
}

TEST_F(MediaSessionTest, TaskbarButtonsAndProgressFollowTheStateAndClicksBecomeCommands) {
  // Nothing before the shell says the window's button exists.
  PlayVideo();
  EXPECT_TRUE(RecordingTaskbar::Calls().empty());

  // A message name registered twice gives the same number within a session, so this is the very
  // message the window listens for. It makes the state held since PlayVideo appear in the taskbar.
  SendMessageW(hwnd(), RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  std::vector<TaskbarCall> added = CallsOf(TaskbarCall::kAddButtons);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].window, hwnd());
  ASSERT_EQ(added[0].buttons.size(), 3u);
  const std::wstring tooltips[] = {kPreviousTooltip, kPauseTooltip, kNextTooltip};
  // Previous is disabled because PlayVideo leaves "canPrevious" out; a missing flag counts as
  // false.
  const bool enabled[] = {false, true, true};
  for (int index = 0; index < 3; ++index) {
    EXPECT_TRUE(added[0].buttons[index].has_icon) << index;
    EXPECT_EQ(added[0].buttons[index].tooltip, tooltips[index]);
    EXPECT_EQ(added[0].buttons[index].enabled, enabled[index]) << index;
  }
  ASSERT_EQ(CallsOf(TaskbarCall::kProgressState).size(), 1u);
  EXPECT_EQ(CallsOf(TaskbarCall::kProgressState)[0].state, TBPF_NORMAL);
  // Progress is passed in milliseconds, without conversion: 30000 of 5400000.
  EXPECT_EQ(CallsOf(TaskbarCall::kProgressValue).back().completed, 30000u);
  EXPECT_EQ(CallsOf(TaskbarCall::kProgressValue).back().total, 5400000u);

  // The pause button asks for a pause, previous is disabled, next works.
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kPlayPauseButtonId, THBN_CLICKED), 0);
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kPreviousButtonId, THBN_CLICKED), 0);
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kNextButtonId, THBN_CLICKED), 0);
  // Three clicks but two commands: the click on the disabled previous button is dropped by the
  // host itself, without relying on the shell to hold it back.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"pause", "next"}));

  // A position update moves the progress only.
  RecordingTaskbar::Clear();
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "playing"},
                                             {"title", "Night Train"},
                                             {"isVideo", true},
                                             {"positionMs", 31000},
                                             {"durationMs", int64_t{5400000}},
                                             {"canNext", true}});
  // Exactly one call: neither the buttons nor the progress state may be sent again when just the
  // position has changed.
  ASSERT_EQ(RecordingTaskbar::Calls().size(), 1u);
  EXPECT_EQ(RecordingTaskbar::Calls()[0].kind, TaskbarCall::kProgressValue);
  EXPECT_EQ(RecordingTaskbar::Calls()[0].completed, 31000u);

  // Paused: the play icon, paused progress; the button asks for play.
  RecordingTaskbar::Clear();
  Call(kSetPlaybackStateMethod,
       EncodableMap{{"state", "paused"}, {"positionMs", 31000}, {"durationMs", int64_t{5400000}}});
  const std::vector<TaskbarCall> updated = CallsOf(TaskbarCall::kUpdateButtons);
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].buttons[1].tooltip, kPlayTooltip);
  // Compared with the icon recorded when the buttons were added, which was the one for pause.
  // Index 1 is the middle button, whose id stays the same while its icon, tooltip and command
  // change.
  EXPECT_NE(updated[0].buttons[1].icon, added[0].buttons[1].icon);
  EXPECT_FALSE(updated[0].buttons[2].enabled);
  EXPECT_EQ(CallsOf(TaskbarCall::kProgressState).at(0).state, TBPF_PAUSED);
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kPlayPauseButtonId, THBN_CLICKED), 0);
  EXPECT_EQ(Commands().back(), "play");
  // Previous and next are disabled now: their clicks ask for nothing.
  const std::size_t before_disabled = Commands().size();
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kPreviousButtonId, THBN_CLICKED), 0);
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kNextButtonId, THBN_CLICKED), 0);
  EXPECT_EQ(Commands().size(), before_disabled);

  // Stopped: no progress. A restarted shell gets everything again.
  RecordingTaskbar::Clear();
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "stopped"}});
  ASSERT_EQ(CallsOf(TaskbarCall::kProgressState).size(), 1u);
  EXPECT_EQ(CallsOf(TaskbarCall::kProgressState)[0].state, TBPF_NOPROGRESS);
  // A progress value sent after TBPF_NOPROGRESS would make the shell show a normal bar again, so
  // none may follow here.
  EXPECT_TRUE(CallsOf(TaskbarCall::kProgressValue).empty());
  RecordingTaskbar::Clear();
  SendMessageW(hwnd(), RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  // The buttons must be added anew and not updated, since a restarted shell knows nothing of the
  // earlier ones.
  EXPECT_EQ(CallsOf(TaskbarCall::kAddButtons).size(), 1u);
  // Other commands are not the taskbar's.
  const std::size_t commands = Commands().size();
  SendMessageW(hwnd(), WM_COMMAND, MAKEWPARAM(kNextButtonId, 0), 0);
  EXPECT_EQ(Commands().size(), commands);
}

TEST_F(MediaSessionTest, ThePowerRequestIsHeldWhilePlayingAndReleasedAtPauseAndAtClose) {
  PlayVideo();
  EXPECT_TRUE(RecordingPower::SystemHeld());
  EXPECT_TRUE(RecordingPower::DisplayHeld());
  std::vector<PowerCall> calls = RecordingPower::Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].kind, PowerCall::kCreate);
  EXPECT_EQ(calls[0].reason, kPowerRequestReason);

  // Audio keeps only the system awake.
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "playing"}, {"isVideo", false}});
  EXPECT_TRUE(RecordingPower::SystemHeld());
  EXPECT_FALSE(RecordingPower::DisplayHeld());

  // The call still says that it is a video, so it is the paused state alone that releases both
  // parts.
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "paused"}, {"isVideo", true}});
  EXPECT_FALSE(RecordingPower::SystemHeld());
  EXPECT_FALSE(RecordingPower::DisplayHeld());
  // The handle is closed at a pause, not just cleared, and the next playback makes a new one.
  EXPECT_EQ(RecordingPower::OpenRequests(), 0);

  PlayVideo();
  // One handle carries both the system and the display part.
  EXPECT_EQ(RecordingPower::OpenRequests(), 1);
  window_.TearDownWindow();
  EXPECT_FALSE(RecordingPower::SystemHeld());
  EXPECT_FALSE(RecordingPower::DisplayHeld());
  EXPECT_EQ(RecordingPower::OpenRequests(), 0);
}

// The execution state, read back: SetThreadExecutionState returns the state it replaces.
EXECUTION_STATE HeldExecutionState() {
  // There is no function that only reads this state. Setting ES_CONTINUOUS alone drops the held
  // flags for a moment and returns them, and the next line puts them back. The state belongs to
  // the calling thread, so this must run on the thread where the host set it.
  const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS);
  SetThreadExecutionState(held);
  return held & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
}

TEST_F(MediaSessionTest, WithoutPowerRequestsTheExecutionStateIsHeldAndReleased) {
  // The fixture's window was opened with power requests available. It is closed before the failing
  // functions are installed, and a second window is opened under them.
  window_.TearDownWindow();
  SetThreadExecutionState(ES_CONTINUOUS);
  // As under Wine: creating a request fails, the thread's state is used.
  RecordingPower no_requests(false);
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", WindowOrigin{10, 10}, WindowExtent{640, 360}));
  // The trace now holds two engine creations. The last one belongs to the new window, and Call
  // must deliver there.
  engine_ = reinterpret_cast<FlutterDesktopEngineRef>(
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopEngineCreate)).back().Handle("engine"));

  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS);
  PlayVideo();
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "playing"}});
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "paused"}});
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS);
  PlayVideo();
  window.TearDownWindow();
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS);
  // One attempt at a request, then the execution state only.
  int creations = 0;
  // Playing was asked for three times, twice as a video and once as audio. A single creation means
  // that the first failure is remembered and not tried again.
  for (const PowerCall& call : RecordingPower::Calls())
    creations += call.kind == PowerCall::kCreate;
  EXPECT_EQ(creations, 1);
}

TEST_F(MediaSessionTest, ARequestThatCannotBeSetGivesWayToTheExecutionState) {
  SetThreadExecutionState(ES_CONTINUOUS);
  // The request is made, the system part is set, the display part fails.
  RecordingPower::FailSets(PowerRequestDisplayRequired);
  PlayVideo();
  // The system part had been set before the display part failed. It must be taken back and the
  // handle closed, so that the two ways of staying awake are never held together.
  EXPECT_FALSE(RecordingPower::SystemHeld());
  EXPECT_FALSE(RecordingPower::DisplayHeld());
  EXPECT_EQ(RecordingPower::OpenRequests(), 0);
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "playing"}});
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  Call(kSetPlaybackStateMethod, EncodableMap{{"state", "paused"}});
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS);
  PlayVideo();
  window_.TearDownWindow();
  EXPECT_EQ(HeldExecutionState(), ES_CONTINUOUS);
  // One request tried, then the execution state only.
  int creations = 0;
  for (const PowerCall& call : RecordingPower::Calls())
    creations += call.kind == PowerCall::kCreate;
  EXPECT_EQ(creations, 1);
  EXPECT_FALSE(RecordingPower::SystemHeld());
  EXPECT_EQ(RecordingPower::OpenRequests(), 0);
}

TEST_F(MediaSessionTest, AtTheCloseTheHandlerGoesBeforeTheEngineAndTheControlsLetGo) {
  PlayVideo();
  window_.TearDownWindow();
  const std::vector<std::string> sequence = velunor_test::FunctionSequence(
      trace_.Read(),
      {ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc), standin::kFrameTrace});
  // Searching from the end finds the last call of each kind; the callback is also set earlier,
  // when the channel is opened.
  const auto removed =
      std::find(sequence.rbegin(), sequence.rend(), ENGINE_FN(FlutterDesktopMessengerSetCallback));
  const auto destroyed =
      std::find(sequence.rbegin(), sequence.rend(), ENGINE_FN(FlutterDesktopViewControllerDestroy));
  ASSERT_NE(removed, sequence.rend());
  ASSERT_NE(destroyed, sequence.rend());
  // These are distances from the end, so the larger one is the earlier call. If the trace ended
  // with the callback's removal and then the destruction, they would be 1 and 0.
  EXPECT_GT(removed - sequence.rbegin(), destroyed - sequence.rbegin());
  const TraceRecord last_set =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSetCallback)).back();
  EXPECT_EQ(last_set.Text("channel"), kMediaChannel);
  // A call that sets no callback is how a handler is removed from the messenger.
  EXPECT_FALSE(last_set.Flag("callback"));

  const TransportControlsView view = FakeTransportControls::View();
  EXPECT_FALSE(view.listening);
  EXPECT_FALSE(view.enabled);
  EXPECT_EQ(view.status, wm::MediaPlaybackStatus_Closed);
  // False here means that the double has no handler left to call. The pumping below then shows
  // that nothing was still queued for the application either.
  EXPECT_FALSE(
      FakeTransportControls::PressOnAnotherThread(wm::SystemMediaTransportControlsButton_Play));
  velunor_test::PumpMessagesFor(50);
  EXPECT_TRUE(Commands().empty());
}

TEST(MediaSessionWithoutControlsTest, ThePlayerRunsWhereTheClassIsNotRegistered) {
  // Wine's own runtime: the transport controls class is not registered.
  RecordingTaskbar taskbar;
  EngineTraceFile trace;
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", WindowOrigin{10, 10}, WindowExtent{640, 360}));
  const auto engine = reinterpret_cast<FlutterDesktopEngineRef>(
      RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopEngineCreate)).at(0).Handle("engine"));
  // Encoded by hand because this test stands outside the fixture, whose members would install the
  // transport controls double.
  const std::vector<uint8_t> message = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
      flutter::MethodCall(kSetPlaybackStateMethod,
                          std::make_unique<EncodableValue>(EncodableMap{{"state", "playing"}})));
  ASSERT_TRUE(VelunorStandinDeliverMessage(engine, kMediaChannel, message.data(), message.size()));
  const std::vector<TraceRecord> answers =
      RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopMessengerSendResponse));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Text("reply"), "success");
  window.TearDownWindow();
  TakeQuitMessage();
}

}  // namespace
