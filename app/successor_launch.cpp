#include "app/successor_launch.h"

#include <windows.h>

#include <exception>
#include <optional>

#include "app/forwarding_client.h"
#include "app/forwarding_protocol.h"
#include "app/handover_plan.h"
#include "win32/unique_handle.h"
#include "win32/utf16_text.h"

namespace {

// However the new players fare, the closing one ends within this.
constexpr ULONGLONG kHandoverPatienceMs = 60000;
// While a new player starts (it has no endpoint yet), it is asked again after this.
constexpr DWORD kStartingPauseMs = 50;

std::optional<std::u16string> ThisProgram() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  return ToU16(path);
}

// Starts this program with `command_line`; the process, or null.
UniqueKernelHandle StartPlayer(const std::u16string& program, const std::u16string& command_line) {
  std::wstring line = ToWide(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(ToWide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return UniqueKernelHandle();
  }
  ::CloseHandle(started.hThread);
  return UniqueKernelHandle(started.hProcess);
}

bool Runs(const UniqueKernelHandle& process) {
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace

void HandItemsToSuccessor(const InstanceIdentity& identity,
                          const std::vector<std::u16string>& items) noexcept {
  try {
    const std::optional<std::u16string> program = ThisProgram();
    if (!program) return;
    const ULONGLONG deadline = ::GetTickCount64() + kHandoverPatienceMs;
    UniqueKernelHandle successor;
    std::size_t next = 0;
    while (next < items.size() && ::GetTickCount64() < deadline) {
      // A primary that serves takes them as from a launch: the new player,
      // or one that took the place first.
      const std::size_t count = ItemsForOneRequest(items, next);
      if (count > 0) {
        const std::vector<std::u16string> part(
            items.begin() + static_cast<std::ptrdiff_t>(next),
            items.begin() + static_cast<std::ptrdiff_t>(next + count));
        const ForwardingResult forwarded =
            ForwardToPrimary(identity, EncodeOpenRequest(part),
                             ::GetTickCount64() + kForwardingPatienceMs, WhenNoPrimary::kGiveUp);
        if (forwarded.outcome == ForwardingResult::Outcome::kTaken) {
          next += count;
          continue;
        }
      }
      if (Runs(successor)) {
        // Still starting: it serves once its window is up.
        ::Sleep(kStartingPauseMs);
        continue;
      }
      // No primary and no new player on its way: one more, with what its
      // command line holds. A new player with none still takes the place.
      std::u16string command_line = QuotedArgument(*program);
      const std::size_t on_line = AppendItemsThatFit(command_line, items, next);
      if (on_line == 0 && count == 0) {
        // Fits neither a request nor a command line: it cannot be handed on.
        ++next;
        continue;
      }
      successor = StartPlayer(*program, command_line);
      if (!successor) return;
      next += on_line;
    }
  } catch (const std::exception&) {
    // Out of memory: what is left cannot be handed on.
  }
}
