/*
 * Opens real top-level windows against a test engine library and judges them by the trace of
 * engine calls it leaves, by window state and by messages sent. FlutterWindowTest supplies the
 * trace; tests clear it between phases, so that later checks see only the calls made since. The
 * cases follow a window from opening through the first frame, offered messages and drops to its
 * end, including openings that fail. Small helpers show or drive what the trace cannot: a hook
 * watching the view's destruction, a drag source that drops by itself, and a window that counts
 * its destroyed hook. Environment variables make the engine fail or consume a message, and must be
 * set before the step they are to affect.
 */
#include "drop/drop_channel.h"
#include "windowing/flutter_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ole2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "standin/engine/trace_names.h"
#include "tests/support/allocation_hook.h"
#include "tests/support/drop_target_probe.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_data_object.h"
#include "tests/support/plugin_table.h"
#include "tests/windowing/window_test_support.h"
#include "win32/utf8_conversion.h"

namespace {

using velunor_test::StandinBundleDirectory;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::ScopedEnvironment;
using velunor_test::TraceRecord;

constexpr WindowOrigin kOrigin{10, 10};
constexpr WindowExtent kExtent{640, 360};

// Callers compare the result with an exact list, so an engine call that is added, lost or moved
// during the opening fails the test.
std::vector<std::string> EngineCallSequence(const std::vector<TraceRecord>& records) {
  // Messages offered to the engine and the DPI query are not part of the
  // creation sequence.
  return velunor_test::FunctionSequence(
      records,
      {ENGINE_FN(FlutterDesktopGetDpiForMonitor),
       ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc), standin::kFrameTrace});
}

// Finds the view window through the trace. Answers null unless exactly one view controller
// creation is recorded, so callers read the trace after opening and before it is cleared or a
// second window is opened.
HWND ViewWindowOf(const std::vector<TraceRecord>& records) {
  std::vector<TraceRecord> created =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerCreate));
  if (created.size() != 1) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(created[0].Handle("view_hwnd")));
}

// Notes, at the moment the engine's view window is destroyed, whether a drop
// target is still registered on it.
class ViewDestructionProbe {
 public:
  // The hook is limited to the current thread, so the probe must be made on the thread that owns
  // the view. It sees a sent message before the window procedure does, which means the view still
  // exists when WM_DESTROY is noticed.
  explicit ViewDestructionProbe(HWND view) {
    view_ = view;
    // The result is static, so an answer from an earlier test would otherwise still be there.
    drop_target_when_destroyed_.reset();
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &Observe, nullptr, GetCurrentThreadId());
  }
  ~ViewDestructionProbe() { UnhookWindowsHookEx(hook_); }
  ViewDestructionProbe(const ViewDestructionProbe&) = delete;
  ViewDestructionProbe& operator=(const ViewDestructionProbe&) = delete;

  std::optional<bool> drop_target_when_destroyed() const { return drop_target_when_destroyed_; }

 private:
  static LRESULT CALLBACK Observe(int code, WPARAM wparam, LPARAM lparam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // The lparam points to a CWPSTRUCT only for HC_ACTION, so the code is tested before the
    // pointer is read.
    if (code == HC_ACTION && sent->hwnd == view_ && sent->message == WM_DESTROY) {
      drop_target_when_destroyed_ = HasDropTarget(view_);
    }
    // CallNextHookEx ignores its first argument, so the static function needs no access to hook_.
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  // A hook procedure gets no user pointer, so the watched window and the result are static. Only
  // one probe can be in use at a time.
  static inline HWND view_ = nullptr;
  // Empty means that WM_DESTROY was not seen at all, which differs from false, where it was seen
  // and no target was registered.
  static inline std::optional<bool> drop_target_when_destroyed_;
  HHOOK hook_;
};

// Ends a drag with a drop after a few checks.
class DroppingSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) noexcept override {
    if (id == IID_IUnknown || id == IID_IDropSource) {
      *object = static_cast<IDropSource*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the object lives on the test's stack and is not freed through
  // COM. It must outlive the drag.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) noexcept override {
    // Keys and mouse buttons are ignored, so no real button has to be held. The first three checks
    // continue the drag, and the fourth raises checks_ to 4 and drops.
    return ++checks_ >= 4 ? DRAGDROP_S_DROP : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) noexcept override {
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }

