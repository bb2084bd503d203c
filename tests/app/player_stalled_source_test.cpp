// A drag source in this process that stops answering the player in the
// middle of a virtual-file drop: in GetData of the file's contents, in the
// contents stream's Read, or in EndOperation. The player's window keeps
// answering meanwhile, and a close ends the process with its usual exit
// code without waiting for the source; whatever the copy left behind is gone
// by the next start at the latest.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/virtual_file_folders.h"
#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/app/player_view_drag.h"
#include "tests/support/engine_trace.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/message_pump.h"
#include "tests/support/pattern_stream.h"
#include "tests/support/test_data_object.h"
#include "win32/unique_handle.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLength = 4 * 1024 * 1024 + 9;

enum class Stall { kFileContents, kRead, kEndOperation };

struct StallCase {
  const char* name;
  Stall stall;
  bool asynchronous;
};

std::vector<std::vector<std::string>> PerformedItems(const PlayerProcess& player) {
  std::vector<std::vector<std::string>> performed;
  for (const velunor_test::TraceRecord& record :
       velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(player.trace_path()),
                                  ENGINE_FN(FlutterDesktopMessengerSend))) {
    if (record.Text("channel") == kDropChannel &&
        record.Text("method") == kPerformOperationMethod) {
      performed.push_back(velunor_test::DecodeJsonStringArray(record.Raw("args"))
                              .value_or(std::vector<std::string>{"?"}));
    }
  }
  return performed;
}

// The folders of the player's run under the program's temporary folder.
std::vector<fs::path> RunFoldersOf(DWORD process_id) {
  std::vector<fs::path> found;
  std::error_code error;
  const std::wstring prefix = std::to_wstring(process_id) + L"-";
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(ProgramTempFolder()), error)) {
    if (entry.path().filename().wstring().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// What the test saw of the player while the source did not answer.
struct Observed {
  bool held = false;
  bool window_answered = false;
  std::optional<DWORD> exit_code;
  double close_ms = 0;
};

class PlayerStalledSourceTest : public testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

TEST_P(PlayerStalledSourceTest, TheWindowAnswersAndTheCloseEndsTheProcessWithoutTheSource) {
  const StallCase& c = GetParam();
  // The source's call is held until the player has ended (or a minute has
  // passed, for a player that waits for it after all).
  const UniqueKernelHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const auto hold = [&] {
    SetEvent(held.get());
    WaitForSingleObject(release.get(), 60000);
  };

  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
              FileGroupDescriptorBytes({Described(u"stuck.mp4", kLength)}));
  ComPtr<PatternStream> stream = PatternStream::Create(kLength, c.stall == Stall::kRead);
  stream->AddRef();
  data->ServeContents(0, ComPtr<IStream>::Adopt(stream.get()));
  data->OfferAsyncCapability(c.asynchronous);
  if (c.stall == Stall::kFileContents) data->RunDuring(TestDataObject::Call::kFileContents, hold);
  if (c.stall == Stall::kEndOperation) data->RunDuring(TestDataObject::Call::kEndOperation, hold);

  PlayerProcess player(PlayerLaunch{});
  ASSERT_NE(player.WaitForShownWindow(30000), nullptr) << player.StandardError();

  // This thread answers the player (and is the one held); another watches.
  Observed observed;
  std::atomic<bool> watched{false};
  std::thread watcher([&] {
    observed.held = c.stall == Stall::kRead
                        ? stream->WaitForHeldRead(30000)
                        : WaitForSingleObject(held.get(), 30000) == WAIT_OBJECT_0;
    if (observed.held) {
      const HWND window = player.FindPlayerWindow();
      DWORD_PTR result = 0;
      observed.window_answered =
          SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result) != 0;
      const auto start = std::chrono::steady_clock::now();
      PostMessageW(window, WM_CLOSE, 0, 0);
      observed.exit_code = player.WaitForExit(20000);
      observed.close_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    SetEvent(release.get());
    stream->OpenGate();
    watched = true;
  });
  const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, data.get());
  velunor_test::PumpMessagesUntil([&] { return watched.load(); }, 90000);
  watcher.join();

  ASSERT_TRUE(drag.has_value()) << player.StandardError();
  ASSERT_TRUE(observed.held) << "the player never reached the held call";
  EXPECT_TRUE(observed.window_answered);
  // Ended while the source was still held: the close did not wait for it.
  EXPECT_EQ(observed.exit_code, std::optional<DWORD>(0)) << player.StandardError();
  std::printf("%s: the close took %.0f ms with a source that never answered\n", c.name,
              observed.close_ms);

  // A copy that never ended was never reported; one that ended was, before
  // its source heard of the end.
  const std::vector<std::vector<std::string>> performed = PerformedItems(player);
  if (c.stall == Stall::kEndOperation) {
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].size(), 1u);
  } else {
    EXPECT_TRUE(performed.empty());
  }

  // What the copy wrote is gone, at the latest once the next player starts.
  if (!RunFoldersOf(player.process_id()).empty()) {
    PlayerProcess next(PlayerLaunch{});
    ASSERT_NE(next.WaitForShownWindow(30000), nullptr) << next.StandardError();
    // Its cleanup begins once its window shows, on a thread of its own.
    velunor_test::PumpMessagesUntil([&] { return RunFoldersOf(player.process_id()).empty(); },
                                    30000);
    PostMessageW(next.FindPlayerWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(next.WaitForExit(20000), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(RunFoldersOf(player.process_id()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, PlayerStalledSourceTest,
    testing::Values(StallCase{"FileContentsAsync", Stall::kFileContents, true},
                    StallCase{"FileContentsInTheDrop", Stall::kFileContents, false},
                    StallCase{"ReadAsync", Stall::kRead, true},
                    StallCase{"ReadInTheDrop", Stall::kRead, false},
                    StallCase{"EndOperation", Stall::kEndOperation, true}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace
