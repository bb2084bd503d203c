// Drags from this second Windows program onto the running player's view with
// OLE's own drag loop, and reads what reached the application in the stand-in
// engine's trace.
#include <windows.h>

#include <ole2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "drop/drop_channel.h"
#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/app/player_view_drag.h"
#include "tests/support/engine_trace.h"
#include "tests/support/scripted_drop_source.h"
#include "tests/support/test_data_object.h"

namespace {

using velunor_test::DecodeJsonStringArray;
using velunor_test::ReadEngineTrace;
using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

// The arguments stay as raw JSON text because their shape depends on the method: a list of two
// numbers for a drag update, an array of strings for the final drop.
struct DropEventRecord {
  std::string method;
  std::string args;
};

// Keeps only the messages sent on the drop channel, in the order RecordsNamed returns them. The
// test below reads the result by position, so that order must not change.
std::vector<DropEventRecord> DropEvents(const std::vector<TraceRecord>& trace) {
  std::vector<DropEventRecord> events;
  for (const TraceRecord& record : RecordsNamed(trace, ENGINE_FN(FlutterDesktopMessengerSend)))
    if (record.Text("channel") == kDropChannel)
      events.push_back({record.Text("method"), std::string(record.Raw("args"))});
  return events;
}

// "[x,y]" as the trace writes a list of two doubles.
POINT PointFromJson(const std::string& json) {
  // For "[12.0,34.0]" the bracket is skipped, the first strtod stops at the comma, and the second
  // reads 34 and stops at the closing bracket. Empty text gives the point 0,0.
  const char* text = json.c_str();
  if (*text == '[') ++text;
  char* end = nullptr;
  const double x = std::strtod(text, &end);
  if (*end == ',') ++end;
  const double y = std::strtod(end, nullptr);
  // The casts cut off any fraction, so 12.9 becomes 12.
  return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
}

struct OleDropCase {
  // Becomes the last part of the test's name, so it has to be unique among the cases and use only
  // characters googletest accepts in names.
  const char* name;
  // A standard format, or the name of a registered one, with its block's bytes.
  std::vector<std::pair<std::variant<CLIPFORMAT, const wchar_t*>, std::string>> formats;
  // UTF-8 text, in the order the application must receive it.
  std::vector<std::string> expected_items;
};

// A registered format gets its number from the system at run time, so the table holds its name and
// the number is looked up here.
CLIPFORMAT FormatOf(const std::variant<CLIPFORMAT, const wchar_t*>& format) {
  if (const auto* standard = std::get_if<CLIPFORMAT>(&format)) return *standard;
  return RegisteredFormat(std::get<const wchar_t*>(format));
}

// The paths go in as UTF-16 and are expected back as UTF-8: U+00FA, for instance, must arrive as
// the bytes C3 BA. The two zero bytes added to the text blocks are one UTF-16 terminator. "Link"
// offers the same address in two formats and expects it once.
std::vector<OleDropCase> OleDropCases() {
  return {
      {"Files",
       {{CLIPFORMAT{CF_HDROP}, DroppedFileListBytes({u"C:\\Media\\first clip.mkv",
                                                     u"D:\\M\u00fasica\\\u65e5\u672c.mp3"})}},
       {"C:\\Media\\first clip.mkv", "D:\\M\xc3\xbasica\\\xe6\x97\xa5\xe6\x9c\xac.mp3"}},
      {"Link",
       {{L"UniformResourceLocatorW",
         WideBytes(u"https://example.com/watch?v=42") + std::string(2, '\0')},
        {CLIPFORMAT{CF_UNICODETEXT},
         WideBytes(u"https://example.com/watch?v=42") + std::string(2, '\0')}},
       {"https://example.com/watch?v=42"}},
      {"FilesWinOverLink",
       {{CLIPFORMAT{CF_HDROP}, DroppedFileListBytes({u"C:\\clip.mp4"})},
        {CLIPFORMAT{CF_UNICODETEXT},
         WideBytes(u"https://example.com/other") + std::string(2, '\0')}},
       {"C:\\clip.mp4"}},
  };
}

class PlayerOleDropTest : public testing::TestWithParam<OleDropCase> {
 protected:
  // OLE's drag loop needs OLE initialized on the thread that runs it. SUCCEEDED also accepts
  // S_FALSE, which means the thread was already initialized.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  // Runs after the test body has returned, so the body's data object is released while OLE is
  // still up.
  void TearDown() override { OleUninitialize(); }
};

TEST_P(PlayerOleDropTest, DropReachesTheApplicationAsItems) {
  const OleDropCase& c = GetParam();
  PlayerProcess player(PlayerLaunch{});
  ComPtr<TestDataObject> data = TestDataObject::Create();
  for (const auto& [format, bytes] : c.formats) data->Serve(FormatOf(format), bytes);
  const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, data.get());
  ASSERT_TRUE(drag.has_value()) << player.StandardError();
  EXPECT_EQ(drag->outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(drag->outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const POINT client_drop = drag->client_drop;

  // Closing the player and waiting for its end comes before reading the trace, so the trace holds
  // everything the run wrote.
  PostMessageW(player.FindPlayerWindow(), WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(15000), 0u);

  const std::vector<DropEventRecord> events = DropEvents(ReadEngineTrace(player.trace_path()));
  // The shortest valid sequence is entered, updated, perform. The indexing below relies on these
  // three.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().method, kDragEnteredMethod);
  // Stops before the last event, which is the drop itself: with three events only index 1 is
  // checked.
  for (std::size_t i = 1; i + 1 < events.size(); ++i)
    EXPECT_EQ(events[i].method, kDragUpdatedMethod);
  ASSERT_EQ(events.back().method, kPerformOperationMethod);

  // The last "updated" is the drop point, in the view's client coordinates.
  const POINT reported = PointFromJson(events[events.size() - 2].args);
  EXPECT_EQ(reported.x, client_drop.x);
  EXPECT_EQ(reported.y, client_drop.y);

  // Nothing comes back when the arguments are not a JSON array of strings, so this is asserted
  // before the value is used.
  const auto items = DecodeJsonStringArray(events.back().args);
  ASSERT_TRUE(items.has_value()) << events.back().args;
  EXPECT_TRUE(*items == c.expected_items) << events.back().args;
}

INSTANTIATE_TEST_SUITE_P(Payloads, PlayerOleDropTest, testing::ValuesIn(OleDropCases()),
                         [](const testing::TestParamInfo<OleDropCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