 private:
  int checks_ = 0;
};

class FlutterWindowTest : public ::testing::Test {
 protected:
  // The tests share one thread and its message queue, so a quit message left by one test would
  // turn up in the pumping of the next.
  void TearDown() override { TakeQuitMessage(); }

  EngineTraceFile trace_;
};

TEST_F(FlutterWindowTest, OpeningDrivesTheEngineInOrder) {
  HostWindow window(BundleProject());

  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));

  const std::vector<TraceRecord> records = trace_.Read();
  std::vector<std::string> expected = {
      ENGINE_FN(FlutterDesktopEngineCreate),
      ENGINE_FN(FlutterDesktopEngineGetMessenger),
      ENGINE_FN(FlutterDesktopViewControllerCreate),
      ENGINE_FN(FlutterDesktopViewControllerGetView),
  };
  // The table yields two entries per plugin, a lookup followed directly by its registration.
  // Looking up all the registrars first and registering afterwards would fail the comparison.
  for (const velunor_test::PluginEntry& plugin : velunor_test::kPlugins) {
    expected.push_back(ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar));
    expected.push_back(standin::PluginRegistrationTrace(plugin.registrar_name));
  }
  expected.insert(expected.end(), {
                                      // the child view, handed on to the drop target
                                      ENGINE_FN(FlutterDesktopViewGetHWND),
                                      // the media channel's handler
                                      ENGINE_FN(FlutterDesktopMessengerSetCallback),
                                      ENGINE_FN(FlutterDesktopEngineSetNextFrameCallback),
                                      ENGINE_FN(FlutterDesktopViewControllerForceRedraw),
                                  });
  EXPECT_THAT(EngineCallSequence(records), ElementsAreArray(expected));

  // The view is made for the client area.
  RECT client = window.ClientBounds();
  const TraceRecord view_created =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerCreate)).at(0);
  EXPECT_EQ(view_created.Integer("width"), client.right - client.left);
  EXPECT_EQ(view_created.Integer("height"), client.bottom - client.top);

  // Each plugin gets the registrar looked up under its own name.
  const std::vector<std::string> plugin_names = velunor_test::PluginNames();
  std::vector<TraceRecord> lookups =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar));
  ASSERT_EQ(lookups.size(), plugin_names.size());
  for (std::size_t i = 0; i < lookups.size(); ++i) {
    EXPECT_EQ(lookups[i].Text("plugin"), plugin_names[i]);
    std::vector<TraceRecord> registered =
        RecordsNamed(records, standin::PluginRegistrationTrace(plugin_names[i]));
    ASSERT_EQ(registered.size(), 1u);
    // Checked before the comparison because two null registrars would also be equal.
    EXPECT_NE(registered[0].Handle("registrar"), 0u);
    EXPECT_EQ(registered[0].Handle("registrar"), lookups[i].Handle("registrar"));
    EXPECT_EQ(registered[0].Text("registrar_plugin"), plugin_names[i]);
  }

  // The view is the window's child, fills it, and carries a drop target.
  HWND view = ViewWindowOf(records);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(GetParent(view), window.native_window());
  EXPECT_EQ(ChildRectangle(view), client);
  // However often the view's window is looked up, the answer has to be the same handle.
  for (const TraceRecord& lookup : RecordsNamed(records, ENGINE_FN(FlutterDesktopViewGetHWND))) {
    EXPECT_EQ(lookup.Handle("hwnd"), reinterpret_cast<uintptr_t>(view));
  }
  EXPECT_TRUE(HasDropTarget(view));
}

