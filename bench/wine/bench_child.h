// A program a benchmark starts and watches: its first shown window, its end.
// One that still runs when this goes is ended.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

class BenchChild {
 public:
  // Runs PROGRAM with ARGUMENTS (already quoted as needed) in FOLDER, or in
  // the program's own folder when FOLDER is empty.
  BenchChild(const std::wstring& program, const std::wstring& arguments,
             const std::wstring& folder = std::wstring());
  ~BenchChild();
  BenchChild(const BenchChild&) = delete;
  BenchChild& operator=(const BenchChild&) = delete;

  bool started() const { return info_.hProcess != nullptr; }
  HANDLE process() const { return info_.hProcess; }

  // The first visible top-level window of the main thread, looked for every
  // millisecond; null when the process ended or the time ran out. Only that
  // thread is looked at: each look is a few requests to the Wine server,
  // which the starting program shares with this one.
  HWND WaitForShownWindow(DWORD timeout_ms) const;
  bool Ended() const;
  // The exit code, or nothing when the process still runs after TIMEOUT_MS.
  std::optional<DWORD> WaitForExit(DWORD timeout_ms) const;

 private:
  PROCESS_INFORMATION info_{};
};

// The folder part of a program's path, or "." when it has none.
std::wstring FolderOf(const std::wstring& program);
