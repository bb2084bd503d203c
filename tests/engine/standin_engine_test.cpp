// The stand-in engine library through its exported functions: bundle checks,
// copies taken at creation, the view window, frames, registrars, decoded
// sends and the test switches. The contracts it enforces are tested in
// engine_contract_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellscalingapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "engine/engine_project.h"
#include "engine/flutter_desktop_api.h"
#include "engine/standard_method_codec.h"
#include "standin/engine/standin_trace.h"
#include "standin/engine/trace_names.h"
#include "windowing/plugin_registrar_functions.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_paths.h"
#include "win32/utf8_conversion.h"

namespace {

using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::ScopedEnvironment;
using velunor_test::TraceRecord;

// A null handle becomes 0, which is also what a refused creation is expected to trace.
uint64_t AsNumber(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

// The creation record dies when this returns, so tests that use the helper also rely on the engine
// having copied what it needs. A refused creation comes back as null.
FlutterDesktopEngineRef CreateEngine(const EngineProject& project) {
  const EngineCreationRecord record(project);
  return FlutterDesktopEngineCreate(record.get());
}

// Each test gets its own trace and its own editable copy of a working project. A test that obtains
// an engine ends by destroying a view controller made on it, because that is what shuts the engine
// down.
class StandinEngineTest : public ::testing::Test {
 protected:
  std::vector<TraceRecord> Named(std::string_view fn) const {
    return RecordsNamed(trace_.Read(), fn);
  }

  // Pumps messages until the trace holds `count` frames of any view.
  bool WaitForFrames(std::size_t count) const {
    // The count covers the whole test, not the frames since this call. After one frame has been
    // seen, waiting for the next means asking for 2.
    return velunor_test::PumpMessagesUntil(
        [&] { return Named(standin::kFrameTrace).size() >= count; });
  }

  EngineTraceFile trace_;
  EngineProject project_{velunor_test::StandinBundleDirectory()};
};

// One way to make creation fail. The suffixes are appended to valid paths, so an empty one leaves
// its path intact and each row breaks one thing. The name becomes part of the test's name and must
// be unique.
struct CreationCase {
  const char* name;
  const wchar_t* assets_suffix;
  const wchar_t* icu_suffix;
  bool fail_switch;
  const char* failure;
};

class EngineCreationTest : public StandinEngineTest,
                           public ::testing::WithParamInterface<CreationCase> {};

// A refused creation is still traced once. Comparing the reason as well keeps a row from passing
// because some other check failed first.
TEST_P(EngineCreationTest, FailsWithoutAssetsOrIcuData) {
  const CreationCase& creation = GetParam();
  project_.assets_directory += creation.assets_suffix;
  project_.icu_data_file += creation.icu_suffix;
  // The switch is set in every row, to "0" where it is not under test, so that a value inherited
  // from the environment cannot decide the outcome.
  ScopedEnvironment fail_switch(L"VELUNOR_STANDIN_FAIL_ENGINE", creation.fail_switch ? L"1" : L"0");

  EXPECT_EQ(CreateEngine(project_), nullptr);
  const std::vector<TraceRecord> created = Named(ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Handle("engine"), 0u);
  EXPECT_EQ(created[0].Text("failure"), creation.failure);
}

INSTANTIATE_TEST_SUITE_P(
    MissingBundleParts, EngineCreationTest,
    ::testing::Values(CreationCase{"AssetsMissing", L"-missing", L"", false, "assets_missing"},
                      // An existing file is not an assets folder.
                      CreationCase{"AssetsAFile", L"\\AssetManifest.json", L"", false,
                                   "assets_missing"},
                      CreationCase{"IcuMissing", L"", L".missing", false, "icu_missing"},
                      CreationCase{"Switch", L"", L"", true, "switch"}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// Relative bundle paths are read against the folder of the executable (here
// the test program's, which holds data\), whatever the working directory.
TEST_F(StandinEngineTest, BundlePathsAreRelativeToTheExecutablesFolder) {
  // The working directory belongs to the whole process. It is saved here and put back before the
  // results are checked, or later tests would run from the bundle's folder.
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  const EngineProject beside_executable(L"data");
  // Names the bundle only when read against the working directory.
  const EngineProject beside_working_directory(L".");

  // A failed ASSERT leaves the test at once. Here the directory is then still unchanged; no ASSERT
  // may stand between this line and the restoring call.
  ASSERT_TRUE(SetCurrentDirectoryW(velunor_test::StandinBundleDirectory().c_str()));
  FlutterDesktopEngineRef found = CreateEngine(beside_executable);
  FlutterDesktopEngineRef missing = CreateEngine(beside_working_directory);
  SetCurrentDirectoryW(previous);

  // The null result shows that the working directory is not tried even as a fallback, although the
  // bundle is right there.
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(missing, nullptr);
  const std::vector<TraceRecord> created = Named(ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 2u);
  // The paths reach the engine unresolved; the trace names the working directory.
  EXPECT_EQ(created[0].Text("assets"), "data\\flutter_assets");
  EXPECT_EQ(created[1].Text("failure"), "assets_missing");
  for (const TraceRecord& record : created) {
    EXPECT_EQ(record.Text("working_directory"),
              Utf16ToUtf8(velunor_test::StandinBundleDirectory()));
  }
  // The engine is only shut down with a view controller.
  FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerCreate(10, 10, found));
}

TEST_F(StandinEngineTest, CreationCopiesWhatItNeedsFromTheRecord) {
  // The second argument holds a space and UTF-8 sequences of two and three bytes, so splitting or
  // converting the text wrongly would show in the trace.
  std::vector<std::string> storage{"--first", "caf\xC3\xA9 \xE6\x97\xA5"};
  std::vector<const char*> argv{storage[0].c_str(), storage[1].c_str()};
  std::wstring assets = project_.assets_directory;
  std::wstring icu = project_.icu_data_file;
  // Value initialisation zeroes whatever is not set below, which is why the options are traced as
  // [0,7,0] once index 1 holds 7.
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = assets.c_str();
  properties.icu_data_path = icu.c_str();
  properties.aot_library_path = L"nowhere\\app.so";
  properties.dart_entrypoint = "";
  properties.dart_entrypoint_argc = 2;
  properties.dart_entrypoint_argv = argv.data();
  properties.engine_options[1] = 7;

  FlutterDesktopEngineRef engine = FlutterDesktopEngineCreate(&properties);
  ASSERT_NE(engine, nullptr);
  // Everything the caller passed is gone or changed once creation returns.
  std::fill(storage[0].begin(), storage[0].end(), 'x');
  // Overwriting in place keeps the buffers alive with other bytes. An engine that had kept a
  // pointer would trace x or y, instead of reading freed memory that might still hold the old
  // text.
  std::fill(storage[1].begin(), storage[1].end(), 'y');
  argv.assign(2, nullptr);
  assets.assign(assets.size(), L'z');

  // The view is created after the overwriting, so its traced arguments can match only if the
  // engine made its own copy.
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(64, 48, engine);
  ASSERT_NE(controller, nullptr);
  const std::vector<TraceRecord> created = Named(ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Text("entrypoint"), "");
  EXPECT_EQ(created[0].Integer("argc"), 2);
  EXPECT_EQ(created[0].Raw("argv"), "[\"--first\",\"caf\xC3\xA9 \xE6\x97\xA5\"]");
  EXPECT_EQ(created[0].Raw("options"), "[0,7,0]");
  const std::vector<TraceRecord> views = Named(ENGINE_FN(FlutterDesktopViewControllerCreate));
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].Raw("arguments"), "[\"--first\",\"caf\xC3\xA9 \xE6\x97\xA5\"]");
  FlutterDesktopViewControllerDestroy(controller);
}

TEST_F(StandinEngineTest, NoArgumentsAreTracedAsANullArray) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  ASSERT_NE(engine, nullptr);
  const std::vector<TraceRecord> created = Named(ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Integer("argc"), 0);
  EXPECT_EQ(created[0].Raw("argv"), "null");
  EXPECT_EQ(created[0].Handle("engine"), AsNumber(engine));
  FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerCreate(10, 10, engine));
}