// The project is changed after the window object is constructed and is gone before OpenWindow
// creates the engine. A window that kept a reference would pass on the third argument or read a
// dead object.
TEST_F(FlutterWindowTest, HandsTheEngineACopyOfTheProject) {
  std::unique_ptr<HostWindow> window;
  {
    EngineProject project = BundleProject();
    // The bytes C3 A4 are the UTF-8 form of a single letter. The escape ends at A4 because the
    // next character, r, is not a hexadecimal digit.
    project.entrypoint_arguments = {"C:\\Musik\\\xC3\xA4rger.flac", "--start=12"};
    window = std::make_unique<HostWindow>(project);
    project.entrypoint_arguments.push_back("changed after construction");
  }

  ASSERT_TRUE(window->OpenWindow(L"Host", kOrigin, kExtent));

  std::vector<TraceRecord> created =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Text("assets"), Utf16ToUtf8(StandinBundleDirectory() + L"\\flutter_assets"));
  EXPECT_EQ(created[0].Text("icu"), Utf16ToUtf8(StandinBundleDirectory() + L"\\icudtl.dat"));
  EXPECT_EQ(created[0].Text("aot"), Utf16ToUtf8(StandinBundleDirectory() + L"\\app.so"));
  // Raw compares the recorded text with its quotes, so an empty string is told apart from a null.
  EXPECT_EQ(created[0].Raw("entrypoint"), "\"\"");
  EXPECT_EQ(created[0].Integer("argc"), 2);
  // Backslashes appear escaped in the recorded text, while the two UTF-8 bytes come through
  // unchanged. The text added after construction must be missing.
  EXPECT_EQ(created[0].Raw("argv"), "[\"C:\\\\Musik\\\\\xC3\xA4rger.flac\",\"--start=12\"]");
  EXPECT_EQ(created[0].Raw("options"), "[0,0,0]");
}

TEST_F(FlutterWindowTest, StaysHiddenUntilTheFirstFrameAndIsShownOnce) {
  // Installed before the window exists, so that a showing during the opening would be counted too.
  SentMessageHook sent;
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  HWND handle = window.native_window();
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_THAT(RecordsNamed(trace_.Read(), standin::kFrameTrace), IsEmpty());

  ASSERT_TRUE(velunor_test::PumpMessagesUntil([&] { return IsWindowVisible(handle) != FALSE; }));

  std::vector<TraceRecord> records = trace_.Read();
  std::vector<TraceRecord> frames = RecordsNamed(records, standin::kFrameTrace);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].Handle("toplevel_hwnd"), reinterpret_cast<uintptr_t>(handle));
  // The frame record holds the window's visibility at the time of drawing. False here proves that
  // the first frame came before the window was shown.
  EXPECT_FALSE(frames[0].Flag("toplevel_visible"));
  EXPECT_EQ(RecordsNamed(records, standin::kNextFrameCallbackTrace).size(), 1u);
  // Taken before the ShowWindow call below, because hiding the window sends a WM_SHOWWINDOW of its
  // own.
  std::vector<UINT> messages = sent.MessagesFor(handle);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), WM_SHOWWINDOW), 1);

  // Later frames leave the window alone: hidden again, it stays hidden.
  ShowWindow(handle, SW_HIDE);
  // Removes the earlier frames, so that the wait below ends only on a newly drawn one.
  trace_.Clear();
  SendMessageW(handle, WM_FONTCHANGE, 0, 0);  // makes the engine draw again
  ASSERT_TRUE(velunor_test::PumpMessagesUntil(
      [&] { return !RecordsNamed(trace_.Read(), standin::kFrameTrace).empty(); }));
  // The frame is recorded before anything that reacts to it need have run, so a wrong showing gets
  // another 100 ms to happen.
  velunor_test::PumpMessagesFor(100);
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_THAT(RecordsNamed(trace_.Read(), standin::kNextFrameCallbackTrace), IsEmpty());
}

TEST_F(FlutterWindowTest, DropOnTheViewReachesTheApplicationThroughTheEngineMessenger) {
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  HWND handle = window.native_window();
  // OLE looks for the drop target under the cursor, so the window has to be on screen before the
  // drag starts.
  ASSERT_TRUE(velunor_test::PumpMessagesUntil([&] { return IsWindowVisible(handle) != FALSE; }));
  const std::vector<TraceRecord> opened = trace_.Read();
  const uint64_t messenger =
      RecordsNamed(opened, ENGINE_FN(FlutterDesktopEngineGetMessenger)).at(0).Handle("messenger");
  HWND view = ViewWindowOf(opened);
  RECT view_area{};
  GetWindowRect(view, &view_area);
  // The centre of the view in screen coordinates, well away from the frame of the top-level
  // window.
  SetCursorPos((view_area.left + view_area.right) / 2, (view_area.top + view_area.bottom) / 2);

  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_UNICODETEXT, WideBytes(u"https://example.org/clip.mp4"));
  DroppingSource source;
  DWORD effect = DROPEFFECT_NONE;
  // Runs its own message loop and returns only when the drag is over, so the trace can be read
  // straight afterwards.
  DoDragDrop(data.get(), &source, DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);

  std::vector<std::string> methods;
  for (const TraceRecord& send :
       RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSend))) {
    EXPECT_EQ(send.Text("channel"), kDropChannel);
    // The handle must be the one the engine gave out during the opening, which ties the drop
    // channel to this window's engine.
    EXPECT_EQ(send.Handle("messenger"), messenger);
    methods.push_back(send.Text("method"));
    if (send.Text("method") == kPerformOperationMethod) {
      EXPECT_EQ(send.Raw("args"), "[\"https://example.org/clip.mp4\"]");
    }
  }
  ASSERT_FALSE(methods.empty());
  // Only the first and last methods are fixed. How many position updates come between them depends
  // on the drag loop.
  EXPECT_EQ(methods.front(), kDragEnteredMethod);
  EXPECT_EQ(methods.back(), kPerformOperationMethod);
}

