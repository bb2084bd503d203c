/*
 * Opens real windows through a probe subclass of Win32Window and checks scaling, message routing,
 * child layout, theme, class registration and every listed way a window can end. The probe notes
 * the messages, handles and hook calls it sees, and its flags make it refuse creation, fail the
 * created hook or swallow WM_DESTROY. Flags are set before OpenWindow, because creation messages
 * and the created hook run inside that call. Quit messages, the window class and the recorded
 * theme calls outlive a single window, so the fixture checks or resets them around each test.
 */
#include "windowing/win32_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/windowing/window_test_support.h"
#include "windowing/window_class.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr WindowOrigin kOrigin{10, 10};
constexpr WindowExtent kExtent{1280, 720};

// A Win32Window that records what reaches its overridable operations.
class ProbeWindow : public Win32Window {
 public:
  // Added once a message has been handled, so a message sent from inside another's handling stands
  // ahead of the outer one.
  struct Delivery {
    UINT message;
    LRESULT result;
  };

  using Win32Window::child_view;
  using Win32Window::native_window;

  std::vector<Delivery> deliveries;
  // A copy of the structure behind WM_CREATE, which is gone once the message returns. Its name and
  // class pointers must not be followed later; the tests read only the position and size.
  std::optional<CREATESTRUCTW> creation;
  // What native_window() gave during WM_CREATE. It shows that the handle is stored before creation
  // ends, and it still names the window after a refused creation.
  HWND handle_during_create = nullptr;
  int created_calls = 0;
  // The number of theme calls already recorded when the created hook ran; 1 means the theme came
  // before the hook.
  std::size_t theme_calls_before_created = 0;
  // One entry for each run of the hook. A null entry means the object had already let its handle
  // go.
  std::vector<HWND> handles_seen_by_destroyed_hook;
  // Counts every run of the destroyed hook; outlives the object when set.
  int* destroyed_hook_runs = nullptr;
  bool fail_created_hook = false;
  bool refuse_create_message = false;
  bool consume_destroy_message = false;

  // A derived class whose hook does anything tears its window down itself:
  // by the base's destructor only the base's hooks are left.
  ~ProbeWindow() override { TearDownWindow(); }

  std::vector<UINT> DeliveredMessages() const {
    std::vector<UINT> messages;
    for (const Delivery& delivery : deliveries) messages.push_back(delivery.message);
    return messages;
  }

  // Gives the result of the first delivery only. Nothing is returned for a message that never
  // came, nor for a refused WM_CREATE, which returns before it is recorded.
  std::optional<LRESULT> ResultOf(UINT message) const {
    for (const Delivery& delivery : deliveries) {
      if (delivery.message == message) return delivery.result;
    }
    return std::nullopt;
  }

 protected:
  LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                              LPARAM lparam) noexcept override {
    // The creation data is taken before the refusal, so a test of a refused creation still has the
    // handle to look at.
    if (message == WM_CREATE) {
      creation = *reinterpret_cast<const CREATESTRUCTW*>(lparam);
      handle_during_create = native_window();
      if (refuse_create_message) return -1;
    }
    // The base never sees this WM_DESTROY, so the destroyed hook has to be reached by another way.
    // The delivery is still recorded, with result 0.
    if (message == WM_DESTROY && consume_destroy_message) {
      deliveries.push_back({message, 0});
      return 0;
    }
    LRESULT result = Win32Window::HandleWindowMessage(window, message, wparam, lparam);
    deliveries.push_back({message, result});
    return result;
  }

  bool OnWindowCreated() override {
    ++created_calls;
    // Counted here and not after OpenWindow, because only the hook can tell what had happened
    // before it.
    theme_calls_before_created = ThemeRecorder::Calls().size();
    return !fail_created_hook;
  }

  void OnWindowDestroyed() noexcept override {
    handles_seen_by_destroyed_hook.push_back(native_window());
    if (destroyed_hook_runs != nullptr) ++*destroyed_hook_runs;
  }
};

