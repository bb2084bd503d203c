/*
 * Runs each pipe read or write as an overlapped operation and waits for it with a time limit and
 * an optional stop event. ReadPipeMessage loops over parts, letting PipeMessageAssembly choose
 * each buffer and judge each count, while WritePipeMessage sends its data in one operation. Both
 * leave the waiting and cancelling to FinishOverlapped, which returns only when the system no
 * longer uses the buffer.
 */
#include "app/pipe_messages.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/pipe_message_assembly.h"
#include "win32/unique_handle.h"

namespace {

// A deadline already reached gives 0, which makes the wait a mere poll. The cap at INFINITE - 1
// keeps a far deadline from becoming an endless wait.
DWORD MillisecondsUntil(PipeDeadline deadline) {
  const ULONGLONG now = ::GetTickCount64();
  return now >= deadline ? 0
                         : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

// The outcome of GetOverlappedResult for an operation that is over.
PipeResult Completed(BOOL succeeded, bool* more_data) {
  // ERROR_MORE_DATA is reported as a failure, yet the part read is good, so it counts as done with
  // more set.
  const bool more = !succeeded && ::GetLastError() == ERROR_MORE_DATA;
  if (more_data != nullptr) *more_data = more;
  return succeeded || more ? PipeResult::kDone : PipeResult::kBroken;
}

}  // namespace

PipeResult FinishOverlapped(HANDLE handle, OVERLAPPED& operation, DWORD& transferred,
                            PipeDeadline deadline, HANDLE stop, bool* more_data) noexcept {
  // When both events are set, the wait reports the lower index, so a finished operation wins over
  // a stop.
  const HANDLE events[2] = {operation.hEvent, stop};
  const DWORD count = stop != nullptr ? 2 : 1;
  const DWORD waited = ::WaitForMultipleObjects(count, events, FALSE, MillisecondsUntil(deadline));
  if (waited == WAIT_OBJECT_0) {
    return Completed(::GetOverlappedResult(handle, &operation, &transferred, FALSE), more_data);
  }
  ::CancelIoEx(handle, &operation);
  // The operation may have completed meanwhile; either way it is over after this.
  const BOOL succeeded = ::GetOverlappedResult(handle, &operation, &transferred, TRUE);
  // An operation that finished before the cancel took hold is reported as done, so its bytes are
  // not dropped.
  if (Completed(succeeded, more_data) == PipeResult::kDone) return PipeResult::kDone;
  return waited == WAIT_OBJECT_0 + 1 ? PipeResult::kStopped : PipeResult::kTimedOut;
}

PipeResult ReadPipeMessage(HANDLE pipe, std::size_t max_bytes, std::vector<std::uint8_t>& message,
                           PipeDeadline deadline, HANDLE stop) noexcept {
  try {
    message.clear();
    const UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return PipeResult::kBroken;
    PipeMessageAssembly assembly(max_bytes);
    for (;;) {
      // With max_bytes 100,000 the first room is 65,536 bytes and the second 34,465. A message of
      // 70,000 bytes ends with 4,464 in the second room; one of 150,000 fills it, reaches 100,001
      // and is too large.
      const PipeMessageAssembly::Room room = assembly.NextRoom();
      OVERLAPPED operation{};
      operation.hEvent = event.get();
      DWORD transferred = 0;
      bool more = false;
      // Every count comes from the overlapped result: the one a read that
      // ends at once reports is not reliable (under Wine it is 0 for a part
      // of a longer message).
      if (!::ReadFile(pipe, room.data, static_cast<DWORD>(room.size), nullptr, &operation)) {
        const DWORD error = ::GetLastError();
        // A read that is pending or ended with part of a message still has a result to collect;
        // other errors mean no operation is left to wait for.
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return PipeResult::kBroken;
      }
      const PipeResult result =
          FinishOverlapped(pipe, operation, transferred, deadline, stop, &more);
      if (result != PipeResult::kDone) return result;
      switch (assembly.Completed(transferred, more)) {
        case PipeMessageAssembly::Step::kMore:
          continue;
        case PipeMessageAssembly::Step::kDone:
          message = std::move(assembly.message());
          return PipeResult::kDone;
        case PipeMessageAssembly::Step::kTooLarge:
          message = std::move(assembly.message());
          return PipeResult::kTooLarge;
        case PipeMessageAssembly::Step::kInvalid:
          return PipeResult::kBroken;
      }
    }
  } catch (const std::exception&) {
    return PipeResult::kBroken;
  }
}

PipeResult WritePipeMessage(HANDLE pipe, const void* data, std::size_t size, PipeDeadline deadline,
                            HANDLE stop) noexcept {
  // WriteFile takes its size as a DWORD, so a larger one would be cut by the cast below.
  if (size > MAXDWORD) return PipeResult::kTooLarge;
  const UniqueKernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return PipeResult::kBroken;
  OVERLAPPED operation{};
  operation.hEvent = event.get();
  DWORD transferred = 0;
  PipeResult result = PipeResult::kDone;
  if (!::WriteFile(pipe, data, static_cast<DWORD>(size), &transferred, &operation)) {
    if (::GetLastError() != ERROR_IO_PENDING) return PipeResult::kBroken;
    result = FinishOverlapped(pipe, operation, transferred, deadline, stop);
  }
  // A count short of size means the message did not go whole, so it is not reported as done.
  if (result == PipeResult::kDone && transferred != size) return PipeResult::kBroken;
  return result;
}