struct OfferedMessageCase {
  const char* name;
  const wchar_t* consume;  // VELUNOR_STANDIN_CONSUME_MESSAGE, or null
  UINT message;
  LRESULT expected_result;
  int font_reloads;
  // Whether the window's own handling is expected to run as well. The test checks it for
  // WM_DPICHANGED only, by the window's rectangle.
  bool base_handling;
};

class FlutterWindowOfferTest : public FlutterWindowTest,
                               public ::testing::WithParamInterface<OfferedMessageCase> {};

TEST_P(FlutterWindowOfferTest, OffersTheMessageToTheEngineFirst) {
  const OfferedMessageCase& c = GetParam();
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  HWND handle = window.native_window();
  RECT before{};
  GetWindowRect(handle, &before);
  // Differs from the present rectangle in position, by 7 and 9 pixels, and asks for 500 by 300, so
  // that applying it cannot go unnoticed.
  RECT suggested{before.left + 7, before.top + 9, before.left + 507, before.top + 309};
  // WM_DPICHANGED carries a pointer to the suggested rectangle. SendMessageW returns after the
  // handling is done, so a local variable lives long enough.
  LPARAM lparam = c.message == WM_DPICHANGED ? reinterpret_cast<LPARAM>(&suggested) : 0;
  std::optional<ScopedEnvironment> consume;
  // Set only after the opening, so that the messages of window creation are handled as usual.
  if (c.consume != nullptr) consume.emplace(L"VELUNOR_STANDIN_CONSUME_MESSAGE", c.consume);
  trace_.Clear();

  EXPECT_EQ(SendMessageW(handle, c.message, 0, lparam), c.expected_result);

  std::vector<TraceRecord> records = trace_.Read();
  ASSERT_FALSE(records.empty());
  // The offer has to be the first record. A font reload ahead of it would mean that the host acted
  // before the engine could consume the message.
  EXPECT_EQ(records[0].fn, ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc));
  EXPECT_EQ(records[0].Handle("hwnd"), reinterpret_cast<uintptr_t>(handle));
  EXPECT_EQ(records[0].Integer("message"), static_cast<int64_t>(c.message));
  EXPECT_EQ(records[0].Integer("lparam"), static_cast<int64_t>(lparam));
  EXPECT_EQ(RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineReloadSystemFonts)).size(),
            static_cast<std::size_t>(c.font_reloads));
  if (c.message == WM_DPICHANGED) {
    RECT after{};
    GetWindowRect(handle, &after);
    // When the engine consumes the message, the suggested rectangle must not be applied and the
    // window stays where it was.
    EXPECT_EQ(after, c.base_handling ? suggested : before);
  }
}

// The consume text holds the message number and the result to answer with. WM_FONTCHANGE is 29, so
// "29:5" makes SendMessageW return 5 and leaves the fonts unreloaded; 0x2E0 is WM_DPICHANGED,
// answered with 77.
INSTANTIATE_TEST_SUITE_P(
    Messages, FlutterWindowOfferTest,
    ::testing::Values(
        OfferedMessageCase{"FontChangeReloadsFonts", nullptr, WM_FONTCHANGE, 0, 1, true},
        OfferedMessageCase{"FontChangeConsumed", L"29:5", WM_FONTCHANGE, 5, 0, false},
        OfferedMessageCase{"DpiChangeReachesTheBase", nullptr, WM_DPICHANGED, 0, 0, true},
        OfferedMessageCase{"DpiChangeConsumed", L"0x2E0:77", WM_DPICHANGED, 77, 0, false}),
    [](const ::testing::TestParamInfo<OfferedMessageCase>& info) {
      return std::string(info.param.name);
    });

