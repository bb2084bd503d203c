// Virtual files dragged from this process onto the running player: the
// player copies them across the process boundary into its run's folder, tells
// the application their paths, and removes them when its window closes; a
// file still open then, or a run that crashed, is cleaned by the next start.
// Links planted where an attacker would plant them lead nowhere.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/run_folder_name.h"
#include "drop/virtual_file_folders.h"
#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/app/player_view_drag.h"
#include "tests/support/engine_trace.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/hostile_files.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_data_object.h"
#include "tests/support/virtual_file_checks.h"
#include "win32/unique_handle.h"

namespace {

namespace fs = std::filesystem;

using velunor_test::Canary;
using velunor_test::PlantLink;
using velunor_test::PumpMessagesUntil;
using velunor_test::RemoveLink;

ComPtr<TestDataObject> TwoVirtualFiles() {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(
      RegisteredFormat(L"FileGroupDescriptorW"),
      FileGroupDescriptorBytes({Described(u"clip.mp4", 4), Described(u"Album", std::nullopt, true),
                                Described(u"Album\\song.flac", 4)}));
  data->ServeContents(0, "clip", TestDataObject::Medium::kStream);
  data->ServeContents(2, "song", TestDataObject::Medium::kStream);
  return data;
}

// The run a started player is: its id and start time, as anyone may read them.
RunIdentity RunOf(const PlayerProcess& player) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, player.process_id()));
  FILETIME created{}, exited{}, kernel{}, user{};
  if (process) ::GetProcessTimes(process.get(), &created, &exited, &kernel, &user);
  return RunIdentity{player.process_id(), static_cast<std::uint64_t>(created.dwHighDateTime) << 32 |
                                              created.dwLowDateTime};
}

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
  // Its cleanup begins once its window shows, on a thread of its own.
  EXPECT_TRUE(PumpMessagesUntil([&] { return !fs::exists(run_folder); }, 30000));
  Close(next);
}

TEST_F(PlayerVirtualFileDropTest, ALinkAtTheProgramsFolderLeadsNowhere) {
  const fs::path program = ProgramTempFolder();
  const fs::path set_aside = program.wstring() + L" (set aside)";
  if (fs::exists(program)) {
    ASSERT_TRUE(::MoveFileW(program.c_str(), set_aside.c_str()));
  }
  const Canary canary(L"canary");
  ASSERT_TRUE(PlantLink(program, canary.folder()));
  {
    PlayerProcess player(PlayerLaunch{});
    const std::vector<std::string> items = DropOnto(player, TwoVirtualFiles().get());
    ASSERT_EQ(items.size(), 2u);
    // A fresh folder beside the program's served the run, and goes with it.
    const fs::path holder = PathFromUtf8(items[0]).parent_path().parent_path().parent_path();
    EXPECT_EQ(holder.parent_path(), program.parent_path());
    EXPECT_EQ(holder.filename().wstring().rfind(L"Velunor Player ", 0), 0u) << holder;
    Close(player);
    EXPECT_FALSE(fs::exists(holder)) << holder;
  }
  PlayerProcess next(PlayerLaunch{});
  ASSERT_NE(next.WaitForShownWindow(30000), nullptr) << next.StandardError();
  Close(next);

  EXPECT_TRUE(canary.Intact()) << canary.Differences();
  EXPECT_TRUE(RemoveLink(program));
  if (fs::exists(set_aside)) {
    EXPECT_TRUE(::MoveFileW(set_aside.c_str(), program.c_str()));
  }
}

TEST_F(PlayerVirtualFileDropTest, LinksAtTheNamesARunCouldBeGuessedToTakeLeadNowhere) {
  const Canary canary(L"canary");
  PlayerProcess player(PlayerLaunch{});
  ASSERT_NE(player.WaitForShownWindow(30000), nullptr) << player.StandardError();
  // Planted after the start, before the first drop: the process's id and
  // start time are anyone's to read, and the random part is guessed.
  const RunIdentity run = RunOf(player);
  std::u16string old_style = FormatRunFolderName({run, 0});
  old_style.resize(old_style.rfind(u'-'));
  std::vector<fs::path> planted;
  fs::create_directories(ProgramTempFolder());
  for (const std::u16string& name :
       {old_style, FormatRunFolderName({run, 0}), FormatRunFolderName({run, ~0ull})}) {
    planted.push_back(fs::path(ProgramTempFolder()) / std::wstring(name.begin(), name.end()));
    ASSERT_TRUE(PlantLink(planted.back(), canary.folder()));
  }

  const std::vector<std::string> items = DropOnto(player, TwoVirtualFiles().get());
  ASSERT_EQ(items.size(), 2u);
  const fs::path run_folder = PathFromUtf8(items[0]).parent_path().parent_path();
  for (const fs::path& link : planted) {
    EXPECT_NE(run_folder.filename(), link.filename());
  }
  Close(player);
  EXPECT_FALSE(fs::exists(run_folder));
  PlayerProcess next(PlayerLaunch{});
  ASSERT_NE(next.WaitForShownWindow(30000), nullptr) << next.StandardError();
  Close(next);

  EXPECT_TRUE(canary.Intact()) << canary.Differences();
  // Not the player's: they are still there.
  for (const fs::path& link : planted) {
    EXPECT_TRUE(RemoveLink(link)) << link;
  }
}

TEST_F(PlayerVirtualFileDropTest, ACrashedRunIsCleanedAtTheNextStartAndTheUsersFileStays) {
  fs::path drop_folder;
  {
    PlayerProcess player(PlayerLaunch{});
    const std::vector<std::string> items = DropOnto(player, TwoVirtualFiles().get());
    ASSERT_EQ(items.size(), 2u);
    drop_folder = PathFromUtf8(items[0]).parent_path();
    ASSERT_TRUE(velunor_test::WriteNewFile(drop_folder / L"notes.txt", "the user's notes"));
    // The object's end ends the process: a crash, with no close.
  }
  const fs::path run_folder = drop_folder.parent_path();
  ASSERT_TRUE(fs::exists(drop_folder / L"clip.mp4"));

  PlayerProcess next(PlayerLaunch{});
  ASSERT_NE(next.WaitForShownWindow(30000), nullptr) << next.StandardError();
  const std::vector<std::string> left{drop_folder.filename().string(),
                                      drop_folder.filename().string() + "/notes.txt", "manifest"};
  // Its cleanup begins once its window shows, on a thread of its own. The
  // wait only asks for attributes: a listing holds a folder open, and a folder
  // held open elsewhere is rightly left for a later start.
  const auto gone = [](const fs::path& path) {
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  };
  EXPECT_TRUE(PumpMessagesUntil(
      [&] { return gone(drop_folder / L"clip.mp4") && gone(drop_folder / L"Album"); }, 30000))
      << "left: " << testing::PrintToString(FolderEntries(run_folder));
  // Read once the cleanup has ended with the player: a listing meanwhile may
  // meet a folder the cleanup holds.
  Close(next);
  EXPECT_EQ(FolderEntries(run_folder), left);
  fs::remove_all(run_folder);
}

}  // namespace
