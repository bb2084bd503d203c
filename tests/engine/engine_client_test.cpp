// The client layer over the real stand-in engine: which engine calls it
// makes in which order, what it writes to the standard error stream when the
// engine or the view controller cannot be created, the registrar guard, the
// next-frame callable, the messenger and message offering.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "engine/engine_project.h"
#include "engine/flutter_view_controller.h"
#include "engine/method_channel.h"
#include "engine/standard_method_codec.h"
#include "standin/engine/standin_trace.h"
#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_paths.h"

namespace {

using velunor_test::EngineTraceFile;
using velunor_test::FunctionSequence;
using velunor_test::RecordsNamed;
using velunor_test::ScopedEnvironment;
using velunor_test::TraceRecord;

// Frames and the callback come later and are checked on their own.
const std::vector<std::string> kLaterCalls{standin::kFrameTrace, standin::kNextFrameCallbackTrace};

// Tests create their controllers and engines as locals, so these are gone before the trace file
// and the project they rely on. Each test gets a new fixture, so changes to project_ do not carry
// over.
class EngineClientTest : public ::testing::Test {
 protected:
  // Frames arrive whenever the message loop gets to them, so leaving them out keeps the sequence
  // the same from run to run.
  std::vector<std::string> Calls() const { return FunctionSequence(trace_.Read(), kLaterCalls); }

  EngineTraceFile trace_;
  EngineProject project_{velunor_test::StandinBundleDirectory()};
};

TEST_F(EngineClientTest, CreatesEngineThenViewControllerAndDestroysThemTogether) {
  // The second argument holds a non-ASCII letter as UTF-8. The trace below must show the same
  // bytes, so any conversion on the way has to be lossless.
  project_.entrypoint_arguments = {"--one", "zw\xC3\xB6lf"};
  // Declared outside the block so that the handle can still be checked once the controller is
  // gone.
  HWND view_window = nullptr;
  {
    flutter::FlutterViewController controller(640, 480, project_);
    ASSERT_NE(controller.engine(), nullptr);
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_TRUE(controller.engine()->running());
    EXPECT_NE(controller.engine()->messenger(), nullptr);
    view_window = controller.view()->GetNativeWindow();
    EXPECT_TRUE(IsWindow(view_window));

    // One snapshot serves both the order check and the detail checks, so they describe the same
    // moment.
    const std::vector<TraceRecord> records = trace_.Read();
    EXPECT_EQ(
        FunctionSequence(records, kLaterCalls),
        (std::vector<std::string>{
            ENGINE_FN(FlutterDesktopEngineCreate), ENGINE_FN(FlutterDesktopEngineGetMessenger),
            ENGINE_FN(FlutterDesktopViewControllerCreate),
            ENGINE_FN(FlutterDesktopViewControllerGetView), ENGINE_FN(FlutterDesktopViewGetHWND)}));
    const TraceRecord created = RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineCreate))[0];
    EXPECT_EQ(created.Raw("argv"), "[\"--one\",\"zw\xC3\xB6lf\"]");
    const TraceRecord view =
        RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerCreate))[0];
    EXPECT_EQ(view.Integer("width"), 640);
    EXPECT_EQ(view.Integer("height"), 480);
    // Equal handles prove that the view controller was built on the engine created just before it
    // and not on another one.
    EXPECT_EQ(view.Handle("engine"), created.Handle("engine"));
    EXPECT_EQ(view.Handle("view_hwnd"), reinterpret_cast<uintptr_t>(view_window));
    // Emptied as the last step in the block, so what Calls() returns afterwards comes from the
    // controller's destruction alone.
    trace_.Clear();
  }
  // The controller takes its engine with it: the engine is not destroyed on its own.
  EXPECT_EQ(Calls(), std::vector<std::string>{ENGINE_FN(FlutterDesktopViewControllerDestroy)});
  EXPECT_FALSE(IsWindow(view_window));
}