// Windows local to a test body are gone before TearDown runs, so a quit message posted by their
// destruction is taken there too.
class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A quit message left on the thread would be read as this test's own by a later
    // TakeQuitMessage.
    TakeQuitMessage();
    // The class stays registered as long as an object that opened a window lives, so finding it
    // here means that the class checks below could not be relied on.
    ASSERT_FALSE(IsWindowClassRegistered()) << "a window object of an earlier test is still alive";
  }
  void TearDown() override { TakeQuitMessage(); }

  // Being a member, it is in place before a test opens its window and puts the user's setting back
  // after TearDown.
  ThemeRecorder theme_;
};

// Scaling ---------------------------------------------------------------------

struct ScalingCase {
  // Wide text, because it goes straight into an environment variable.
  const wchar_t* dpi;
  WindowOrigin origin;
  WindowExtent size;
  // Each number is the unscaled one times dpi / 96 with the fraction dropped: 10 at 110 dpi is
  // 11.46 and becomes 11.
  WindowOrigin scaled_origin;
  WindowExtent scaled_size;
};

// GoogleTest finds this overload by argument lookup and uses it to describe a failing case, in
// place of a dump of bytes.
void PrintTo(const ScalingCase& c, std::ostream* out) {
  *out << "origin (" << c.origin.x << ", " << c.origin.y << ") size " << c.size.width << "x"
       << c.size.height << " at dpi ";
  // A narrow stream does not print wide text as characters. The cast loses nothing because the dpi
  // texts hold only ASCII digits.
  for (const wchar_t* digit = c.dpi; *digit != L'\0'; ++digit) *out << static_cast<char>(*digit);
}

class Win32WindowScalingTest : public Win32WindowTest,
                               public ::testing::WithParamInterface<ScalingCase> {};

// Checks the numbers twice: as passed to window creation, and as the corner where the window
// really stands. The size is checked only as requested, since Windows may hold an overlapped
// window to its own size limits.
TEST_P(Win32WindowScalingTest, CreatesAtOriginAndSizeScaledAndTruncatedTowardZero) {
  const ScalingCase& c = GetParam();
  // Set before the window opens, because the DPI is asked for during the opening.
  velunor_test::ScopedEnvironment dpi(L"VELUNOR_STANDIN_DPI", c.dpi);
  velunor_test::EngineTraceFile trace;
  ProbeWindow window;

  ASSERT_TRUE(window.OpenWindow(L"Scaling", c.origin, c.size));

  ASSERT_TRUE(window.creation.has_value());
  EXPECT_EQ(window.creation->x, c.scaled_origin.x);
  EXPECT_EQ(window.creation->y, c.scaled_origin.y);
  EXPECT_EQ(window.creation->cx, c.scaled_size.width);
  EXPECT_EQ(window.creation->cy, c.scaled_size.height);
  RECT placed{};
  GetWindowRect(window.native_window(), &placed);
  EXPECT_EQ(placed.left, c.scaled_origin.x);
  EXPECT_EQ(placed.top, c.scaled_origin.y);

  // The DPI is asked of the monitor nearest the unscaled origin.
  HMONITOR expected_monitor =
      MonitorFromPoint(POINT{c.origin.x, c.origin.y}, MONITOR_DEFAULTTONEAREST);
  std::vector<velunor_test::TraceRecord> dpi_calls =
      velunor_test::RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopGetDpiForMonitor));
  // One opening asks exactly once, so position and size are scaled by the same DPI.
  ASSERT_EQ(dpi_calls.size(), 1u);
  EXPECT_EQ(dpi_calls[0].Handle("monitor"), reinterpret_cast<uintptr_t>(expected_monitor));
  EXPECT_EQ(dpi_calls[0].Text("source"), "switch");
}

