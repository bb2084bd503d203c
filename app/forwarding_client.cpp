#include "app/forwarding_client.h"

#include <algorithm>

#include "app/forwarding_protocol.h"
#include "app/pipe_messages.h"
#include "win32/unique_handle.h"

namespace {

// A primary that is starting or ending is asked again after this pause.
constexpr DWORD kRetryPauseMs = 10;

enum class Attempt { kTaken, kRefused, kGone, kTimedOut };

DWORD MillisecondsUntil(ULONGLONG deadline) {
  const ULONGLONG now = ::GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// True when the process serving the pipe runs as this launch does: the
// pipe's name is global, and anyone could have created an instance of it.
bool ServedByOurPrimary(HANDLE pipe, const InstanceIdentity& identity, ULONG& server) {
  server = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &server)) return false;
  const std::optional<InstanceIdentity> served_by = IdentityOfProcess(server);
  return served_by && *served_by == identity;
}

Attempt Exchange(HANDLE pipe, const std::vector<std::uint8_t>& request, ULONGLONG deadline) {
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) return Attempt::kGone;
  switch (WritePipeMessage(pipe, request.data(), request.size(), deadline)) {
    case PipeResult::kDone:
      break;
    case PipeResult::kTimedOut:
      return Attempt::kTimedOut;
    default:
      return Attempt::kGone;
  }
  std::vector<std::uint8_t> reply;
  switch (ReadPipeMessage(pipe, 1, reply, deadline)) {
    case PipeResult::kDone:
      break;
    case PipeResult::kTimedOut:
      return Attempt::kTimedOut;
    default:
      return Attempt::kGone;
  }
  if (reply.size() != 1 || reply[0] != kReadyReply) return Attempt::kRefused;
  // The one point where the launch decides: past its deadline it closes the
  // pipe instead, and the primary never delivers.
  if (::GetTickCount64() >= deadline) return Attempt::kTimedOut;
  const std::uint8_t take = kTakeReply;
  // The primary waits for this byte longer than any launch waits for
  // "ready"; a write that fails means it let the request go.
  return WritePipeMessage(pipe, &take, 1, deadline + kForwardingPatienceMs) == PipeResult::kDone
             ? Attempt::kTaken
             : Attempt::kGone;
}

}  // namespace

ForwardingResult ForwardToPrimary(const InstanceIdentity& identity,
                                  const std::vector<std::uint8_t>& request, ULONGLONG deadline,
                                  WhenNoPrimary when_none) noexcept {
  ForwardingResult result;
  const std::wstring name = identity.PipeName();
  while (::GetTickCount64() < deadline) {
    const UniqueFileHandle pipe(::CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_PIPE_BUSY) {
        // Every instance is serving another launch.
        ::WaitNamedPipeW(name.c_str(), std::max<DWORD>(1, MillisecondsUntil(deadline)));
        continue;
      }
      if (error != ERROR_FILE_NOT_FOUND || when_none == WhenNoPrimary::kGiveUp) return result;
      switch (PrimaryClaim::TryClaim(identity, result.claim)) {
        case PrimaryClaim::Outcome::kClaimed:
          result.outcome = ForwardingResult::Outcome::kBecamePrimary;
          return result;
        case PrimaryClaim::Outcome::kHeldElsewhere:
          // A primary that starts has its endpoint in a moment; one that
          // ends gives its place up in a moment.
          ::Sleep(kRetryPauseMs);
          continue;
        case PrimaryClaim::Outcome::kUnavailable:
          return result;
      }
    }
    ULONG server = 0;
    if (!ServedByOurPrimary(pipe.get(), identity, server)) return result;
    // Foreground rights pass only from a process that has them, and only
    // before the primary acts on the items.
    ::AllowSetForegroundWindow(server);
    switch (Exchange(pipe.get(), request, deadline)) {
      case Attempt::kTaken:
        result.outcome = ForwardingResult::Outcome::kTaken;
        return result;
      case Attempt::kGone:
        // It ended while being asked: the next turn finds its successor, or
        // the place free.
        ::Sleep(kRetryPauseMs);
        continue;
      case Attempt::kRefused:
      case Attempt::kTimedOut:
        return result;
    }
  }
  return result;
}