// Construction does not throw on failure: it leaves both accessors null, and the object must still
// accept calls and be destroyed.
TEST_F(EngineClientTest, EngineThatCannotStartGetsNoViewControllerAndOneLine) {
  EngineProject missing(L"no-bundle-\u00e9");
  testing::internal::CaptureStderr();
  {
    flutter::FlutterViewController controller(100, 100, missing);
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
    // With no view controller these calls must stop in the wrapper. The trace check at the end
    // would list any engine function they reached.
    controller.ForceRedraw();
    EXPECT_FALSE(controller.HandleTopLevelWindowProc(nullptr, WM_PAINT, 0, 0).has_value());
  }
  // Comparing the whole text also proves that nothing else was printed. The wide path comes out as
  // UTF-8, its U+00E9 turned into C3 A9.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to start the engine: the bundle could not be loaded from "
            "no-bundle-\xC3\xA9\\flutter_assets\n");
  EXPECT_EQ(Calls(), std::vector<std::string>{ENGINE_FN(FlutterDesktopEngineCreate)});
}

TEST_F(EngineClientTest, ViewControllerFailureTakesTheEngineAndLeavesNothingToCallAndOneLine) {
  // The setting has to be in place before the controller is constructed, since creation happens in
  // the constructor. The engine itself still starts, which is why its messenger is fetched in the
  // expected calls.
  ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER", L"1");
  testing::internal::CaptureStderr();
  {
    flutter::FlutterViewController controller(100, 100, project_);
    // The failed creation shut the engine down: no wrapper is left to call it.
    EXPECT_EQ(controller.engine(), nullptr);
    EXPECT_EQ(controller.view(), nullptr);
    // The engine did start here, unlike in the missing bundle case, yet a redraw must still reach
    // nothing. The expected list ends with the failed creation.
    controller.ForceRedraw();
    EXPECT_FALSE(controller.HandleTopLevelWindowProc(nullptr, WM_PAINT, 0, 0).has_value());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create view controller.\n");
  // The engine was handed over, so the host never destroys it itself.
  EXPECT_EQ(Calls(), (std::vector<std::string>{ENGINE_FN(FlutterDesktopEngineCreate),
                                               ENGINE_FN(FlutterDesktopEngineGetMessenger),
                                               ENGINE_FN(FlutterDesktopViewControllerCreate)}));
}

// Covers the other ownership path: a wrapper that was never given to a view controller keeps its
// engine and must destroy it in its own destructor.
TEST_F(EngineClientTest, EngineNeverHandedOverIsDestroyedOnceWithItsWrapper) {
  FlutterDesktopEngineRef handle = nullptr;
  {
    flutter::FlutterEngine engine(project_);
    ASSERT_TRUE(engine.running());
    // The raw handle is copied out because the wrapper no longer exists when the trace is
    // compared. It serves only as a number from then on.
    handle = engine.engine_handle();
  }
  const std::vector<TraceRecord> destroyed =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopEngineDestroy));
  ASSERT_EQ(destroyed.size(), 1u);
  EXPECT_EQ(destroyed[0].Handle("engine"), reinterpret_cast<uintptr_t>(handle));
  EXPECT_TRUE(destroyed[0].Flag("destroyed"));
}

TEST_F(EngineClientTest, RegistrarLookupOnAnEngineThatIsNotRunningIsGuarded) {
  // Set before the engine is constructed, so that creation fails and running() is false.
  ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_ENGINE", L"1");
  flutter::FlutterEngine engine(project_);
  ASSERT_FALSE(engine.running());
  EXPECT_EQ(engine.messenger(), nullptr);
  // Capture begins after construction, so anything a failed start prints stays out of the
  // comparison below.
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine.GetRegistrarForPlugin("DesktopDropPlugin"), nullptr);
  EXPECT_EQ(engine.GetRegistrarForPlugin("WindowManagerPlugin"), nullptr);
  // The line is expected twice because each lookup reports for itself; the guard does not fall
  // silent after the first.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n"
            "Cannot get plugin registrar on an engine that isn't running; call Run first.\n");
  // An empty result shows that the guard returns before the engine is asked, so a handle that is
  // not running never reaches it.
  EXPECT_TRUE(
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar)).empty());
}

TEST_F(EngineClientTest, RegistrarLookupOnARunningEngineAsksTheEngineByExactName) {
  flutter::FlutterViewController controller(100, 100, project_);
  // The lookup goes through the base interface, which checks that the engine can be passed
  // wherever a plugin registry is expected.
  flutter::PluginRegistry* registry = controller.engine();
  ASSERT_NE(registry, nullptr);
  testing::internal::CaptureStderr();
  FlutterDesktopPluginRegistrarRef drop = registry->GetRegistrarForPlugin("DesktopDropPlugin");
  FlutterDesktopPluginRegistrarRef window = registry->GetRegistrarForPlugin("WindowManagerPlugin");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(drop, nullptr);
  // Two plugin names must lead to two registrars; a single shared one would pass the null check
  // above but not this.
  EXPECT_NE(drop, window);
  const std::vector<TraceRecord> lookups =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar));
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(lookups[0].Text("plugin"), "DesktopDropPlugin");
  EXPECT_EQ(lookups[0].Handle("registrar"), reinterpret_cast<uintptr_t>(drop));
  EXPECT_EQ(lookups[1].Text("plugin"), "WindowManagerPlugin");
}