// The rows with fractions tell truncation from rounding: 1280 at 110 dpi is 1466.67 and gives
// 1466. The negative row tells it from rounding down: -30 at 120 dpi is -37.5 and gives -37, not
// -38.
INSTANTIATE_TEST_SUITE_P(
    DpiTable, Win32WindowScalingTest,
    ::testing::Values(ScalingCase{L"96", {10, 10}, {1280, 720}, {10, 10}, {1280, 720}},
                      ScalingCase{L"120", {10, 10}, {1280, 720}, {12, 12}, {1600, 900}},
                      ScalingCase{L"144", {10, 10}, {1280, 720}, {15, 15}, {1920, 1080}},
                      ScalingCase{L"110", {10, 10}, {1280, 720}, {11, 11}, {1466, 825}},
                      ScalingCase{L"120", {-10, -30}, {1280, 720}, {-12, -37}, {1600, 900}},
                      // Outside every monitor: the nearest one's DPI is used.
                      ScalingCase{L"120", {-5000, 9000}, {100, 50}, {-6250, 11250}, {125, 62}}));

// Message routing -------------------------------------------------------------

TEST_F(Win32WindowTest, RoutesEveryMessageAfterNcCreateAndNoneBefore) {
  // Installed before the opening, or the messages sent during creation would be missed.
  SentMessageHook sent;
  ProbeWindow window;

  ASSERT_TRUE(window.OpenWindow(L"Routing", kOrigin, kExtent));

  HWND handle = window.native_window();
  ASSERT_NE(handle, nullptr);
  // Both lists are taken before GetWindowTextW below, which sends the window a message of its own.
  std::vector<UINT> sent_messages = sent.MessagesFor(handle);
  auto nccreate = std::find(sent_messages.begin(), sent_messages.end(), WM_NCCREATE);
  ASSERT_NE(nccreate, sent_messages.end());
  // Windows sends WM_GETMINMAXINFO ahead of WM_NCCREATE; without that the
  // first half of this test would prove nothing.
  ASSERT_NE(nccreate, sent_messages.begin());
  // WM_NCCREATE itself is not handed to the overridable handler, hence the + 1. The hook notes
  // messages on arrival and the probe on completion, so the lists agree only while no message is
  // sent from inside another.
  EXPECT_EQ(window.DeliveredMessages(), std::vector<UINT>(nccreate + 1, sent_messages.end()));
  EXPECT_EQ(window.handle_during_create, handle);
  // The window's user data leads from the handle back to the object.
  EXPECT_EQ(GetWindowLongPtrW(handle, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&window));
  EXPECT_FALSE(IsWindowVisible(handle));
  // Masked, because Windows may add style bits of its own, such as WS_CLIPSIBLINGS.
  EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

  wchar_t title[32] = {};
  GetWindowTextW(handle, title, 32);
  EXPECT_STREQ(title, L"Routing");
}

TEST_F(Win32WindowTest, SizeAndActivateWithoutChildDoNothingFurther) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"No child", kOrigin, kExtent));
  HWND handle = window.native_window();
  ShowWindow(handle, SW_SHOWNORMAL);
  // With the focus cleared first, a focus found afterwards can only come from handling the
  // messages below.
  SetFocus(nullptr);

  EXPECT_EQ(SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 100)), 0);
  // Default handling would give the activated window the focus.
  EXPECT_EQ(SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Win32WindowTest, AttachedChildFillsTheClientAreaAndKeepsTheFocus) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Child", kOrigin, kExtent));
  HWND handle = window.native_window();
  window.RevealWindow();
  // Declared after the window, so it is destroyed first, while the window that adopted the child
  // is still open.
  ParkedChildWindow child;

  window.AttachChildView(child.handle());

  EXPECT_EQ(window.child_view(), child.handle());
  EXPECT_EQ(GetParent(child.handle()), handle);
  EXPECT_EQ(ChildRectangle(child.handle()), window.ClientBounds());
  EXPECT_EQ(GetFocus(), child.handle());

  // WM_SIZE lays the child out again from the client area alone.
  MoveWindow(child.handle(), 5, 5, 10, 10, TRUE);
  // The message claims a size of 0 by 0. A handler that took its layout from lparam would shrink
  // the child to nothing.
  EXPECT_EQ(SendMessageW(handle, WM_SIZE, 0, 0), 0);
  EXPECT_EQ(ChildRectangle(child.handle()), window.ClientBounds());

  // Deactivation gives the child the focus as well.
  SetFocus(nullptr);
  EXPECT_EQ(SendMessageW(handle, WM_ACTIVATE, WA_INACTIVE, 0), 0);
  EXPECT_EQ(GetFocus(), child.handle());
  SetFocus(nullptr);
  EXPECT_EQ(SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  EXPECT_EQ(GetFocus(), child.handle());
}