TEST_F(StandinEngineTest, ViewIsAChildWindowOfTheGivenSizeThatTheHostCanAdopt) {
  FlutterDesktopViewControllerRef controller =
      FlutterDesktopViewControllerCreate(320, 200, CreateEngine(project_));
  ASSERT_NE(controller, nullptr);
  HWND view = FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller));
  ASSERT_TRUE(IsWindow(view));
  EXPECT_NE(GetWindowLongPtrW(view, GWL_STYLE) & WS_CHILD, 0);
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(client.right - client.left, 320);
  EXPECT_EQ(client.bottom - client.top, 200);
  const std::vector<TraceRecord> created = Named(ENGINE_FN(FlutterDesktopViewControllerCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Handle("view_hwnd"), AsNumber(view));

  HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  SetParent(view, host);
  // GA_ROOT walks up the parents to the top-level window, so this holds only if the adoption took
  // effect.
  EXPECT_EQ(GetAncestor(view, GA_ROOT), host);

  // The controller must destroy its window even when that window is now a child of the host. The
  // view_window_alive flag tells whether the window still existed at this call.
  FlutterDesktopViewControllerDestroy(controller);
  EXPECT_FALSE(IsWindow(view));
  DestroyWindow(host);
  const std::vector<TraceRecord> destroyed = Named(ENGINE_FN(FlutterDesktopViewControllerDestroy));
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_TRUE(destroyed[0].Flag("valid"));
  EXPECT_TRUE(destroyed[0].Flag("view_window_alive"));
}