TEST_F(EngineClientTest, NextFrameCallableRunsOnceAfterTheForcedFrame) {
  flutter::FlutterViewController controller(100, 100, project_);
  ASSERT_NE(controller.view(), nullptr);
  // The first frame comes without being asked for. Waiting for it here keeps it from setting off
  // the callback registered below.
  ASSERT_TRUE(velunor_test::PumpMessagesUntil(
      [&] { return !RecordsNamed(trace_.Read(), standin::kFrameTrace).empty(); }));
  int calls = 0;
  controller.engine()->SetNextFrameCallback([&calls] { ++calls; });
  // Pumping without a forced frame gives a callback that runs too early the chance to show itself
  // before the zero is checked.
  velunor_test::PumpMessagesFor(100);
  EXPECT_EQ(calls, 0);
  controller.ForceRedraw();
  ASSERT_TRUE(velunor_test::PumpMessagesUntil([&] { return calls == 1; }));
  // A further frame is forced to prove that the callable is spent. The trace must reach three
  // frames, the first one and two forced, before the count is checked again, or a second run could
  // still be pending.
  controller.ForceRedraw();
  ASSERT_TRUE(velunor_test::PumpMessagesUntil(
      [&] { return RecordsNamed(trace_.Read(), standin::kFrameTrace).size() >= 3; }));
  EXPECT_EQ(calls, 1);
}

TEST_F(EngineClientTest, MethodChannelSendsThroughTheEngineMessenger) {
  flutter::FlutterViewController controller(100, 100, project_);
  flutter::BinaryMessenger* messenger = controller.engine()->messenger();
  ASSERT_NE(messenger, nullptr);
  const flutter::MethodChannel channel(messenger, kDropChannel,
                                       &flutter::StandardMethodCodec::GetInstance());
  // A null pointer as argument is sent as an explicit null, which the trace shows as "null". The
  // expected size of 9 is two bytes of string type and size, six of method name and one for the
  // null.
  channel.InvokeMethod(kDragExitedMethod, nullptr);
  {
    // The sender never learns the outcome; a failed send changes nothing for it.
    ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_SEND", L"1");
    channel.InvokeMethod(kDragEnteredMethod, std::make_unique<flutter::EncodableValue>(
                                                 flutter::EncodableList{80.0, 120.0}));
  }
  const std::vector<TraceRecord> sends =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSend));
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].Text("channel"), kDropChannel);
  EXPECT_EQ(sends[0].Text("method"), kDragExitedMethod);
  EXPECT_EQ(sends[0].Raw("args"), "null");
  EXPECT_EQ(sends[0].Integer("size"), 9);
  EXPECT_TRUE(sends[0].Flag("delivered"));
  EXPECT_EQ(sends[1].Raw("args"), "[80.0,120.0]");
  EXPECT_FALSE(sends[1].Flag("delivered"));
}