TEST_F(Win32WindowTest, DpiChangeTakesExactlyTheSuggestedRectangle) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Dpi change", kOrigin, kExtent));
  HWND handle = window.native_window();
  ParkedChildWindow child;
  window.AttachChildView(child.handle());

  // The size, 801 by 603, cannot come from scaling: 1280 by 720 at 144 dpi would be 1920 by 1080.
  // Only a handler that takes the rectangle as given passes.
  RECT suggested{37, 41, 37 + 801, 41 + 603};
  EXPECT_EQ(SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);

  RECT placed{};
  GetWindowRect(handle, &placed);
  EXPECT_EQ(placed, suggested);
  // The resize re-enters the window procedure and lays the child out again.
  EXPECT_EQ(ChildRectangle(child.handle()), window.ClientBounds());
}

struct DestroyCase {
  bool post_quit;
};

class Win32WindowDestroyTest : public Win32WindowTest,
                               public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(Win32WindowDestroyTest, DestroyReturnsZeroClearsTheHandleAndPostsQuitOnlyWhenAsked) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Destroy", kOrigin, kExtent));
  window.SetPostQuitOnDestroy(GetParam().post_quit);
  HWND handle = window.native_window();
  // Leaves only the hook runs caused by the DestroyWindow call below.
  window.handles_seen_by_destroyed_hook.clear();

  DestroyWindow(handle);

  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(window.native_window(), nullptr);
  EXPECT_EQ(window.ResultOf(WM_DESTROY), std::optional<LRESULT>(0));
  // WM_NCDESTROY follows WM_DESTROY and still reaches the object, although native_window() is
  // already null by then.
  EXPECT_TRUE(window.ResultOf(WM_NCDESTROY).has_value());
  EXPECT_THAT(window.handles_seen_by_destroyed_hook, ElementsAre(nullptr));
  std::optional<WPARAM> quit = TakeQuitMessage();
  if (GetParam().post_quit) {
    EXPECT_EQ(quit, std::optional<WPARAM>(0));
  } else {
    EXPECT_EQ(quit, std::nullopt);
  }
  // The object still exists, so its class stays.
  EXPECT_TRUE(IsWindowClassRegistered());
}

INSTANTIATE_TEST_SUITE_P(QuitFlag, Win32WindowDestroyTest,
                         ::testing::Values(DestroyCase{false}, DestroyCase{true}));

// Opening and class registration ----------------------------------------------

TEST_F(Win32WindowTest, ClassIsRegisteredWhileAnObjectLivesAndAgainAfterTheLastIsGone) {
  auto first = std::make_unique<ProbeWindow>();
  // Constructing an object registers nothing; the class comes with the first opening.
  EXPECT_FALSE(IsWindowClassRegistered());
  ASSERT_TRUE(first->OpenWindow(L"First", kOrigin, kExtent));
  WNDCLASSEXW registered = WindowClassInfo();
  EXPECT_EQ(registered.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(registered.lpfnWndProc, &RouteWindowMessage);
  EXPECT_EQ(registered.cbClsExtra, 0);
  EXPECT_EQ(registered.cbWndExtra, 0);
  EXPECT_EQ(registered.hInstance, GetModuleHandleW(nullptr));
  EXPECT_NE(registered.hIcon, nullptr);
  // LoadIconW hands out a shared handle, so equal handles mean the same icon. The icon must be a
  // resource of the test executable, the module that a null name stands for.
  EXPECT_EQ(registered.hIcon,
            LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIconId)));
  EXPECT_EQ(registered.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  // Without a brush, default handling does not erase the background.
  EXPECT_EQ(registered.hbrBackground, nullptr);
  EXPECT_EQ(registered.lpszMenuName, nullptr);

  auto second = std::make_unique<ProbeWindow>();
  ASSERT_TRUE(second->OpenWindow(L"Second", kOrigin, kExtent));
  // The first object goes with its window still open, and the second alone must keep the class.
  first.reset();
  EXPECT_TRUE(IsWindowClassRegistered());
  // The class follows the objects and not their windows: it stays after the last window is
  // destroyed and goes with the last object.
  DestroyWindow(second->native_window());
  EXPECT_TRUE(IsWindowClassRegistered());
  second.reset();
  EXPECT_FALSE(IsWindowClassRegistered());

  ProbeWindow third;
  ASSERT_TRUE(third.OpenWindow(L"Third", kOrigin, kExtent));
  EXPECT_TRUE(IsWindowClassRegistered());
}

