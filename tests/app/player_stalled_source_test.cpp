// A drag source in this process that stops answering the player: in any call
// the player makes to read a drop (QueryGetData or GetData of the file list,
// a text format or the file group descriptor, GetAsyncMode, StartOperation)
// or in the middle of a virtual-file copy (GetData of the file's contents,
// the contents stream's Read, EndOperation). The player's window keeps
// answering meanwhile, and a close ends the process with its usual exit code
// within the close's wait for a source; whatever the drop left behind is gone
// by the next start at the latest. And a drop from a source that is stuck
// does not hold up a healthy drop after it.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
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

enum class Stall {
  kQueryFileList,
  kGetFileList,
  kQueryText,
  kGetText,
  kQueryDescriptor,
  kGetDescriptor,
  kGetAsyncMode,
  kStartOperation,
  kFileContents,
  kRead,
  kEndOperation
};

struct StallCase {
  const char* name;
  Stall stall;
  bool asynchronous;
};

// Passes every call on to a test data object, and runs an action inside the
// one call the test holds: a source that stops answering there.
class StallingDataObject final : public IDataObject, public IDataObjectAsyncCapability {
 public:
  enum class Call { kQueryGetData, kGetData, kGetAsyncMode, kStartOperation };

  StallingDataObject(ComPtr<TestDataObject> inner, Call call, CLIPFORMAT format,
                     std::function<void()> action)
      : inner_(std::move(inner)), call_(call), format_(format), action_(std::move(action)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
    } else if (IsEqualIID(id, __uuidof(IDataObjectAsyncCapability))) {
      IDataObjectAsyncCapability* inner = nullptr;
      if (FAILED(inner_->QueryInterface(id, reinterpret_cast<void**>(&inner)))) {
        return E_NOINTERFACE;
      }
      inner->Release();
      *object = static_cast<IDataObjectAsyncCapability*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) noexcept override {
    Hold(Call::kGetData, format);
    return inner_->GetData(format, medium);
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) noexcept override {
    return inner_->GetDataHere(format, medium);
  }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) noexcept override {
    Hold(Call::kQueryGetData, format);
    return inner_->QueryGetData(format);
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) noexcept override {
    return inner_->GetCanonicalFormatEtc(in, out);
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium,
                                    BOOL release) noexcept override {
    return inner_->SetData(format, medium, release);
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction,
                                          IEnumFORMATETC** formats) noexcept override {
    return inner_->EnumFormatEtc(direction, formats);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                    DWORD* connection) noexcept override {
    return inner_->DAdvise(format, flags, sink, connection);
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) noexcept override {
    return inner_->DUnadvise(connection);
  }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advises) noexcept override {
    return inner_->EnumDAdvise(advises);
  }

  HRESULT STDMETHODCALLTYPE SetAsyncMode(BOOL asynchronous) noexcept override {
    return inner_->SetAsyncMode(asynchronous);
  }
  HRESULT STDMETHODCALLTYPE GetAsyncMode(BOOL* asynchronous) noexcept override {
    Hold(Call::kGetAsyncMode, nullptr);
    return inner_->GetAsyncMode(asynchronous);
  }
  HRESULT STDMETHODCALLTYPE StartOperation(IBindCtx* context) noexcept override {
    Hold(Call::kStartOperation, nullptr);
    return inner_->StartOperation(context);
  }
  HRESULT STDMETHODCALLTYPE InOperation(BOOL* in_operation) noexcept override {
    return inner_->InOperation(in_operation);
  }
  HRESULT STDMETHODCALLTYPE EndOperation(HRESULT result, IBindCtx* context,
                                         DWORD effects) noexcept override {
    return inner_->EndOperation(result, context, effects);
  }

 private:
  ~StallingDataObject() = default;

  void Hold(Call call, const FORMATETC* format) {
    if (call != call_) return;
    if (format != nullptr && format->cfFormat != format_) return;
    action_();
  }

  ComPtr<TestDataObject> inner_;
  Call call_;
  CLIPFORMAT format_;
  std::function<void()> action_;
  LONG references_ = 1;
};

