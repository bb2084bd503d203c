// The primary's receiving end, in one process: another thread hands items
// over as the endpoint does; this thread runs the receiver's messages as the
// player's user-interface thread does.
#include "app/opened_items_receiver.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/open_batch.h"
#include "tests/support/message_pump.h"
#include "win32/unique_handle.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using velunor_test::PumpMessagesFor;
using velunor_test::PumpMessagesUntil;

struct Recorder {
  std::vector<std::vector<std::string>> batches;
  int arrivals = 0;
};

OpenedItemsReceiver::DeliverFunction Recording(Recorder& recorder) {
  return
      [&recorder](std::vector<std::string> items) { recorder.batches.push_back(std::move(items)); };
}

// Hands items over from a thread of its own, as the endpoint's threads do.
bool DeliverFromAnotherThread(OpenedItemsInbox& inbox, std::vector<std::wstring> items) {
  return std::async(std::launch::async,
                    [&inbox, &items] { return inbox.Deliver(std::move(items)); })
      .get();
}

TEST(OpenedItemsReceiverTest, SendsADueBatchInTheSystemsNaturalOrderEachPathOnce) {
  Recorder recorder;
  OpenedItemsReceiver receiver([&recorder] { ++recorder.arrivals; });
  receiver.StartDelivering(Recording(recorder));

  const ULONGLONG handed_over = GetTickCount64();
  ASSERT_TRUE(DeliverFromAnotherThread(
      *receiver.inbox(),
      {L"C:\\Shows\\ep 10.mkv", L"https://example.com/Ep 1", L"C:\\Shows\\ep 2.mkv"}));
  ASSERT_TRUE(DeliverFromAnotherThread(*receiver.inbox(),
                                       {L"c:\\SHOWS\\EP 2.MKV", L"D:\\\u00c9t\u00e9.mkv",
                                        L"d:\\\u00e9T\u00c9.MKV", L"https://example.com/ep 1"}));
  ASSERT_TRUE(PumpMessagesUntil([&recorder] { return !recorder.batches.empty(); }, 5000));
  // Not before the quiet spell after the latest arrival.
  EXPECT_GE(GetTickCount64() - handed_over, kBatchQuietMs - 20);
  // Both hand-overs may be taken in one turn: the player comes to the front once.
  EXPECT_GE(recorder.arrivals, 1);
  ASSERT_EQ(recorder.batches.size(), 1u);
  EXPECT_THAT(
      recorder.batches[0],
      ElementsAre("C:\\Shows\\ep 2.mkv", "C:\\Shows\\ep 10.mkv", "D:\\\xC3\x89t\xC3\xA9.mkv",
                  "https://example.com/Ep 1", "https://example.com/ep 1"));
}

TEST(OpenedItemsReceiverTest, ItemsWaitForTheEngineAndTheReceiverSaysItIsNotReadyUntilThen) {
  Recorder recorder;
  OpenedItemsReceiver receiver(nullptr);
  const std::shared_ptr<OpenedItemsInbox> inbox = receiver.inbox();
  const UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));

  std::future<bool> asked = std::async(
      std::launch::async, [&inbox, &stop] { return inbox->AwaitReady(5000, stop.get()); });
  ASSERT_TRUE(PumpMessagesUntil(
      [&asked] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_FALSE(asked.get());

  ASSERT_TRUE(DeliverFromAnotherThread(*inbox, {L"C:\\early.mkv"}));
  PumpMessagesFor(static_cast<unsigned>(kBatchQuietMs) + 300);
  EXPECT_THAT(recorder.batches, IsEmpty());

  receiver.StartDelivering(Recording(recorder));
  EXPECT_THAT(recorder.batches, ElementsAre(ElementsAre("C:\\early.mkv")));
  asked = std::async(std::launch::async,
                     [&inbox, &stop] { return inbox->AwaitReady(5000, stop.get()); });
  ASSERT_TRUE(PumpMessagesUntil(
      [&asked] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_TRUE(asked.get());
}

TEST(OpenedItemsReceiverTest, AThreadThatRunsNoMessagesNeverSaysReady) {
  OpenedItemsReceiver receiver(nullptr);
  receiver.StartDelivering([](std::vector<std::string>) {});
  const std::shared_ptr<OpenedItemsInbox> inbox = receiver.inbox();
  const UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));

  // This thread does not run its messages meanwhile: it hangs, as far as
  // the question is concerned.
  EXPECT_FALSE(
      std::async(std::launch::async, [&] { return inbox->AwaitReady(300, stop.get()); }).get());
  // A stop ends the wait long before its time.
  SetEvent(stop.get());
  const ULONGLONG asked = GetTickCount64();
  EXPECT_FALSE(
      std::async(std::launch::async, [&] { return inbox->AwaitReady(60000, stop.get()); }).get());
  EXPECT_LT(GetTickCount64() - asked, 5000u);
}

TEST(OpenedItemsReceiverTest, OnceTheReceiverIsGoneNothingIsTakenAndNobodyWaits) {
  std::shared_ptr<OpenedItemsInbox> inbox;
  {
    OpenedItemsReceiver receiver(nullptr);
    receiver.StartDelivering([](std::vector<std::string>) {});
    inbox = receiver.inbox();
  }
  EXPECT_FALSE(DeliverFromAnotherThread(*inbox, {L"C:\\late.mkv"}));
  EXPECT_FALSE(inbox->AwaitReady(60000, nullptr));
}

}  // namespace
