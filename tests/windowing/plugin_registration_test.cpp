/*
 * Runs RegisterEnginePlugins and compares the registration calls in the engine trace with the
 * plugin table. One test uses a registry that hands out numbered registrars, the other an engine
 * that failed to start and has none to give. Neither kind was issued by an engine, so
 * RegistrationsWithRefusedRegistrars first takes out the expected violations and leaves the
 * registration calls for comparison.
 */
#include "windowing/plugin_registration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/flutter_engine.h"
#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_paths.h"
#include "tests/support/plugin_table.h"
#include "tests/windowing/window_test_support.h"

namespace {

using velunor_test::StandinBundleDirectory;

using ::testing::ElementsAreArray;
using velunor_test::TraceRecord;

// Hands out a distinct made-up registrar for every lookup.
class RecordingRegistry : public flutter::PluginRegistry {
 public:
  // The name is stored first, so numbering starts at 1: the first lookup gets 0x7001 and the
  // second 0x7002.
  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override {
    names.push_back(plugin_name);
    return RegistrarNumber(names.size());
  }

  static FlutterDesktopPluginRegistrarRef RegistrarNumber(std::size_t number) {
    // The value serves only as a recognisable handle and points to no object, so it must not be
    // dereferenced.
    return reinterpret_cast<FlutterDesktopPluginRegistrarRef>(uintptr_t{0x7000} + number);
  }

  std::vector<std::string> names;
};

using velunor_test::PluginNames;
using velunor_test::PluginRegistrationTraces;

// The registration lines, after checking that each plugin's registrar call
// was refused: these registrars were never issued by an engine.
std::vector<TraceRecord> RegistrationsWithRefusedRegistrars(velunor_test::EngineTraceFile& trace) {
  const std::vector<TraceRecord> violations = trace.TakeViolations();
  // One refusal per plugin, each for an unknown handle. Another breach would point to a different
  // mistake.
  EXPECT_EQ(violations.size(), velunor_test::kPlugins.size());
  for (const TraceRecord& violation : violations) {
    EXPECT_EQ(violation.Text("breach"), standin::breach::kUnknownHandle);
  }
  std::vector<TraceRecord> registrations;
  for (TraceRecord& record : trace.Read()) {
    // Keeps the recorded order, on which the callers' sequence checks depend.
    if (record.fn != standin::kContractViolationTrace) registrations.push_back(std::move(record));
  }
  return registrations;
}

TEST(PluginRegistrationTest, EachPluginGetsTheRegistrarLookedUpUnderItsNameInTableOrder) {
  velunor_test::EngineTraceFile trace;
  RecordingRegistry registry;

  RegisterEnginePlugins(&registry);

  EXPECT_THAT(registry.names, ElementsAreArray(PluginNames()));
  const std::vector<TraceRecord> calls = RegistrationsWithRefusedRegistrars(trace);
  ASSERT_THAT(velunor_test::FunctionSequence(calls), ElementsAreArray(PluginRegistrationTraces()));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Index 0 pairs with number 1, so a registrar passed to the wrong plugin shows up as a
    // different number.
    EXPECT_EQ(calls[i].Handle("registrar"),
              reinterpret_cast<uintptr_t>(RecordingRegistry::RegistrarNumber(i + 1)));
  }
}

TEST(PluginRegistrationTest, AnEngineThatIsNotRunningStillCallsEveryPluginWithNoRegistrar) {
  // Set before the engine is constructed, because the start is what has to fail.
  velunor_test::ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_ENGINE", L"1");
  flutter::FlutterEngine engine{EngineProject(StandinBundleDirectory())};
  ASSERT_FALSE(engine.running());
  // Begun after the failed start, so that the trace holds only what the registration does.
  velunor_test::EngineTraceFile trace;
  std::string errors;

  {
    StderrCapture capture;
    RegisterEnginePlugins(&engine);
    errors = capture.Text();
  }

  std::string expected_errors;
  // One message per plugin, which shows that the first failed lookup does not stop the rest.
  for (std::size_t i = 0; i < velunor_test::kPlugins.size(); ++i) {
    expected_errors +=
        "Cannot get plugin registrar on an engine that isn't running; call Run first.\n";
  }
  EXPECT_EQ(errors, expected_errors);
  const std::vector<TraceRecord> calls = RegistrationsWithRefusedRegistrars(trace);
  ASSERT_THAT(velunor_test::FunctionSequence(calls), ElementsAreArray(PluginRegistrationTraces()));
  for (const TraceRecord& call : calls) {
    EXPECT_EQ(call.Raw("registrar"), "0");
  }
}

}  // namespace
