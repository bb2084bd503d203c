// Starts the real velunor_player.exe (from the build's bundle folder or another
// copy), with an exact command line, its own engine trace file and captured
// output streams.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/engine_trace.h"
#include "tests/support/made_files.h"

struct PlayerLaunch {
  // Appended after the quoted program path and one space, exactly as given.
  std::optional<std::wstring> arguments;
  // Set in the player's environment on top of this process's own.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  // The folder that holds velunor_player.exe (an installed or unpacked copy);
  // the build's bundle folder when empty.
  std::wstring program_directory;
  // The program's folder when empty.
  std::wstring working_directory;
  // Passed in STARTUPINFO (STARTF_USESHOWWINDOW) when set.
  std::optional<WORD> show_command;
  // Run under this process as its debugger (a debug loop on a thread of ours).
  bool under_debugger = false;
  // Created suspended: it runs from PlayerProcess::Resume() on.
  bool start_suspended = false;
};

// Handles of a started player; closes them and, if it still runs, ends it.
// Every player also runs in one job of the test program that ends it when the
// test program ends, however it ends. Every contract violation in the
// player's engine trace fails the test that started it.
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

  // Lets a player started suspended run; nothing for any other.
  void Resume();

  // For the message of a failing wait: whether the player runs, ended or
  // crashed, the tail of its engine trace and error stream, and, while it
  // runs, its threads' stacks (see tests/support/process_evidence.h).
  // Stream it into the assertion (`ASSERT_NE(window, nullptr) << p.Evidence()`)
  // so that it is gathered only when the assertion fails.
  std::string Evidence() const;

 private:
  void Start(const PlayerLaunch& launch, const std::wstring& application,
             const std::wstring& command_line, const std::vector<wchar_t>& environment,
             const std::wstring& directory);

  // The files this made for the player: declared before their paths, which
  // are chosen as they are made.
  std::optional<velunor_test::MadeIdentity> trace_made_;
  std::optional<velunor_test::MadeIdentity> error_made_;
  std::optional<velunor_test::MadeIdentity> output_made_;
  std::wstring trace_path_;
  std::wstring error_path_;
  std::wstring output_path_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  DWORD thread_id_ = 0;
  // Why CreateProcessW refused the player, when it did.
  DWORD start_error_ = 0;
  // The main thread of a player started suspended, until it is resumed.
  HANDLE suspended_thread_ = nullptr;
  LARGE_INTEGER start_{};
  std::thread debugger_;
};

// A player run that waited for the window and closed it as a user does.
struct ClosedPlayerRun {
  bool shown = false;
  // Nothing when the player did not end in time after the close.
  std::optional<DWORD> exit_code;
  std::string standard_error;
  // The trace's FlutterDesktopEngineCreate records.
  std::vector<velunor_test::TraceRecord> engine_creations;
  // The player's evidence (PlayerProcess::Evidence()) when it was not shown
  // or did not end in time; empty otherwise.
  std::string evidence;
};

// Starts the player, waits up to `show_timeout_ms` for its window, closes it
// (WM_CLOSE) and waits up to `exit_timeout_ms` for the end.
ClosedPlayerRun RunUntilShownAndClose(const PlayerLaunch& launch, DWORD show_timeout_ms,
                                      DWORD exit_timeout_ms);

// Starts every launch as the shell starts the launches of a selection, all at
// once: each process is made suspended, one after another, and then all are
// let run together. The result is in the order of `launches`. (Threads
// released from a std::latch were tried first: with this runtime's atomic
// waits a thread could miss the release and wait for good.)
std::vector<std::unique_ptr<PlayerProcess>> StartTogether(
    const std::vector<PlayerLaunch>& launches);

// What became of a launch of items while a primary runs: true when it
// handed them over (it ended with 0 and never started an engine); false when
// the primary did not take them within the launch's 2 s (a loaded machine)
// and it opened its own window, whose entrypoint arguments must be
// `own_window_arguments`; that window is closed here. Which of the two
// depends on scheduling; either way the user gets the items exactly once.
// Anything else fails the running test, with the launch's evidence.
bool ForwardedOrOwnWindow(const PlayerProcess& launch,
                          const std::vector<std::string>& own_window_arguments);

// The folder that holds velunor_player.exe, its libraries and data/.
std::wstring BundleDirectory();

// The top-level window of the player's class that the process owns (any
// process when `process_id` is 0), visible or not; null when there is none.
HWND FindPlayerWindow(DWORD process_id);

// Polls for a visible player window of the process (any process when
// `process_id` is 0), for a player that another program started; null when
// the time ran out first.
HWND WaitForVisiblePlayerWindow(DWORD process_id, DWORD timeout_ms);

// Reads a whole file; empty when it is missing.
std::string ReadWholeFile(const std::wstring& path);
