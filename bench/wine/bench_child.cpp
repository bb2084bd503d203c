/*
 * Starts a process and keeps its handles for the object's lifetime, so the waiting methods can
 * poll it and the destructor can end it. A zeroed info_ marks a failed start, and callers test
 * started() before relying on the other methods.
 */
#include "bench/wine/bench_child.h"

#include <chrono>

BenchChild::BenchChild(const std::wstring& program, const std::wstring& arguments,
                       const std::wstring& folder) {
  std::wstring command_line = L"\"" + program + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  const std::wstring directory = folder.empty() ? FolderOf(program) : folder;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        directory.c_str(), &startup, &info_)) {
    info_ = {};
  }
}

BenchChild::~BenchChild() {
  // A process that has already ended keeps its exit code; one still running is ended with code 1.
  if (info_.hProcess != nullptr && !Ended()) ::TerminateProcess(info_.hProcess, 1);
  if (info_.hThread != nullptr) ::CloseHandle(info_.hThread);
  if (info_.hProcess != nullptr) ::CloseHandle(info_.hProcess);
}

HWND BenchChild::WaitForShownWindow(DWORD timeout_ms) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  HWND shown = nullptr;
  while (shown == nullptr && Clock::now() < end) {
    ::EnumThreadWindows(
        info_.dwThreadId,
        [](HWND window, LPARAM found) -> BOOL {
          // TRUE moves on to the next window, FALSE below stops at the first match.
          if (!::IsWindowVisible(window) || ::GetAncestor(window, GA_ROOT) != window) return TRUE;
          *reinterpret_cast<HWND*>(found) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&shown));
    // The 1 ms wait is both the pause between looks and the check that the process has ended.
    if (shown == nullptr && ::WaitForSingleObject(info_.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  return shown;
}

bool BenchChild::Ended() const { return ::WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0; }

std::optional<DWORD> BenchChild::WaitForExit(DWORD timeout_ms) const {
  // Waiting on the handle first means the code read below is final, not the "still active" value.
  if (::WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

std::wstring FolderOf(const std::wstring& program) {
  const std::size_t slash = program.find_last_of(L"\\/");
  // "C:\bench\app.exe" gives "C:\bench", and a bare "app.exe" gives ".".
  return slash == std::wstring::npos ? L"." : program.substr(0, slash);
}