TEST_F(StandinEngineTest, ViewDestroyedWithItsHostIsToleratedAtShutdown) {
  FlutterDesktopViewControllerRef controller =
      FlutterDesktopViewControllerCreate(100, 100, CreateEngine(project_));
  ASSERT_NE(controller, nullptr);
  HWND view = FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller));
  HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
                              nullptr, nullptr, nullptr);
  SetParent(view, host);
  DestroyWindow(host);
  // This also proves that SetParent worked, for the view would otherwise have survived its host.
  ASSERT_FALSE(IsWindow(view));

  // A redraw request must be tolerated without a window. Pumping messages gives any work it queued
  // a chance to run before the controller goes.
  FlutterDesktopViewControllerForceRedraw(controller);
  velunor_test::PumpMessagesFor(50);
  FlutterDesktopViewControllerDestroy(controller);
  const std::vector<TraceRecord> destroyed = Named(ENGINE_FN(FlutterDesktopViewControllerDestroy));
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_FALSE(destroyed[0].Flag("view_window_alive"));
}

// The engine takes a plain function pointer, which cannot capture, so the count lives at namespace
// scope and its address doubles as the user data. Tests share it and must reset it before they
// register the callback.
int callback_calls = 0;
void CountCall(void* user_data) {
  ++callback_calls;
  EXPECT_EQ(user_data, &callback_calls);
}

TEST_F(StandinEngineTest, FramesFollowCreationAndForcedRedrawsNotVisibility) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(80, 60, engine);
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitForFrames(1));
  // Named returns a temporary vector, so the record is copied out of it before the vector goes
  // away.
  const TraceRecord first = Named(standin::kFrameTrace)[0];
  EXPECT_FALSE(first.Flag("toplevel_visible"));
  EXPECT_EQ(first.Handle("controller"), AsNumber(controller));

  // Absence can be tested only by giving a stray frame time to appear. The exact count then fails
  // if the engine renders continuously.
  velunor_test::PumpMessagesFor(100);
  EXPECT_EQ(Named(standin::kFrameTrace).size(), 1u) << "a frame without a reason";
  FlutterDesktopViewControllerForceRedraw(controller);
  EXPECT_TRUE(WaitForFrames(2));
  FlutterDesktopViewControllerDestroy(controller);
}

TEST_F(StandinEngineTest, NextFrameCallbackRunsOnceAfterTheNextFrame) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(80, 60, engine);
  ASSERT_NE(controller, nullptr);
  // The first frame must be over before the callback is set, or that frame would be the next one
  // and run it.
  ASSERT_TRUE(WaitForFrames(1));
  callback_calls = 0;

  FlutterDesktopEngineSetNextFrameCallback(engine, CountCall, &callback_calls);
  velunor_test::PumpMessagesFor(100);
  EXPECT_EQ(callback_calls, 0) << "no frame was rendered after the callback was set";

  FlutterDesktopViewControllerForceRedraw(controller);
  ASSERT_TRUE(velunor_test::PumpMessagesUntil([] { return callback_calls == 1; }));
  // Two more frames follow, bringing the total to 3 and then 4. The callback count must stay at 1,
  // which shows that the callback is dropped after its run.
  FlutterDesktopViewControllerForceRedraw(controller);
  ASSERT_TRUE(WaitForFrames(3));
  FlutterDesktopViewControllerForceRedraw(controller);
  ASSERT_TRUE(WaitForFrames(4));
  EXPECT_EQ(callback_calls, 1);

  const std::vector<TraceRecord> calls = Named(standin::kNextFrameCallbackTrace);
  ASSERT_EQ(calls.size(), 1u);
  // Frames are numbered from 1. The callback was set after frame 1, so frame 2 ran it.
  EXPECT_EQ(calls[0].Integer("frame"), 2);
  FlutterDesktopViewControllerDestroy(controller);
}

