// The ends of drops ("performOperation") reach the application in the order
// of the drops: a quick second drop waits behind a first one whose copy still
// runs, a drop that arrives inside another drop's nested loop ends after it,
// and nothing still in line is sent once the target is detached. Real drags
// onto the installed target; a drop arriving inside another one is delivered
// as OLE delivers a drop from another process there: a call to the target
// from the nested loop.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/url_drop_target.h"
#include "tests/drop/drop_event.h"
#include "tests/drop/recording_messenger.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/message_pump.h"
#include "tests/support/pattern_stream.h"
#include "tests/support/posted_calls.h"
#include "tests/support/scripted_drop_source.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"
#include "tests/support/virtual_file_checks.h"

namespace {

using velunor_test::PostedCalls;
using velunor_test::PumpMessagesUntil;

constexpr RECT kArea{400, 150, 700, 450};
constexpr std::uint64_t kLength = 3 * 1024 * 1024 + 1;

using Items = std::vector<std::string>;

// The items of every "performOperation" sent, in order.
std::vector<Items> Performed(const RecordingMessenger& messenger) {
  std::vector<Items> performed;
  for (const SentMessage& message : messenger.messages()) {
    const auto event = DecodeDropEvent(message.bytes);
    if (event && event->method == kPerformOperationMethod) performed.push_back(event->strings);
  }
  return performed;
}

ComPtr<TestDataObject> LinkSource(std::u16string_view link) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(RegisteredFormat(L"UniformResourceLocatorW"), WideBytes(link) + std::string(2, '\0'));
  return data;
}

// One virtual file whose bytes are held at the stream's gate.
struct HeldCopy {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  ComPtr<PatternStream> stream = PatternStream::Create(kLength, true);

  explicit HeldCopy(bool asynchronous) {
    data->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
                FileGroupDescriptorBytes({Described(u"held.mp4", kLength)}));
    stream->AddRef();
    data->ServeContents(0, ComPtr<IStream>::Adopt(stream.get()));
    data->OfferAsyncCapability(asynchronous);
  }
};

class DropOrderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows_.child(), nullptr);
    ASSERT_NE(target_.get(), nullptr);
  }

  DragOutcome Drag(IDataObject* data) {
    const POINT center = windows_.ChildCenter();
    return RunRealDrag(data, {center, POINT{center.x + 5, center.y + 5}}, DRAGDROP_S_DROP);
  }

  // A drop arriving from elsewhere while this thread is in a nested loop.
  void DropFromElsewhere(IDataObject* data) {
    const POINT center = windows_.ChildCenter();
    const POINTL point{center.x, center.y};
    DWORD effect = DROPEFFECT_COPY;
    target_->DragEnter(data, 0, point, &effect);
    target_->Drop(data, 0, point, &effect);
  }

  // Waits, answering messages, until the copy's worker let go of its source.
  static void AwaitWorkerEnd(TestDataObject* data) {
    EXPECT_TRUE(PumpMessagesUntil([&] { return data->reference_count() == 1; }, 10000));
  }

  TargetWindows windows_{kArea, 10, true};
  RecordingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
  RunFolderWatch run_folder_;
  PostedCalls calls_;
};

TEST_F(DropOrderTest, AQuickSecondDropEndsAfterTheFirstDropsCopy) {
  HeldCopy first(true);
  EXPECT_EQ(Drag(first.data.get()).effect, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_TRUE(PumpMessagesUntil([&] { return first.stream->WaitForHeldRead(0); }));

  const ComPtr<TestDataObject> second = LinkSource(u"https://host/second");
  EXPECT_EQ(Drag(second.get()).effect, static_cast<DWORD>(DROPEFFECT_COPY));
  velunor_test::PumpMessagesFor(100);
  // The second drop's items are ready, but the first drop has not ended.
  EXPECT_TRUE(Performed(messenger_).empty());

  first.stream->OpenGate();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Performed(messenger_).size() == 2; }, 20000));
  const std::vector<Items> performed = Performed(messenger_);
  ASSERT_EQ(performed[0].size(), 1u);
  EXPECT_EQ(PathFromUtf8(performed[0][0]).filename(), std::filesystem::path(L"held.mp4"));
  EXPECT_EQ(performed[1], Items{"https://host/second"});
  AwaitWorkerEnd(first.data.get());
}

struct NestedCase {
  const char* name;
  // Where the second drop arrives: inside the first drop's wait for its copy,
  // or inside a call that reads the first drop's data.
  bool during_copy;
};

