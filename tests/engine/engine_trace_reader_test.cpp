// The trace reader that every area's tests rely on: fields by kind, escapes,
// nested values kept as raw JSON, and lines it must skip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_trace.h"

namespace {

using velunor_test::ParseEngineTrace;
using velunor_test::ParseTraceLine;

TEST(EngineTraceReader, ReadsEachFieldByKind) {
  const auto record = ParseTraceLine(
      R"({"fn":"FlutterDesktopMessengerSend","messenger":140737488355327,"channel":"desk\"top\\drop",)"
      R"("size":-9,"method":"caf\u00e9 \ud83c\udfb5","args":[80.0,{"map":[["k",null]]}],)"
      R"("delivered":true,"valid":false,"none":null})");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->fn, "FlutterDesktopMessengerSend");
  EXPECT_EQ(record->Handle("messenger"), 140737488355327u);
  EXPECT_EQ(record->Text("channel"), "desk\"top\\drop");
  EXPECT_EQ(record->Integer("size"), -9);
  EXPECT_EQ(record->numbers.at("size"), -9.0);
  EXPECT_EQ(record->Text("method"), "caf\xC3\xA9 \xF0\x9F\x8E\xB5");
  EXPECT_EQ(record->Raw("args"), R"([80.0,{"map":[["k",null]]}])");
  EXPECT_TRUE(record->Flag("delivered"));
  EXPECT_TRUE(record->Has("valid"));
  EXPECT_FALSE(record->Flag("valid"));
  EXPECT_EQ(record->Raw("none"), "null");
  EXPECT_FALSE(record->Has("missing"));
  EXPECT_EQ(record->Handle("missing"), 0u);
}

TEST(EngineTraceReader, SkipsLinesThatAreNotWholeRecords) {
  const std::vector<velunor_test::TraceRecord> records = ParseEngineTrace(
      "{\"fn\":\"A\"}\n"
      "\n"
      "{\"fn\":\"B\",\"x\":[1,2\n"  // cut short, as when a process dies mid-line
      "{\"x\":1}\n"                 // no function name
      "{\"fn\":\"C\"} trailing\n"
      "{\"fn\":\"D\",\"n\":1}");
  EXPECT_EQ(velunor_test::FunctionSequence(records), (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(velunor_test::FunctionSequence(records, {"A"}), std::vector<std::string>{"D"});
  EXPECT_EQ(velunor_test::RecordsNamed(records, "D").size(), 1u);
}

}  // namespace