TEST_F(StandinEngineTest, CallbackSetBeforeTheFirstFrameRunsAfterIt) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(80, 60, engine);
  callback_calls = 0;
  // No message has been pumped since the view was created, so its first frame is still due.
  // Setting the callback must not run it on the spot.
  FlutterDesktopEngineSetNextFrameCallback(engine, CountCall, &callback_calls);
  EXPECT_EQ(callback_calls, 0);
  ASSERT_TRUE(velunor_test::PumpMessagesUntil([] { return callback_calls == 1; }));
  EXPECT_EQ(Named(standin::kNextFrameCallbackTrace)[0].Integer("frame"), 1);
  FlutterDesktopViewControllerDestroy(controller);
}

TEST_F(StandinEngineTest, AnUnrunCallbackIsDroppedWithTheEngine) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(80, 60, engine);
  callback_calls = 0;
  FlutterDesktopEngineSetNextFrameCallback(engine, CountCall, &callback_calls);
  // The view goes before its first frame is due to be pumped. The pumping afterwards would expose
  // a leftover message that still runs the callback.
  FlutterDesktopViewControllerDestroy(controller);
  velunor_test::PumpMessagesFor(100);
  EXPECT_EQ(callback_calls, 0);
}

using RegistrationFunction = void (*)(FlutterDesktopPluginRegistrarRef);
struct PluginRow {
  const char* name;
  RegistrationFunction function;
  const char* function_name;
};

// The rows come from plugin_table.inc, so a plugin added there is tested here too. The macro
// ignores the library: the name DesktopDropPlugin yields that string, the function
// DesktopDropPluginRegisterWithRegistrar and the function's name as a string. The row order
// matters, because tests below address rows by index.
const PluginRow kPlugins[] = {
#define VELUNOR_PLUGIN(library, name) \
  {#name, name##RegisterWithRegistrar, #name "RegisterWithRegistrar"},
#include "windowing/plugin_table.inc"
#undef VELUNOR_PLUGIN
};

TEST_F(StandinEngineTest, RegistrarsAreDistinctPerPluginNameAndStablePerName) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopEngineRef other = CreateEngine(project_);
  std::vector<FlutterDesktopPluginRegistrarRef> registrars;
  for (const PluginRow& plugin : kPlugins) {
    FlutterDesktopPluginRegistrarRef registrar =
        FlutterDesktopEngineGetPluginRegistrar(engine, plugin.name);
    ASSERT_NE(registrar, nullptr);
    EXPECT_EQ(std::count(registrars.begin(), registrars.end(), registrar), 0);
    registrars.push_back(registrar);
  }
  // Row 0 must be DesktopDropPlugin for this to hold. Registrars are kept per engine and name, so
  // the other engine has its own for the same name.
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(engine, "DesktopDropPlugin"), registrars[0]);
  EXPECT_NE(FlutterDesktopEngineGetPluginRegistrar(other, "DesktopDropPlugin"), registrars[0]);
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(engine, nullptr), nullptr);

  const std::vector<TraceRecord> lookups = Named(ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar));
  // The lookups made after the loop are traced too, hence "at least". The first seven follow the
  // table's order, so the table needs seven rows or more.
  ASSERT_GE(lookups.size(), 7u);
  for (std::size_t index = 0; index < 7; ++index) {
    EXPECT_EQ(lookups[index].Text("plugin"), kPlugins[index].name);
    EXPECT_EQ(lookups[index].Handle("registrar"), AsNumber(registrars[index]));
  }
  FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerCreate(10, 10, engine));
  FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerCreate(10, 10, other));
}

