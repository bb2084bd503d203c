// Starts the real velunor_player.exe from the build's bundle folder, with an
// exact command line, its own engine trace file and captured output streams.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct PlayerLaunch {
  // Appended after the quoted program path and one space, exactly as given.
  std::optional<std::wstring> arguments;
  // Set in the player's environment on top of this process's own.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  // The bundle folder when empty.
  std::wstring working_directory;
  // Passed in STARTUPINFO (STARTF_USESHOWWINDOW) when set.
  std::optional<WORD> show_command;
  // Run under this process as its debugger (a debug loop on a thread of ours).
  bool under_debugger = false;
};

// Handles of a started player; closes them and, if it still runs, ends it.
class PlayerProcess {
 public:
  explicit PlayerProcess(const PlayerLaunch& launch);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD process_id() const { return process_id_; }
  DWORD main_thread_id() const { return thread_id_; }
  const std::wstring& trace_path() const { return trace_path_; }

  // The player's top-level window once it is visible, or null when the
  // process ended or the time ran out first.
  HWND WaitForShownWindow(DWORD timeout_ms) const;
  // The exit code, or nothing when the process still runs after the wait.
  std::optional<DWORD> WaitForExit(DWORD timeout_ms) const;
  // What the player wrote to its standard error stream so far.
  std::string StandardError() const;
  // Milliseconds from just before CreateProcessW to the given moment.
  double MillisecondsSinceStart() const;

  // The top-level window of the player's class, visible or not.
  HWND FindPlayerWindow() const;

 private:
  void Start(const PlayerLaunch& launch, const std::wstring& command_line,
             const std::vector<wchar_t>& environment, const std::wstring& directory);

  std::wstring trace_path_;
  std::wstring error_path_;
  std::wstring output_path_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  DWORD thread_id_ = 0;
  LARGE_INTEGER start_{};
  std::thread debugger_;
};

// The folder that holds velunor_player.exe, its libraries and data/.
std::wstring BundleDirectory();

// Reads a whole file; empty when it is missing.
std::string ReadWholeFile(const std::wstring& path);