TEST_F(EngineClientTest, ApplicationCallsAreAnsweredOnceThroughTheEngineAndTheHandlerRemoved) {
  // Declared outside the controller's block because the handler moves a result into it and
  // returns. It must be answered and emptied before that block ends.
  std::unique_ptr<flutter::MethodResult> kept;
  {
    flutter::FlutterViewController controller(100, 100, project_);
    const FlutterDesktopEngineRef engine = controller.engine()->engine_handle();
    const flutter::MethodChannel channel(controller.engine()->messenger(), "velunor/test",
                                         &flutter::StandardMethodCodec::GetInstance());
    // The handler owns each result and takes one of three paths: answer at once, move it out for
    // later, or let it be destroyed unanswered on return, which the trace shows as
    // "not_implemented".
    channel.SetMethodCallHandler(
        [&kept](const flutter::MethodCall& call, std::unique_ptr<flutter::MethodResult> result) {
          if (call.method_name() == "answered") result->Success("ok");
          if (call.method_name() == "later") kept = std::move(result);
          // "dropped": the result goes unanswered.
        });
    // The order matters for the checks at the end, which identify the answers by position:
    // "answered" and "dropped" are answered during delivery, while "later" adds nothing yet.
    for (const char* method : {"answered", "dropped", "later"}) {
      const std::vector<uint8_t> call =
          flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
              flutter::MethodCall(method, nullptr));
      ASSERT_TRUE(VelunorStandinDeliverMessage(engine, "velunor/test", call.data(), call.size()));
    }
    // A raw handler that neither answers nor keeps its reply is answered for it.
    flutter::BinaryMessenger* messenger = controller.engine()->messenger();
    // This goes below the method channel to the messenger itself, where payloads are plain bytes.
    // The three bytes sent here need not form a method call.
    messenger->SetMessageHandler("velunor/raw",
                                 [](const uint8_t*, size_t, const flutter::BinaryReply&) {});
    const std::vector<uint8_t> raw{1, 2, 3};
    ASSERT_TRUE(VelunorStandinDeliverMessage(engine, "velunor/raw", raw.data(), raw.size()));
    messenger->SetMessageHandler("velunor/raw", nullptr);
    // The kept result answers later, still on the UI thread, before teardown.
    ASSERT_NE(kept, nullptr);
    kept->Error("later", std::string("answered later"));
    // Destroying a result that has been answered must not answer again. The expected total of four
    // depends on this.
    kept.reset();
    channel.SetMethodCallHandler(nullptr);
    // The same method that succeeded earlier is sent again, so the false delivery can only come
    // from the removed handler.
    const std::vector<uint8_t> call = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(
        flutter::MethodCall("answered", nullptr));
    EXPECT_FALSE(VelunorStandinDeliverMessage(engine, "velunor/test", call.data(), call.size()));
  }
  // The stand-in fails the test on a second answer, a missing one, or a
  // handler left at the controller's destruction.
  const std::vector<TraceRecord> answers =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSendResponse));
  // Answers appear in the order they were given, not the order of the calls: "later" was delivered
  // third but comes last, after the raw message.
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0].Text("reply"), "success");
  EXPECT_EQ(answers[0].Raw("result"), "\"ok\"");
  EXPECT_EQ(answers[1].Text("reply"), "not_implemented");
  EXPECT_EQ(answers[2].Text("channel"), "velunor/raw");
  EXPECT_EQ(answers[2].Text("reply"), "not_implemented");
  EXPECT_EQ(answers[3].Text("reply"), "error");
  EXPECT_EQ(answers[3].Text("code"), "later");
}

TEST_F(EngineClientTest, OffersMessagesAndReloadsFontsThroughTheEngine) {
  flutter::FlutterViewController controller(100, 100, project_);
  // The value pairs a message number with the result to return for it: 0x0024 is WM_GETMINMAXINFO,
  // and -3 is a result easy to tell from a default of zero.
  ScopedEnvironment consume(L"VELUNOR_STANDIN_CONSUME_MESSAGE", L"0x0024:-3");
  // No window has to exist behind this handle, as it is only passed along and compared in the
  // trace.
  HWND window = reinterpret_cast<HWND>(0x1234);
  EXPECT_EQ(controller.HandleTopLevelWindowProc(window, WM_GETMINMAXINFO, 1, 2), LRESULT{-3});
  // An empty optional means that the engine did not consume the message, which differs from
  // consuming it with result 0. The offer is traced all the same, so two are expected below.
  EXPECT_FALSE(controller.HandleTopLevelWindowProc(window, WM_FONTCHANGE, 0, 0).has_value());
  controller.engine()->ReloadSystemFonts();

  const std::vector<TraceRecord> records = trace_.Read();
  const std::vector<TraceRecord> offers =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc));
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].Handle("hwnd"), 0x1234u);
  EXPECT_EQ(offers[0].Integer("message"), WM_GETMINMAXINFO);
  EXPECT_EQ(offers[0].Integer("wparam"), 1);
  EXPECT_EQ(offers[0].Integer("lparam"), 2);
  // Exactly one reload is expected, from the explicit call. Offering WM_FONTCHANGE to the view
  // controller must not cause another by itself.
  EXPECT_EQ(RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineReloadSystemFonts)).size(), 1u);
}

}  // namespace