TEST_F(StandinEngineTest, EachPluginRecordsItsRegistrationWithItsRegistrar) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  for (const PluginRow& plugin : kPlugins) {
    // Each plugin gets the registrar of the next one's name, so the trace
    // shows that the registrar passed is the one recorded.
    const PluginRow& next = kPlugins[(&plugin - kPlugins + 1) % std::size(kPlugins)];
    plugin.function(FlutterDesktopEngineGetPluginRegistrar(engine, next.name));
  }
  // A null registrar is refused as a registrar call on it would be.
  kPlugins[0].function(nullptr);
  const std::vector<TraceRecord> violations = trace_.TakeViolations();
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].Text("breach"), standin::breach::kUnknownHandle);

  const std::vector<TraceRecord> records = trace_.Read();
  std::size_t plugin_index = 0;
  for (const TraceRecord& record : records) {
    if (!record.fn.ends_with("RegisterWithRegistrar")) continue;
    ASSERT_LT(plugin_index, std::size(kPlugins) + 1);
    // The extra call with null is traced after the whole table, at the index one past its end. The
    // remainder maps that back to row 0, the plugin that was called.
    const PluginRow& plugin = kPlugins[plugin_index % std::size(kPlugins)];
    EXPECT_EQ(record.fn, plugin.function_name);
    EXPECT_EQ(record.Text("plugin"), plugin.name);
    if (plugin_index < std::size(kPlugins)) {
      const PluginRow& next = kPlugins[(plugin_index + 1) % std::size(kPlugins)];
      EXPECT_EQ(record.Text("registrar_plugin"), next.name);
      EXPECT_NE(record.Handle("registrar"), 0u);
    } else {
      EXPECT_EQ(record.Raw("registrar_plugin"), "null");
      EXPECT_EQ(record.Handle("registrar"), 0u);
    }
    ++plugin_index;
  }
  // Without this check, registrations missing from the end of the trace would go unnoticed.
  EXPECT_EQ(plugin_index, std::size(kPlugins) + 1);
  FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerCreate(10, 10, engine));
}

std::vector<uint8_t> Encode(const std::string& method, flutter::EncodableValue arguments) {
  return flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
      flutter::MethodCall(method, std::make_unique<flutter::EncodableValue>(std::move(arguments))));
}

TEST_F(StandinEngineTest, SentMessagesAreDecodedIntoTheTrace) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(80, 60, engine);
  FlutterDesktopMessengerRef messenger = FlutterDesktopEngineGetMessenger(engine);
  ASSERT_NE(messenger, nullptr);
  ASSERT_TRUE(WaitForFrames(1));

  const std::vector<uint8_t> entered =
      Encode(kDragEnteredMethod, flutter::EncodableList{80.0, 120.0});
  const std::vector<uint8_t> dropped = Encode(
      kPerformOperationMethod, flutter::EncodableList{"C:\\m\xC3\xBCsic\\a.mp3", "http://x/"});
  // These bytes do not decode as a method call. The send must still succeed and be traced, flagged
  // as malformed: decoding serves the trace and does not decide delivery.
  const std::vector<uint8_t> malformed{0x07, 0x05, 'a'};
  EXPECT_TRUE(FlutterDesktopMessengerSend(messenger, kDropChannel, entered.data(), entered.size()));
  EXPECT_TRUE(FlutterDesktopMessengerSend(messenger, kDropChannel, dropped.data(), dropped.size()));
  EXPECT_TRUE(
      FlutterDesktopMessengerSend(messenger, kDropChannel, malformed.data(), malformed.size()));
  // A null channel makes the send fail, but the call still leaves a fourth record.
  EXPECT_FALSE(FlutterDesktopMessengerSend(messenger, nullptr, entered.data(), entered.size()));

  const std::vector<TraceRecord> sends = Named(ENGINE_FN(FlutterDesktopMessengerSend));
  ASSERT_EQ(sends.size(), 4u);
  EXPECT_EQ(sends[0].Text("channel"), kDropChannel);
  EXPECT_EQ(sends[0].Text("method"), kDragEnteredMethod);
  EXPECT_EQ(sends[0].Raw("args"), "[80.0,120.0]");
  EXPECT_EQ(sends[0].Integer("size"), static_cast<int64_t>(entered.size()));
  EXPECT_TRUE(sends[0].Flag("delivered"));
  EXPECT_EQ(sends[1].Text("method"), kPerformOperationMethod);
  // The trace is JSON, so each backslash of the path is doubled there, while the UTF-8 bytes stay
  // unescaped.
  EXPECT_EQ(sends[1].Raw("args"), "[\"C:\\\\m\xC3\xBCsic\\\\a.mp3\",\"http://x/\"]");
  EXPECT_TRUE(sends[2].Flag("malformed"));
  EXPECT_FALSE(sends[2].Has("method"));
  EXPECT_FALSE(sends[3].Flag("delivered"));
  // The view shows each delivered drop event in a new frame.
  EXPECT_TRUE(WaitForFrames(2));
  FlutterDesktopViewControllerDestroy(controller);
}