// Counts the runs of the destroyed hook, which must happen while this object
// is whole: it tears its window down in its own destructor.
class CountingWindow : public TestFlutterWindow {
 public:
  CountingWindow(const EngineProject& project, int& runs)
      : TestFlutterWindow(project), runs_(runs) {}
  // Once this destructor has finished, a virtual call from a base destructor no longer reaches the
  // override below, and the run would not be counted.
  ~CountingWindow() override { TearDownWindow(); }

 protected:
  void OnWindowDestroyed() noexcept override {
    ++runs_;
    // The base hook does the real work of ending the engine, so the override has to pass the call
    // on.
    FlutterWindow::OnWindowDestroyed();
  }

 private:
  // Refers to a counter owned by the test, which can so be read after the window is deleted. The
  // counter must outlive the window.
  int& runs_;
};

class CountingHostWindow : public HostWindow {
 public:
  // Hands HostWindow a ready-made window, so the same opening and closing calls drive the counting
  // class.
  CountingHostWindow(const EngineProject& project, int& runs)
      : HostWindow(std::make_unique<CountingWindow>(project, runs)) {}
};

enum class Ending {
  kWindowClosed,
  kObjectDestroyedWhileOpen,
  kEngineConsumesDestroy,
  // A second OpenWindow on the same object, which has to end the first window.
  kOpenedAgain,
};

struct EndingCase {
  const char* name;
  Ending ending;
  // Windows ended in this case. It is the expected number both of hook runs and of view controller
  // destructions, so opening again gives 2.
  int windows;
};

class FlutterWindowEndingTest : public FlutterWindowTest,
                                public ::testing::WithParamInterface<EndingCase> {};

