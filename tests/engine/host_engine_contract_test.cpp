// The host window's own paths through the engine break none of its rules:
// a whole run (plugins, frames, a font change, the close) and a view
// controller creation that fails, after which the engine is gone and nothing
// may reach it again, not even a font change.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/support/scoped_environment.h"
#include "tests/windowing/window_test_support.h"

namespace {

using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::ScopedEnvironment;
using velunor_test::TraceRecord;

constexpr WindowOrigin kOrigin{40, 30};
constexpr WindowExtent kExtent{480, 320};

TEST(HostEngineContract, AWholeRunBreaksNoRule) {
  EngineTraceFile trace;
  {
    HostWindow window(BundleProject());
    ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
    const HWND handle = window.native_window();
    ASSERT_TRUE(velunor_test::PumpMessagesUntil([&] { return IsWindowVisible(handle) != FALSE; }));
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    velunor_test::PumpMessagesFor(50);
    DestroyWindow(handle);
  }
  const std::vector<TraceRecord> records = trace.Read();
  EXPECT_EQ(RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineReloadSystemFonts)).size(), 1u);
  EXPECT_EQ(RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerDestroy)).size(), 1u);
  // The controller took the engine along.
  EXPECT_TRUE(RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineDestroy)).empty());
  EXPECT_EQ(velunor_test::DescribeViolations(trace.TakeViolations()), "");
}

TEST(HostEngineContract, AFailedViewControllerCreationLeavesTheEngineToTheEngineLibrary) {
  EngineTraceFile trace;
  ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER", L"1");
  std::string errors;
  {
    HostWindow window(BundleProject());
    {
      StderrCapture capture;
      EXPECT_FALSE(window.OpenWindow(L"Host", kOrigin, kExtent));
      errors = capture.Text();
    }
    // The window outlives the failure and still gets messages.
    const HWND handle = window.native_window();
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), 0);
    DestroyWindow(handle);
  }
  EXPECT_EQ(errors, "Failed to create view controller.\n");
  const std::vector<TraceRecord> records = trace.Read();
  EXPECT_EQ(RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerCreate)).size(), 1u);
  EXPECT_TRUE(RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineDestroy)).empty());
  EXPECT_TRUE(RecordsNamed(records, ENGINE_FN(FlutterDesktopEngineReloadSystemFonts)).empty());
  EXPECT_EQ(velunor_test::DescribeViolations(trace.TakeViolations()), "");
}

}  // namespace
