// Virtual files dragged from this process onto the running player: the
// player copies them across the process boundary into its run's folder, tells
// the application their paths, and removes them when its window closes; a
// file still open then is removed by the next start.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/virtual_file_folders.h"
#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/app/player_view_drag.h"
#include "tests/support/engine_trace.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_data_object.h"
#include "tests/support/virtual_file_checks.h"
#include "win32/unique_handle.h"

namespace {

namespace fs = std::filesystem;

using velunor_test::PumpMessagesUntil;

// The items of the player's "performOperation", once its trace shows one.
std::optional<std::vector<std::string>> PerformedItems(const PlayerProcess& player) {
  for (const velunor_test::TraceRecord& record :
       velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(player.trace_path()),
                                  ENGINE_FN(FlutterDesktopMessengerSend))) {
    if (record.Text("channel") == kDropChannel &&
        record.Text("method") == kPerformOperationMethod) {
      return velunor_test::DecodeJsonStringArray(record.Raw("args"));
    }
  }
  return std::nullopt;
}

struct CrossProcessCase {
  const char* name;
  TestDataObject::Medium medium;
  bool asynchronous;
};

class PlayerVirtualFileDropTest : public testing::TestWithParam<CrossProcessCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }

  // Drops the files onto the player and waits, answering the player's calls
  // into this process, until its application has their paths.
  std::vector<std::string> DropOnto(const PlayerProcess& player, TestDataObject* data) {
    const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, data);
    EXPECT_TRUE(drag.has_value()) << player.StandardError();
    if (!drag) return {};
    EXPECT_EQ(drag->outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
    std::optional<std::vector<std::string>> items;
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return (items = PerformedItems(player)).has_value(); }, 30000));
    return items.value_or(std::vector<std::string>{});
  }

  // Closes the player's window. Meanwhile this process goes on answering, as
  // a drag source does: the player may still be letting go of its objects.
  static void Close(const PlayerProcess& player) {
    PostMessageW(player.FindPlayerWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return player.WaitForExit(0).has_value(); }, 15000));
    EXPECT_EQ(player.WaitForExit(0), 0u);
  }
};

TEST_P(PlayerVirtualFileDropTest, FilesCrossIntoThePlayerAndGoWhenItCloses) {
  const CrossProcessCase& c = GetParam();
  const bool storage = c.medium == TestDataObject::Medium::kStorage;
  const std::string clip(2 * 1024 * 1024 + 5, 'v');
  const std::string song = "a song inside a folder";
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(
      RegisteredFormat(L"FileGroupDescriptorW"),
      FileGroupDescriptorBytes(
          {Described(u"clip.mp4", storage ? std::nullopt : std::optional(clip.size())),
           Described(u"Album", std::nullopt, true),
           Described(u"Album\\song.flac", storage ? std::nullopt : std::optional(song.size()))}));
  data->ServeContents(0, clip, c.medium);
  data->ServeContents(2, song, c.medium);
  if (c.asynchronous) data->OfferAsyncCapability(true);

  PlayerProcess player(PlayerLaunch{});
  const std::vector<std::string> items = DropOnto(player, data.get());
  ASSERT_EQ(items.size(), 2u);
  const fs::path clip_path = PathFromUtf8(items[0]);
  const fs::path folder = clip_path.parent_path();
  const fs::path run_folder = folder.parent_path();
  EXPECT_EQ(clip_path.filename(), fs::path(L"clip.mp4"));
  EXPECT_EQ(PathFromUtf8(items[1]), folder / L"Album");
  EXPECT_EQ(run_folder.parent_path(), fs::path(ProgramTempFolder()));
  const fs::path song_path = folder / L"Album" / L"song.flac";
  if (storage) {
    EXPECT_TRUE(ReadStorageStream(clip_path, {L"Contents"}) == clip);
    EXPECT_EQ(ReadStorageStream(song_path, {L"Contents"}), song);
    EXPECT_EQ(ReadStorageStream(song_path, {L"Inner", L"Part"}),
              std::string(song.rbegin(), song.rend()));
  } else {
    EXPECT_TRUE(FileBytes(clip_path) == clip) << FileBytes(clip_path).size() << " bytes";
    EXPECT_EQ(FileBytes(song_path), song);
  }
  if (c.asynchronous) {
    EXPECT_TRUE(PumpMessagesUntil([&] { return data->operations_ended() == 1; }, 10000));
    EXPECT_EQ(data->end_effect(), static_cast<DWORD>(DROPEFFECT_COPY));
  }
  EXPECT_TRUE(
      PumpMessagesUntil([&] { return data->media_released() == data->media_served(); }, 10000));

  Close(player);
  EXPECT_FALSE(fs::exists(run_folder));
}

INSTANTIATE_TEST_SUITE_P(
    Media, PlayerVirtualFileDropTest,
    testing::Values(CrossProcessCase{"GlobalMemory", TestDataObject::Medium::kGlobalMemory, false},
                    CrossProcessCase{"StreamAsync", TestDataObject::Medium::kStream, true},
                    CrossProcessCase{"Storage", TestDataObject::Medium::kStorage, false}),
    [](const testing::TestParamInfo<CrossProcessCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(PlayerVirtualFileDropTest, AFileOpenWhenThePlayerClosesGoesAtTheNextStart) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
              FileGroupDescriptorBytes({Described(u"watching.mp4", 5), Described(u"done.mp4", 4)}));
  data->ServeContents(0, "video", TestDataObject::Medium::kGlobalMemory);
  data->ServeContents(1, "done", TestDataObject::Medium::kGlobalMemory);

  fs::path run_folder;
  UniqueFileHandle watching;
  {
    PlayerProcess player(PlayerLaunch{});
    const std::vector<std::string> items = DropOnto(player, data.get());
    ASSERT_EQ(items.size(), 2u);
    run_folder = PathFromUtf8(items[0]).parent_path().parent_path();
    // Held as a player holds what it plays: nobody may delete it meanwhile.
    watching.reset(CreateFileW(PathFromUtf8(items[0]).c_str(), GENERIC_READ, FILE_SHARE_READ,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(watching);
    Close(player);
    EXPECT_FALSE(fs::exists(PathFromUtf8(items[1])));
    EXPECT_TRUE(fs::exists(PathFromUtf8(items[0])));
  }
  watching.reset();

  PlayerProcess next(PlayerLaunch{});
  ASSERT_NE(next.WaitForShownWindow(30000), nullptr) << next.StandardError();
  EXPECT_FALSE(fs::exists(run_folder));
  Close(next);
}

}  // namespace