TEST_F(Win32WindowTest, OpeningAgainTearsTheOldWindowDownFirst) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Old", kOrigin, kExtent));
  HWND old_handle = window.native_window();
  // Set after the first opening, so the quit message found below comes from the old window's
  // destruction.
  window.SetPostQuitOnDestroy(true);

  ASSERT_TRUE(window.OpenWindow(L"New", kOrigin, kExtent));

  EXPECT_FALSE(IsWindow(old_handle));
  ASSERT_NE(window.native_window(), nullptr);
  EXPECT_NE(window.native_window(), old_handle);
  // Once, for the old window, from its WM_DESTROY (the handle already let go).
  EXPECT_THAT(window.handles_seen_by_destroyed_hook, ElementsAre(nullptr));
  EXPECT_EQ(window.created_calls, 2);
  EXPECT_EQ(TakeQuitMessage(), std::optional<WPARAM>(0));
  EXPECT_TRUE(IsWindowClassRegistered());
}

TEST_F(Win32WindowTest, OpeningRunsNoDestroyedHookWhenNoWindowExists) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"First", kOrigin, kExtent));
  // The teardown that comes ahead of each opening must not call the hook when there is nothing to
  // tear down.
  EXPECT_THAT(window.handles_seen_by_destroyed_hook, IsEmpty());
  EXPECT_EQ(window.created_calls, 1);
}

// Every way a window can end, and how many windows the object made.
enum class WindowEnding {
  kClosed,                  // WM_CLOSE, as the user's close does
  kDestroyedByOwner,        // DestroyWindow from outside the object
  kObjectGoesWhileOpen,     // the loop ended by someone's quit; the object goes
  kCreationRefused,         // WM_CREATE answered -1
  kCreatedHookFailed,       // the window stays hidden until the object goes
  kOpenedAgain,             // a second window replaces the first
  kDestroyMessageConsumed,  // a derived class kept WM_DESTROY from the base
};

struct EndingCase {
  // Becomes part of the test's name, so it may hold only letters and digits and must be unique in
  // the table.
  const char* name;
  WindowEnding ending;
  // The expected number of hook runs, one for each window that came to exist, even one whose
  // creation was refused.
  int windows;
};

class Win32WindowEndingTest : public Win32WindowTest,
                              public ::testing::WithParamInterface<EndingCase> {};

