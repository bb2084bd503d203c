/*
 * Carries items and readiness questions from other threads to the thread of one window. One mutex
 * guards the queue, the counters and the window handle, whose null value means closed. Posted
 * messages prompt the receiver, and a condition variable wakes the threads that wait for its
 * answer.
 */
#include "app/opened_items_inbox.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace {

// How often a waiting thread looks at its stop event.
constexpr std::chrono::milliseconds kStopCheck{20};

}  // namespace

bool OpenedItemsInbox::Deliver(std::vector<std::wstring> items) noexcept {
  try {
    const std::lock_guard<std::mutex> guard(lock_);
    // Tested under the lock that closing takes, so a delivery is either in the closing take or
    // refused.
    if (receiver_ == nullptr) return false;
    arrived_.push_back(std::move(items));
    ::PostMessageW(receiver_, kArrivedMessage, 0, 0);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool OpenedItemsInbox::AwaitReady(DWORD timeout_ms, HANDLE stop) noexcept {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> guard(lock_);
  if (receiver_ == nullptr) return false;
  const std::uint64_t number = ++questions_asked_;
  if (!::PostMessageW(receiver_, kReadyQuestionMessage, static_cast<WPARAM>(number), 0)) {
    return false;
  }
  // Answers are cumulative: with questions 3 and 4 open, an answer to 4 ends both waits.
  while (questions_answered_ < number && receiver_ != nullptr) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // The condition variable cannot watch the stop event, so the wait is sliced: with 50 ms left
    // it lasts at most 20.
    answered_.wait_for(guard,
                       std::min<std::chrono::steady_clock::duration>(deadline - now, kStopCheck));
    if (stop != nullptr && ::WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return false;
  }
  return questions_answered_ >= number && ready_;
}

std::vector<std::vector<std::wstring>> OpenedItemsInbox::TakeArrived() noexcept {
  const std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(arrived_, {});
}

void OpenedItemsInbox::Answer(std::uint64_t number, bool ready) noexcept {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // A late answer to 2 after one to 3 leaves the count at 3.
    if (number > questions_answered_) questions_answered_ = number;
    ready_ = ready;
  }
  answered_.notify_all();
}

void OpenedItemsInbox::Close() noexcept { (void)TakeArrivedAndClose(); }

std::vector<std::vector<std::wstring>> OpenedItemsInbox::TakeArrivedAndClose() noexcept {
  std::vector<std::vector<std::wstring>> arrived;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    receiver_ = nullptr;
    arrived = std::exchange(arrived_, {});
  }
  // Wakes the waiting threads, which then see the null receiver and give up.
  answered_.notify_all();
  return arrived;
}
