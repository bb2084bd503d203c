// Whole messages over a message-mode named pipe opened for overlapped I/O,
// each read or write bounded by a deadline and, on the serving side, by a
// stop event: nothing here waits for the other side longer than it is told.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum class PipeResult {
  kDone,
  // The other side closed its end, or the pipe failed.
  kBroken,
  kTimedOut,
  kStopped,
  // A read message longer than allowed; the pipe is left mid-message.
  kTooLarge,
};

// A GetTickCount64() time; the wait ends there.
using PipeDeadline = ULONGLONG;

// Reads one whole message of at most max_bytes into message.
PipeResult ReadPipeMessage(HANDLE pipe, std::size_t max_bytes, std::vector<std::uint8_t>& message,
                           PipeDeadline deadline, HANDLE stop = nullptr) noexcept;

// Writes one message; done once the pipe has taken it whole.
PipeResult WritePipeMessage(HANDLE pipe, const void* data, std::size_t size, PipeDeadline deadline,
                            HANDLE stop = nullptr) noexcept;

// Waits for an overlapped operation begun on handle until it completes, the
// deadline passes or stop is set; an operation that does not complete is
// cancelled and waited out, so its buffer and OVERLAPPED may go afterwards.
// `transferred` is set when it completes; `more_data`, when given, tells
// whether a read completed with part of a longer message.
PipeResult FinishOverlapped(HANDLE handle, OVERLAPPED& operation, DWORD& transferred,
                            PipeDeadline deadline, HANDLE stop, bool* more_data = nullptr) noexcept;