// The same messenger fails inside the block and works after it, so the switch is read at each send
// and not at engine creation. A failed send is still decoded into the trace.
TEST_F(StandinEngineTest, FailSendSwitchMakesSendsFail) {
  FlutterDesktopEngineRef engine = CreateEngine(project_);
  FlutterDesktopMessengerRef messenger = FlutterDesktopEngineGetMessenger(engine);
  const std::vector<uint8_t> exited = Encode(kDragExitedMethod, flutter::EncodableValue());
  {
    ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_SEND", L"1");
    EXPECT_FALSE(
        FlutterDesktopMessengerSend(messenger, kDropChannel, exited.data(), exited.size()));
  }
  EXPECT_TRUE(FlutterDesktopMessengerSend(messenger, kDropChannel, exited.data(), exited.size()));
  const std::vector<TraceRecord> sends = Named(ENGINE_FN(FlutterDesktopMessengerSend));
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_FALSE(sends[0].Flag("delivered"));
  EXPECT_EQ(sends[0].Text("method"), kDragExitedMethod);
  EXPECT_EQ(sends[0].Raw("args"), "null");
  EXPECT_TRUE(sends[1].Flag("delivered"));
  FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerCreate(10, 10, engine));
}

TEST_F(StandinEngineTest, DpiIsTheMonitorsUnlessTheSwitchSetsIt) {
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT x = 0;
  UINT y = 0;
  ASSERT_EQ(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(reinterpret_cast<intptr_t>(monitor)), x);
  {
    // The monitor's own value could also be 144, at a scale of 150 % (144 / 96 = 1.5), so the
    // traced source is what proves that the switch was used.
    ScopedEnvironment dpi(L"VELUNOR_STANDIN_DPI", L"144");
    EXPECT_EQ(FlutterDesktopGetDpiForMonitor(reinterpret_cast<intptr_t>(monitor)), 144u);
  }
  const std::vector<TraceRecord> calls = Named(ENGINE_FN(FlutterDesktopGetDpiForMonitor));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Text("source"), "monitor");
  EXPECT_EQ(calls[1].Text("source"), "switch");
  EXPECT_EQ(calls[1].Handle("monitor"), AsNumber(monitor));
}

TEST_F(StandinEngineTest, ConsumeSwitchDecidesWhichMessagesTheEngineHandles) {
  FlutterDesktopViewControllerRef controller =
      FlutterDesktopViewControllerCreate(10, 10, CreateEngine(project_));
  // The switch lists message numbers separated by commas, each with an optional result after a
  // colon. Hexadecimal and decimal both work: 0x001D is WM_FONTCHANGE with the result 7, and 15 is
  // WM_PAINT, whose result defaults to 0.
  ScopedEnvironment consume(L"VELUNOR_STANDIN_CONSUME_MESSAGE", L"0x001D:7,15");
  LRESULT result = -5;
  EXPECT_TRUE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller, nullptr,
                                                                   WM_FONTCHANGE, 1, 2, &result));
  EXPECT_EQ(result, 7);
  // The variable still holds 7 from the call before, so the 0 must have been written by this one.
  EXPECT_TRUE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller, nullptr, WM_PAINT, 0,
                                                                   0, &result));
  EXPECT_EQ(result, 0);
  // Neither entry would give -5, so finding it afterwards shows that a message that is not
  // consumed leaves the result untouched.
  result = -5;
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller, nullptr, WM_SIZE, 0,
                                                                    0, &result));
  EXPECT_EQ(result, -5);

  const std::vector<TraceRecord> offers =
      Named(ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc));
  ASSERT_EQ(offers.size(), 3u);
  EXPECT_EQ(offers[0].Integer("message"), WM_FONTCHANGE);
  EXPECT_TRUE(offers[0].Flag("consumed"));
  EXPECT_EQ(offers[0].Integer("result"), 7);
  EXPECT_FALSE(offers[2].Flag("consumed"));
  FlutterDesktopViewControllerDestroy(controller);
}

}  // namespace
