// Where the primary's endpoint threads hand items to the user-interface
// thread: they queue them and post a message to the receiver's window, and
// ask through it whether that thread is answering at all. Shared by its
// users (a COM object may outlive the receiver); once closed it takes
// nothing more.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class OpenedItemsInbox {
 public:
  // Posted to the receiver's window: items were queued (wparam 0), or a
  // thread asks whether the receiver answers (wparam: the question's number).
  static constexpr UINT kArrivedMessage = WM_APP + 0x31;
  static constexpr UINT kReadyQuestionMessage = WM_APP + 0x32;

  explicit OpenedItemsInbox(HWND receiver) noexcept : receiver_(receiver) {}
  OpenedItemsInbox(const OpenedItemsInbox&) = delete;
  OpenedItemsInbox& operator=(const OpenedItemsInbox&) = delete;

  // Any thread. Queues one launch's (or one call's) items for the receiver;
  // false, with nothing queued, once the inbox is closed.
  bool Deliver(std::vector<std::wstring> items) noexcept;

  // Any thread but the receiver's. True once the receiver has answered that
  // it takes items; false when it does not within timeout_ms (it hangs, or
  // the player is closing), when `stop` is set, or when it answers no.
  bool AwaitReady(DWORD timeout_ms, HANDLE stop) noexcept;

  // The receiver's thread: the items queued so far, each delivery's apart.
  std::vector<std::vector<std::wstring>> TakeArrived() noexcept;
  // The receiver's thread: the answer to question `number` and to every one before it.
  void Answer(std::uint64_t number, bool ready) noexcept;
  // The receiver's thread: nothing is queued or answered from now on.
  void Close() noexcept;
  // Closes as Close does and gives what was queued and not taken yet.
  std::vector<std::vector<std::wstring>> TakeArrivedAndClose() noexcept;

 private:
  std::mutex lock_;
  std::condition_variable answered_;
  HWND receiver_;
  std::vector<std::vector<std::wstring>> arrived_;
  std::uint64_t questions_asked_ = 0;
  std::uint64_t questions_answered_ = 0;
  bool ready_ = false;
};