class NestedDropTest : public DropOrderTest, public testing::WithParamInterface<NestedCase> {};

TEST_P(NestedDropTest, ADropInsideAnotherDropsNestedLoopEndsAfterIt) {
  const ComPtr<TestDataObject> second = LinkSource(u"https://host/nested");
  std::atomic<bool> nested_done{false};
  const auto drop_second = [&] {
    DropFromElsewhere(second.get());
    nested_done = true;
  };

  std::optional<HeldCopy> held;
  ComPtr<TestDataObject> first;
  std::thread helper;
  if (GetParam().during_copy) {
    held.emplace(false);
    first = held->data;
    helper = std::thread([&] {
      if (held->stream->WaitForHeldRead(10000)) {
        calls_.Post(drop_second);
        const ULONGLONG deadline = ::GetTickCount64() + 10000;
        while (!nested_done && ::GetTickCount64() < deadline) ::Sleep(5);
      }
      held->stream->OpenGate();
    });
  } else {
    first = LinkSource(u"https://host/first");
    // A source in another process: its calls let sent messages in.
    first->RunDuring(TestDataObject::Call::kGetData, [&] {
      if (nested_done) return;
      calls_.Post(drop_second);
      PumpMessagesUntil([&] { return nested_done.load(); });
    });
  }

  EXPECT_EQ(Drag(first.get()).effect, static_cast<DWORD>(DROPEFFECT_COPY));
  first.Reset();
  if (helper.joinable()) helper.join();
  EXPECT_TRUE(nested_done);

  const std::vector<Items> performed = Performed(messenger_);
  ASSERT_EQ(performed.size(), 2u);
  if (GetParam().during_copy) {
    ASSERT_EQ(performed[0].size(), 1u);
    EXPECT_EQ(PathFromUtf8(performed[0][0]).filename(), std::filesystem::path(L"held.mp4"));
  } else {
    EXPECT_EQ(performed[0], Items{"https://host/first"});
  }
  EXPECT_EQ(performed[1], Items{"https://host/nested"});
  if (held) AwaitWorkerEnd(held->data.get());
}

INSTANTIATE_TEST_SUITE_P(Where, NestedDropTest,
                         testing::Values(NestedCase{"WhileItsItemsAreRead", false},
                                         NestedCase{"WhileItsCopyIsAwaited", true}),
                         [](const testing::TestParamInfo<NestedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(DropOrderTest, DropsStillInLineWhenTheTargetIsDetachedAreNeverSent) {
  HeldCopy first(true);
  EXPECT_EQ(Drag(first.data.get()).effect, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_TRUE(PumpMessagesUntil([&] { return first.stream->WaitForHeldRead(0); }));
  const ComPtr<TestDataObject> second = LinkSource(u"https://host/queued");
  EXPECT_EQ(Drag(second.get()).effect, static_cast<DWORD>(DROPEFFECT_COPY));

  // The source never answers while the window closes; the gate opens after
  // the close, or after ten seconds for a close that waits for the copy.
  std::atomic<bool> closed{false};
  std::atomic<bool> opened_before_close{false};
  std::thread gatekeeper([&] {
    const ULONGLONG deadline = ::GetTickCount64() + 10000;
    while (!closed && ::GetTickCount64() < deadline) ::Sleep(5);
    opened_before_close = !closed;
    first.stream->OpenGate();
  });
  const ULONGLONG close_start = ::GetTickCount64();
  DetachUrlDropTarget(target_.get());
  target_.Withdraw();
  const ULONGLONG close_ms = ::GetTickCount64() - close_start;
  closed = true;
  gatekeeper.join();
  std::printf("the close took %llu ms with a copy that never ended\n", close_ms);
  EXPECT_FALSE(opened_before_close);

  // The worker went on once the gate opened: it removed what it wrote and
  // told the source that nothing was dropped.
  EXPECT_TRUE(PumpMessagesUntil([&] { return first.data->operations_ended() == 1; }, 10000));
  EXPECT_EQ(first.data->end_result(), E_ABORT);
  EXPECT_EQ(first.data->end_effect(), static_cast<DWORD>(DROPEFFECT_NONE));
  AwaitWorkerEnd(first.data.get());
  velunor_test::PumpMessagesFor(100);
  EXPECT_TRUE(Performed(messenger_).empty());
  EXPECT_TRUE(RunFolderWatch::DropFolders().empty());
}

}  // namespace