// Brings about the ending, lets the object go, and only then compares the count. A hook that ran
// both at the ending and again in the destructor would give 2 for a single window.
TEST_P(Win32WindowEndingTest, DestroyedHookRunsOncePerWindow) {
  int runs = 0;
  auto window = std::make_unique<ProbeWindow>();
  window->destroyed_hook_runs = &runs;
  window->SetPostQuitOnDestroy(true);
  const WindowEnding ending = GetParam().ending;
  window->refuse_create_message = ending == WindowEnding::kCreationRefused;
  window->fail_created_hook = ending == WindowEnding::kCreatedHookFailed;
  window->consume_destroy_message = ending == WindowEnding::kDestroyMessageConsumed;

  const bool opened = window->OpenWindow(L"Ending", kOrigin, kExtent);
  EXPECT_EQ(opened,
            ending != WindowEnding::kCreationRefused && ending != WindowEnding::kCreatedHookFailed);
  // Null after a refused creation, but a live, hidden window after a failed created hook.
  HWND first = window->native_window();
  switch (ending) {
    case WindowEnding::kClosed:
      SendMessageW(first, WM_CLOSE, 0, 0);
      break;
    case WindowEnding::kDestroyedByOwner:
    case WindowEnding::kDestroyMessageConsumed:
      DestroyWindow(first);
      break;
    case WindowEnding::kObjectGoesWhileOpen:
      // This only posts a message. The window stays open until the object is reset below, and its
      // destructor does the teardown.
      PostQuitMessage(3);
      break;
    case WindowEnding::kOpenedAgain:
      ASSERT_TRUE(window->OpenWindow(L"Again", kOrigin, kExtent));
      break;
    // Nothing is left to do: a refused window is destroyed by Windows before OpenWindow returns,
    // and the other one goes with the object.
    case WindowEnding::kCreationRefused:
    case WindowEnding::kCreatedHookFailed:
      break;
  }
  // For kOpenedAgain this ends the second window. The first ended during the second opening, which
  // makes 2 runs.
  window.reset();

  EXPECT_EQ(runs, GetParam().windows);
  if (first != nullptr) {
    EXPECT_FALSE(IsWindow(first));
  }
  EXPECT_FALSE(IsWindowClassRegistered());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Win32WindowEndingTest,
    ::testing::Values(EndingCase{"Closed", WindowEnding::kClosed, 1},
                      EndingCase{"DestroyedByOwner", WindowEnding::kDestroyedByOwner, 1},
                      EndingCase{"ObjectGoesWhileOpen", WindowEnding::kObjectGoesWhileOpen, 1},
                      EndingCase{"CreationRefused", WindowEnding::kCreationRefused, 1},
                      EndingCase{"CreatedHookFailed", WindowEnding::kCreatedHookFailed, 1},
                      EndingCase{"OpenedAgain", WindowEnding::kOpenedAgain, 2},
                      EndingCase{"DestroyMessageConsumed", WindowEnding::kDestroyMessageConsumed,
                                 1}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST_F(Win32WindowTest, FailedCreatedHookFailsTheOpeningAndLeavesTheWindowHidden) {
  // Kept outside the inner scope so that the handle can be tested after the object is gone.
  HWND handle = nullptr;
  {
    ProbeWindow window;
    window.fail_created_hook = true;
    EXPECT_FALSE(window.OpenWindow(L"Refused", kOrigin, kExtent));
    handle = window.native_window();
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_FALSE(IsWindowVisible(handle));
    // Set after the failed opening; the flag still counts when the destructor ends the window.
    window.SetPostQuitOnDestroy(true);
  }
  // The last object took its window and the class with it; its WM_DESTROY went
  // to the base handling, which posted the quit message.
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(IsWindowClassRegistered());
  EXPECT_EQ(TakeQuitMessage(), std::optional<WPARAM>(0));
}

TEST_F(Win32WindowTest, FailedCreationSkipsTheThemeAndTheCreatedHook) {
  // With this value a finished opening would apply the dark theme, so an empty list of calls means
  // the step was really skipped.
  theme_.SetLightThemeValue(0);
  ProbeWindow window;
  window.refuse_create_message = true;

  EXPECT_FALSE(window.OpenWindow(L"Refused", kOrigin, kExtent));

  EXPECT_EQ(window.created_calls, 0);
  ASSERT_NE(window.handle_during_create, nullptr);
  EXPECT_FALSE(IsWindow(window.handle_during_create));
  EXPECT_EQ(window.native_window(), nullptr);
  EXPECT_THAT(ThemeRecorder::Calls(), IsEmpty());
}

TEST_F(Win32WindowTest, RevealShowsTheWindowAndTellsWhetherItWasVisible) {
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Reveal", kOrigin, kExtent));
  // The result is the visibility before the call: false the first time, true once the window is
  // shown.
  EXPECT_FALSE(window.RevealWindow());
  EXPECT_TRUE(IsWindowVisible(window.native_window()));
  EXPECT_TRUE(window.RevealWindow());
}

// Theme -----------------------------------------------------------------------

struct ThemeCase {
  const char* name;
  // Ignored when write_as_text is set. Empty without that flag means the value is deleted from the
  // registry.
  std::optional<DWORD> dword_value;
  bool write_as_text;
  // The BOOL handed to the window attribute, or empty when no call at all is expected.
  std::optional<BOOL> applied;
};

class Win32WindowThemeTest : public Win32WindowTest,
                             public ::testing::WithParamInterface<ThemeCase> {};

TEST_P(Win32WindowThemeTest, AppliesTheUserSettingBeforeTheCreatedHook) {
  const ThemeCase& c = GetParam();
  if (c.write_as_text) {
    theme_.SetLightThemeText(L"0");
  } else if (c.dword_value) {
    theme_.SetLightThemeValue(*c.dword_value);
  } else {
    theme_.DeleteLightThemeValue();
  }
  ProbeWindow window;

  ASSERT_TRUE(window.OpenWindow(L"Theme", kOrigin, kExtent));

  std::vector<ThemeRecorder::Call> calls = ThemeRecorder::Calls();
  if (!c.applied) {
    EXPECT_THAT(calls, IsEmpty());
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(window.theme_calls_before_created, 1u);
  EXPECT_EQ(calls[0].window, window.native_window());
  EXPECT_EQ(calls[0].attribute, 20u);
  // Four bytes is the size of a BOOL, and only with that size does the recorder read the value
  // instead of noting -1.
  EXPECT_EQ(calls[0].size, 4u);
  EXPECT_EQ(calls[0].value, *c.applied);
}

// Only 0 asks for dark and gives TRUE; 1 and 7 both give FALSE. A missing value or one of the
// wrong type leads to no call, which differs from applying FALSE.
INSTANTIATE_TEST_SUITE_P(
    Values, Win32WindowThemeTest,
    ::testing::Values(ThemeCase{"DarkApps", 0u, false, TRUE},
                      ThemeCase{"LightApps", 1u, false, FALSE},
                      ThemeCase{"OtherNonZero", 7u, false, FALSE},
                      ThemeCase{"Missing", std::nullopt, false, std::nullopt},
                      ThemeCase{"NotADword", std::nullopt, true, std::nullopt}),
    [](const ::testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

// Each step flips the registry value before its message, so every reaction adds a distinct entry:
// FALSE at the opening, TRUE after the colour message, FALSE after ImmersiveColorSet.
TEST_F(Win32WindowTest, ThemeFollowsTheSettingWhileTheWindowIsOpen) {
  theme_.SetLightThemeValue(1);
  ProbeWindow window;
  ASSERT_TRUE(window.OpenWindow(L"Theme", kOrigin, kExtent));
  HWND handle = window.native_window();

  theme_.SetLightThemeValue(0);
  EXPECT_EQ(SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
  theme_.SetLightThemeValue(1);
  SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  // Flipped once more, so a reaction to either of the next two messages would add a fourth entry,
  // TRUE.
  theme_.SetLightThemeValue(0);
  // Other setting changes leave the title bar alone.
  SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  // Here lparam is null, so the handler must not read it as a setting's name.
  SendMessageW(handle, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);

  std::vector<BOOL> applied;
  for (const ThemeRecorder::Call& call : ThemeRecorder::Calls()) {
    EXPECT_EQ(call.window, handle);
    applied.push_back(call.value);
  }
  EXPECT_THAT(applied, ElementsAre(FALSE, TRUE, FALSE));
  EXPECT_TRUE(window.ResultOf(WM_SETTINGCHANGE).has_value());
}

}  // namespace