TEST_P(FlutterWindowEndingTest, WithdrawsTheDropTargetBeforeTheEngineShutsDownOncePerWindow) {
  const Ending ending = GetParam().ending;
  // The engine may keep WM_DESTROY (2) from the host's handling.
  std::optional<ScopedEnvironment> consume;
  if (ending == Ending::kEngineConsumesDestroy) {
    consume.emplace(L"VELUNOR_STANDIN_CONSUME_MESSAGE", L"2");
  }
  int runs = 0;
  auto window = std::make_unique<CountingHostWindow>(BundleProject(), runs);
  ASSERT_TRUE(window->OpenWindow(L"Host", kOrigin, kExtent));
  // Lets the closing cases prove that the host's own handling of the destruction ran, since it
  // posts the quit message they look for.
  window->SetPostQuitOnDestroy(true);
  HWND handle = window->native_window();
  // Read while the trace holds a single creation. After the second opening, ViewWindowOf would
  // answer null.
  HWND view = ViewWindowOf(trace_.Read());
  ASSERT_TRUE(HasDropTarget(view));
  ViewDestructionProbe probe(view);

  switch (ending) {
    case Ending::kWindowClosed:
    case Ending::kEngineConsumesDestroy:
      // The whole ending runs inside this call, so the quit message is already queued on return.
      // It is expected even when the engine consumes WM_DESTROY.
      SendMessageW(handle, WM_CLOSE, 0, 0);
      EXPECT_EQ(TakeQuitMessage(), std::optional<WPARAM>(0));
      break;
    case Ending::kOpenedAgain:
      ASSERT_TRUE(window->OpenWindow(L"Again", kOrigin, kExtent));
      break;
    case Ending::kObjectDestroyedWhileOpen:
      // Nothing to do here: the reset below destroys the object with its window still open.
      break;
  }
  window.reset();

  EXPECT_FALSE(IsWindow(handle));
  // The view window went inside the engine's shutdown, and by then nothing
  // could reach the messenger through a drop.
  EXPECT_EQ(probe.drop_target_when_destroyed(), std::optional<bool>(false));
  EXPECT_EQ(runs, GetParam().windows);
  std::vector<TraceRecord> destroyed =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopViewControllerDestroy));
  ASSERT_EQ(destroyed.size(), static_cast<std::size_t>(GetParam().windows));
  for (const TraceRecord& controller : destroyed) {
    // The view window still existed when the controller was destroyed, so the host had not let it
    // go beforehand.
    EXPECT_TRUE(controller.Flag("view_window_alive"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FlutterWindowEndingTest,
    ::testing::Values(EndingCase{"WindowClosed", Ending::kWindowClosed, 1},
                      EndingCase{"ObjectDestroyedWhileOpen", Ending::kObjectDestroyedWhileOpen, 1},
                      EndingCase{"EngineConsumesDestroy", Ending::kEngineConsumesDestroy, 1},
                      EndingCase{"OpenedAgain", Ending::kOpenedAgain, 2}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST_F(FlutterWindowTest, DestroyedHookIsHarmlessBeforeCreationAndWhenRunTwice) {
  HostWindow window(BundleProject());
  // Without a window there is no engine to shut down, so the hook must make no engine call.
  window.OnWindowDestroyed();
  EXPECT_THAT(trace_.Read(), IsEmpty());

  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  trace_.Clear();
  window.OnWindowDestroyed();
  window.OnWindowDestroyed();

  // Two runs leave one set of calls. The callback is withdrawn first, because the messenger goes
  // away with the engine.
  EXPECT_THAT(velunor_test::FunctionSequence(trace_.Read()),
              ElementsAre(ENGINE_FN(FlutterDesktopMessengerSetCallback),
                          ENGINE_FN(FlutterDesktopViewControllerDestroy)));
}

// A drag source holds the drop target through OLE, beyond the window's end:
// once the engine (and its messenger) is gone, the target must send nothing.
TEST_F(FlutterWindowTest, DropTargetHeldBeyondTheWindowSendsNothingOnceTheEngineIsGone) {
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  IDropTarget* target = window.drop_target();
  ASSERT_NE(target, nullptr);
  // Stands for the reference OLE holds during a drag, and keeps the target alive past the
  // teardown.
  target->AddRef();

  window.TearDownWindow();
  ASSERT_EQ(RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopViewControllerDestroy)).size(), 1u);
  trace_.Clear();
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\media\\a.mp4"}));
  // Counted after the data object is filled, so that a difference can only come from the calls on
  // the target.
  const std::int64_t live = LiveAllocations();

  // Starts as a copy, so that finding DROPEFFECT_NONE afterwards proves the target wrote it. The
  // same is done before the later calls.
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(data.get(), MK_LBUTTON, POINTL{100, 100}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{101, 100}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(target->DragLeave(), S_OK);
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(data.get(), 0, POINTL{102, 100}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));

  // Nothing was built to be sent, nothing reached the engine's library, and
  // the data was not read.
  EXPECT_EQ(LiveAllocations(), live);
  EXPECT_THAT(trace_.Read(), IsEmpty());
  EXPECT_THAT(data->queried_formats(), IsEmpty());
  const FreeWatch freed(target);
  // Zero means that this was the last reference and the window had already given up its own.
  EXPECT_EQ(target->Release(), 0u);
  EXPECT_TRUE(freed.freed());
}

// A drag source in another process reaches the drop target through a proxy;
// a caller in another apartment of this process does too, the same way.
// Once the window has ended, such a caller is cut off at the proxy.
TEST_F(FlutterWindowTest, CallersThroughAProxyAreCutOffAtTheWindowsEnd) {
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  IStream* marshalled = nullptr;
  // Marshalled on the thread that owns the target. The other thread gets a proxy from the stream
  // instead of the bare pointer.
  ASSERT_EQ(
      CoMarshalInterThreadInterfaceInStream(IID_IDropTarget, window.drop_target(), &marshalled),
      S_OK);

  // 0 means that no call has returned yet, 1 that the first has, and 2 that the caller is
  // finished. If no proxy could be had, it goes straight from 0 to 2.
  std::atomic<int> stage{0};
  std::atomic<bool> torn_down{false};
  // Both results start as failures, so a first call that was not made cannot pass for S_OK.
  HRESULT before = E_UNEXPECTED;
  HRESULT after = E_UNEXPECTED;
  std::thread caller([&] {
    // Joins the multithreaded apartment, so calls on the target have to cross into the test
    // thread's apartment.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IDropTarget* proxy = nullptr;
    // Releases the stream as well, so the test does not do so itself.
    if (SUCCEEDED(CoGetInterfaceAndReleaseStream(marshalled, IID_IDropTarget,
                                                 reinterpret_cast<void**>(&proxy)))) {
      DWORD effect = DROPEFFECT_COPY;
      before = proxy->DragOver(0, POINTL{100, 100}, &effect);
      stage = 1;
      while (!torn_down) Sleep(5);
      effect = DROPEFFECT_COPY;
      after = proxy->DragOver(0, POINTL{101, 100}, &effect);
      proxy->Release();
    }
    CoUninitialize();
    stage = 2;
  });
  // The calls reach this apartment as messages.
  EXPECT_TRUE(velunor_test::PumpMessagesUntil([&] { return stage >= 1; }));
  const std::size_t sends_before =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSend)).size();
  window.TearDownWindow();
  // Set only after the teardown has returned, so the second call cannot arrive while the window is
  // still ending.
  torn_down = true;
  // Pumps until the caller is done, because join does not handle messages.
  EXPECT_TRUE(velunor_test::PumpMessagesUntil([&] { return stage == 2; }));
  caller.join();

  EXPECT_EQ(before, S_OK);
  EXPECT_EQ(sends_before, 1u);
  // The call fails at the proxy (Wine answers the RPC status "unknown
  // interface", Windows RPC_E_DISCONNECTED); reaching the detached target
  // would have answered S_OK.
  EXPECT_TRUE(FAILED(after)) << std::hex << after;
  // Still the one message from the first DragOver, so the second call sent nothing.
  EXPECT_EQ(RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSend)).size(), 1u);
}

