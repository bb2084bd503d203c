#include "windowing/plugin_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/flutter_engine.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/windowing/plugin_names.h"
#include "tests/windowing/window_test_support.h"

namespace {

using ::testing::ElementsAreArray;
using velunor_test::TraceRecord;

// Hands out a distinct made-up registrar for every lookup.
class RecordingRegistry : public flutter::PluginRegistry {
 public:
  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override {
    names.push_back(plugin_name);
    return RegistrarNumber(names.size());
  }

  static FlutterDesktopPluginRegistrarRef RegistrarNumber(std::size_t number) {
    return reinterpret_cast<FlutterDesktopPluginRegistrarRef>(uintptr_t{0x7000} + number);
  }

  std::vector<std::string> names;
};

std::vector<std::string> RegistrationFunctionsFor(const std::vector<std::string>& plugins) {
  std::vector<std::string> functions;
  for (const std::string& plugin : plugins) functions.push_back(plugin + "RegisterWithRegistrar");
  return functions;
}

TEST(PluginRegistrationTest, EachPluginGetsTheRegistrarLookedUpUnderItsNameInTableOrder) {
  velunor_test::EngineTraceFile trace;
  RecordingRegistry registry;

  RegisterEnginePlugins(&registry);

  EXPECT_THAT(registry.names, ElementsAreArray(kPluginNames));
  const std::vector<TraceRecord> calls = trace.Read();
  ASSERT_THAT(velunor_test::FunctionSequence(calls),
              ElementsAreArray(RegistrationFunctionsFor(kPluginNames)));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Handle("registrar"),
              reinterpret_cast<uintptr_t>(RecordingRegistry::RegistrarNumber(i + 1)));
  }
}

TEST(PluginRegistrationTest, AnEngineThatIsNotRunningStillCallsEveryPluginWithNoRegistrar) {
  velunor_test::ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_ENGINE", L"1");
  flutter::FlutterEngine engine{EngineProject(StandinBundleDirectory())};
  ASSERT_FALSE(engine.running());
  velunor_test::EngineTraceFile trace;
  std::string errors;

  {
    StderrCapture capture;
    RegisterEnginePlugins(&engine);
    errors = capture.Text();
  }

  std::string expected_errors;
  for (std::size_t i = 0; i < kPluginNames.size(); ++i) {
    expected_errors +=
        "Cannot get plugin registrar on an engine that isn't running; call Run first.\n";
  }
  EXPECT_EQ(errors, expected_errors);
  const std::vector<TraceRecord> calls = trace.Read();
  ASSERT_THAT(velunor_test::FunctionSequence(calls),
              ElementsAreArray(RegistrationFunctionsFor(kPluginNames)));
  for (const TraceRecord& call : calls) {
    EXPECT_EQ(call.Raw("registrar"), "0");
  }
}

}  // namespace