struct SourceFor {
  ComPtr<IDataObject> data;
  ComPtr<PatternStream> stream;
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

// The source for a case: the formats it offers lead the player to the held
// call.
SourceFor MakeSource(const StallCase& c, const std::function<void()>& hold) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  ComPtr<PatternStream> stream = PatternStream::Create(kLength, c.stall == Stall::kRead);
  const CLIPFORMAT descriptor = RegisteredFormat(L"FileGroupDescriptorW");
  const CLIPFORMAT link = RegisteredFormat(L"UniformResourceLocatorW");
  std::optional<std::pair<StallingDataObject::Call, CLIPFORMAT>> held_call;
  switch (c.stall) {
    case Stall::kQueryFileList:
    case Stall::kGetFileList:
      data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\Media\\stuck.mp4"}));
      held_call.emplace(c.stall == Stall::kQueryFileList ? StallingDataObject::Call::kQueryGetData
                                                         : StallingDataObject::Call::kGetData,
                        CLIPFORMAT{CF_HDROP});
      break;
    case Stall::kQueryText:
    case Stall::kGetText:
      data->Serve(link, WideBytes(u"https://host/stuck") + std::string(2, '\0'));
      held_call.emplace(c.stall == Stall::kQueryText ? StallingDataObject::Call::kQueryGetData
                                                     : StallingDataObject::Call::kGetData,
                        link);
      break;
    default:
      data->Serve(descriptor, FileGroupDescriptorBytes({Described(u"stuck.mp4", kLength)}));
      stream->AddRef();
      data->ServeContents(0, ComPtr<IStream>::Adopt(stream.get()));
      break;
  }
  data->OfferAsyncCapability(c.asynchronous);
  switch (c.stall) {
    case Stall::kQueryDescriptor:
      held_call.emplace(StallingDataObject::Call::kQueryGetData, descriptor);
      break;
    case Stall::kGetDescriptor:
      held_call.emplace(StallingDataObject::Call::kGetData, descriptor);
      break;
    case Stall::kGetAsyncMode:
      held_call.emplace(StallingDataObject::Call::kGetAsyncMode, CLIPFORMAT{0});
      break;
    case Stall::kStartOperation:
      held_call.emplace(StallingDataObject::Call::kStartOperation, CLIPFORMAT{0});
      break;
    case Stall::kFileContents:
      data->RunDuring(TestDataObject::Call::kFileContents, hold);
      break;
    case Stall::kEndOperation:
      data->RunDuring(TestDataObject::Call::kEndOperation, hold);
      break;
    default:
      break;
  }
  if (held_call) {
    return SourceFor{ComPtr<IDataObject>::Adopt(new StallingDataObject(
                         std::move(data), held_call->first, held_call->second, hold)),
                     std::move(stream)};
  }
  IDataObject* plain = data.get();
  plain->AddRef();
  return SourceFor{ComPtr<IDataObject>::Adopt(plain), std::move(stream)};
}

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
  const SourceFor source = MakeSource(c, hold);
  const ComPtr<PatternStream>& stream = source.stream;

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
          SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
      const auto start = std::chrono::steady_clock::now();
      PostMessageW(window, WM_CLOSE, 0, 0);
      // The close waits for a source at most 2 s; generously bounded here.
      observed.exit_code = player.WaitForExit(10000);
      observed.close_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    SetEvent(release.get());
    stream->OpenGate();
    watched = true;
  });
  const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, source.data.get());
  velunor_test::PumpMessagesUntil([&] { return watched.load(); }, 90000);
  watcher.join();

  ASSERT_TRUE(drag.has_value()) << player.StandardError();
  ASSERT_TRUE(observed.held) << "the player never reached the held call";
  EXPECT_TRUE(observed.window_answered);
  // Ended while the source was still held: the close did not wait for it.
  EXPECT_EQ(observed.exit_code, std::optional<DWORD>(0)) << player.StandardError();
  std::printf("%s: the close took %.0f ms with a source that never answered\n", c.name,
              observed.close_ms);
  player.WaitForExit(60000);

  // A drop that never ended was never reported; one that ended was, before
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
    testing::Values(StallCase{"QueryFileList", Stall::kQueryFileList, false},
                    StallCase{"GetFileList", Stall::kGetFileList, false},
                    StallCase{"QueryText", Stall::kQueryText, false},
                    StallCase{"GetText", Stall::kGetText, false},
                    StallCase{"QueryDescriptor", Stall::kQueryDescriptor, false},
                    StallCase{"GetDescriptor", Stall::kGetDescriptor, true},
                    StallCase{"GetAsyncMode", Stall::kGetAsyncMode, true},
                    StallCase{"StartOperation", Stall::kStartOperation, true},
                    StallCase{"FileContentsAsync", Stall::kFileContents, true},
                    StallCase{"FileContentsInTheDrop", Stall::kFileContents, false},
                    StallCase{"ReadAsync", Stall::kRead, true},
                    StallCase{"ReadInTheDrop", Stall::kRead, false},
                    StallCase{"EndOperation", Stall::kEndOperation, true}),
    [](const testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

using PlayerStuckSourceTest = PlayerStalledSourceTest;

// One source stuck in the player's first call, then a healthy drop from
// another thread of this process (another apartment, as another program is):
// the healthy drop is sent while the first is stuck, and the stuck one's items
// follow once its source lets go.
TEST_F(PlayerStuckSourceTest, AHealthyDropIsSentWhileAnEarlierSourceIsStuck) {
  const UniqueKernelHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const UniqueKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ComPtr<TestDataObject> stuck = TestDataObject::Create();
  stuck->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\Stuck\\first.mp4"}));
  stuck->RunDuring(TestDataObject::Call::kGetData, [&] {
    SetEvent(held.get());
    WaitForSingleObject(release.get(), 60000);
  });

  PlayerProcess player(PlayerLaunch{});
  ASSERT_NE(player.WaitForShownWindow(30000), nullptr) << player.StandardError();

  struct {
    bool held = false;
    DWORD healthy_effect = DROPEFFECT_NONE;
    bool healthy_sent = false;
    bool stuck_sent = false;
    std::optional<DWORD> exit_code;
  } seen;
  const auto performed_at_least = [&](std::size_t count) {
    return PerformedItems(player).size() >= count;
  };
  std::atomic<bool> done{false};
  std::thread other_program([&] {
    seen.held = WaitForSingleObject(held.get(), 30000) == WAIT_OBJECT_0;
    if (seen.held && SUCCEEDED(OleInitialize(nullptr))) {
      {
        ComPtr<TestDataObject> healthy = TestDataObject::Create();
        healthy->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\Healthy\\second.mp4"}));
        const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, healthy.get());
        if (drag) seen.healthy_effect = drag->outcome.effect;
        seen.healthy_sent =
            velunor_test::PumpMessagesUntil([&] { return performed_at_least(1); }, 10000);
        velunor_test::PumpMessagesUntil([&] { return healthy->reference_count() == 1; }, 10000);
      }
      OleUninitialize();
    }
    SetEvent(release.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(seen.stuck_sent = performed_at_least(2)) &&
           std::chrono::steady_clock::now() < deadline) {
      Sleep(50);
    }
    PostMessageW(player.FindPlayerWindow(), WM_CLOSE, 0, 0);
    seen.exit_code = player.WaitForExit(10000);
    done = true;
  });
  const std::optional<PlayerViewDrag> drag = DragOntoPlayerView(player, stuck.get());
  velunor_test::PumpMessagesUntil([&] { return done.load(); }, 90000);
  other_program.join();
  player.WaitForExit(60000);

  ASSERT_TRUE(drag.has_value()) << player.StandardError();
  ASSERT_TRUE(seen.held) << "the player never read the first source";
  EXPECT_EQ(seen.healthy_effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_TRUE(seen.healthy_sent) << "the healthy drop waited for the stuck one";
  EXPECT_TRUE(seen.stuck_sent);
  EXPECT_EQ(seen.exit_code, std::optional<DWORD>(0));
  EXPECT_EQ(PerformedItems(player), (std::vector<std::vector<std::string>>{
                                        {"C:\\Healthy\\second.mp4"}, {"C:\\Stuck\\first.mp4"}}));
}

}  // namespace