TEST_F(FlutterWindowTest, ViewControllerFailureLeavesEverythingElseUndone) {
  ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER", L"1");
  HostWindow window(BundleProject());
  std::string errors;
  {
    // Limited to the opening, so that later test output is not captured with the error text.
    StderrCapture capture;
    EXPECT_FALSE(window.OpenWindow(L"Host", kOrigin, kExtent));
    errors = capture.Text();
  }

  EXPECT_EQ(errors, "Failed to create view controller.\n");
  // The sequence stops at the failed call: no view is looked up, no plugin registered and no frame
  // callback set.
  EXPECT_THAT(EngineCallSequence(trace_.Read()),
              ElementsAre(ENGINE_FN(FlutterDesktopEngineCreate),
                          ENGINE_FN(FlutterDesktopEngineGetMessenger),
                          ENGINE_FN(FlutterDesktopViewControllerCreate)));
  // Gives a late showing 100 ms to happen before the window is checked.
  velunor_test::PumpMessagesFor(100);
  EXPECT_FALSE(IsWindowVisible(window.native_window()));
}

TEST_F(FlutterWindowTest, EngineFailureCreatesNoViewControllerAndFailsTheOpening) {
  ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_ENGINE", L"1");
  HostWindow window(BundleProject());
  std::string errors;
  {
    StderrCapture capture;
    EXPECT_FALSE(window.OpenWindow(L"Host", kOrigin, kExtent));
    errors = capture.Text();
  }

  EXPECT_EQ(errors, "Failed to start the engine: the bundle could not be loaded from " +
                        Utf16ToUtf8(StandinBundleDirectory()) + "\\flutter_assets\n");
  EXPECT_THAT(EngineCallSequence(trace_.Read()),
              ElementsAre(ENGINE_FN(FlutterDesktopEngineCreate)));

  // Messages still reach the base handling, with no engine to offer them to.
  HWND handle = window.native_window();
  trace_.Clear();
  // A size of 400 by 300 at 20, 30, unlike the opening's origin and extent, so a match proves that
  // the base handling applied it.
  RECT suggested{20, 30, 420, 330};
  EXPECT_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, 0, reinterpret_cast<LPARAM>(&suggested)), 0);
  RECT placed{};
  GetWindowRect(handle, &placed);
  EXPECT_EQ(placed, suggested);
  // With no engine running, neither an offer nor a font reload may be recorded.
  EXPECT_THAT(trace_.Read(), IsEmpty());
  EXPECT_FALSE(IsWindowVisible(handle));
}

}  // namespace

int main(int argc, char** argv) {
  // Drop targets need OLE on the thread, as in the program.
  OleInitialize(nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  // The result is kept so that OLE is closed after the tests have released their windows and
  // targets, and before main returns.
  int result = RUN_ALL_TESTS();
  OleUninitialize();
  return result;
}
