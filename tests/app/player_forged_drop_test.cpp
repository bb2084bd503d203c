// WM_DROPFILES posted to the running player by another process with handles
// of that process (a global handle, the pointer into its block, a page, a
// stack address, each holding a complete list there) or with blocks of the
// player's own heap: the player reads and frees none of them, sends nothing
// on the drop channel, and a real drop afterwards still arrives.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/app/player_view_drag.h"
#include "tests/support/engine_trace.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_data_object.h"

namespace {

using velunor_test::DecodeJsonStringArray;
using velunor_test::ReadEngineTrace;
using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;

std::vector<TraceRecord> DropChannelSends(const std::vector<TraceRecord>& trace) {
  std::vector<TraceRecord> sends;
  for (const TraceRecord& send : RecordsNamed(trace, ENGINE_FN(FlutterDesktopMessengerSend))) {
    if (send.Text("channel") == kDropChannel) sends.push_back(send);
  }
  return sends;
}

// The WM_DROPFILES handles the player's window procedure got: it offers
// every message to the engine first, which traces it.
std::vector<uint64_t> DroppedFileMessages(const std::vector<TraceRecord>& trace) {
  std::vector<uint64_t> handles;
  for (const TraceRecord& offer :
       RecordsNamed(trace, ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc))) {
    if (offer.Integer("message") == WM_DROPFILES) handles.push_back(offer.Handle("wparam"));
  }
  return handles;
}

class PlayerForgedDropTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override {
    if (moveable_ != nullptr) GlobalFree(moveable_);
    if (page_ != nullptr) VirtualFree(page_, 0, MEM_RELEASE);
    OleUninitialize();
  }

  HGLOBAL moveable_ = nullptr;
  void* page_ = nullptr;
};

TEST_F(PlayerForgedDropTest, HandlesOfAnotherProcessAreNeitherReadNorFreed) {
  PlayerProcess player(PlayerLaunch{});
  const HWND window = player.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << player.StandardError();

  const std::string list = DroppedFileListBytes({u"C:\\forged.mp4"});
  moveable_ = GlobalAlloc(GMEM_MOVEABLE, list.size());
  ASSERT_NE(moveable_, nullptr);
  void* block_data = GlobalLock(moveable_);
  std::memcpy(block_data, list.data(), list.size());
  GlobalUnlock(moveable_);
  page_ = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE);
  ASSERT_NE(page_, nullptr);
  std::memcpy(page_, list.data(), list.size());
  alignas(8) char on_stack[256] = {};
  std::memcpy(on_stack, list.data(), list.size());

  const std::vector<uint64_t> forged{
      reinterpret_cast<uintptr_t>(moveable_), reinterpret_cast<uintptr_t>(block_data),
      reinterpret_cast<uintptr_t>(page_), reinterpret_cast<uintptr_t>(on_stack)};
  for (const uint64_t handle : forged) {
    ASSERT_TRUE(PostMessageW(window, WM_DROPFILES, static_cast<WPARAM>(handle), 0));
  }
  ASSERT_TRUE(velunor_test::PumpMessagesUntil(
      [&] { return DroppedFileMessages(ReadEngineTrace(player.trace_path())).size() >= 4; },
      10000));
  // Each value reached the player as it was posted, and was left alone.
  EXPECT_EQ(DroppedFileMessages(ReadEngineTrace(player.trace_path())), forged);
  EXPECT_TRUE(DropChannelSends(ReadEngineTrace(player.trace_path())).empty());
  EXPECT_FALSE(player.WaitForExit(0).has_value()) << "the player ended";
  EXPECT_NE(GlobalSize(moveable_), 0u);

  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\real.mp4"}));
  const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, data.get());
  ASSERT_TRUE(drag.has_value());
  EXPECT_EQ(drag->outcome.result, DRAGDROP_S_DROP);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 0u);

  const std::vector<TraceRecord> sends = DropChannelSends(ReadEngineTrace(player.trace_path()));
  ASSERT_FALSE(sends.empty());
  EXPECT_EQ(sends.back().Text("method"), kPerformOperationMethod);
  EXPECT_EQ(DecodeJsonStringArray(sends.back().Raw("args")),
            std::optional<std::vector<std::string>>({"C:\\real.mp4"}));
}

// Blocks of the player's own process heap, which the global functions accept
// as fixed global blocks, named in WM_DROPFILES from this process: none is
// read as a drop or freed, and the player goes on.
TEST_F(PlayerForgedDropTest, BlocksOfThePlayersHeapAreNeitherReadNorFreed) {
  PlayerLaunch launch;
  launch.environment.emplace_back(L"VELUNOR_STANDIN_HEAP_BLOCKS", L"1");
  PlayerProcess player(launch);
  const HWND window = player.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << player.StandardError();

  const std::vector<TraceRecord> blocks =
      RecordsNamed(ReadEngineTrace(player.trace_path()), standin::kHeapBlockTrace);
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<uint64_t> forged;
  for (const TraceRecord& block : blocks) {
    forged.push_back(block.Handle("address"));
    ASSERT_TRUE(PostMessageW(window, WM_DROPFILES, static_cast<WPARAM>(forged.back()), 0));
  }
  ASSERT_TRUE(velunor_test::PumpMessagesUntil(
      [&] { return DroppedFileMessages(ReadEngineTrace(player.trace_path())).size() >= 3; },
      10000));
  EXPECT_EQ(DroppedFileMessages(ReadEngineTrace(player.trace_path())), forged);
  EXPECT_TRUE(DropChannelSends(ReadEngineTrace(player.trace_path())).empty());
  EXPECT_FALSE(player.WaitForExit(0).has_value()) << "the player ended";

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 0u);
  const std::vector<TraceRecord> trace = ReadEngineTrace(player.trace_path());
  const std::vector<TraceRecord> checked = RecordsNamed(trace, standin::kHeapBlockCheckedTrace);
  ASSERT_EQ(checked.size(), 3u);
  for (const TraceRecord& block : checked) {
    EXPECT_TRUE(block.Flag("intact")) << block.Text("name");
  }
  EXPECT_TRUE(DropChannelSends(trace).empty());
}

}  // namespace
