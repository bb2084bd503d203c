// What a failing wait for a child process reports, so that a hang or a crash
// can be told apart from a slow machine: the child's exit state, the last
// lines of its engine trace and error stream, and, for a child that still
// runs, the stacks of all its threads (Wine's debugger attached for the
// moment, then detached). The stacks are also saved in a file beside the
// test's output (build/windows/Testing/evidence/).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace velunor_test {

// "running", "exited with code N" or "crashed with exception 0x...".
std::string ProcessExitState(HANDLE process);

// The last `lines` lines of a text file (the stand-in engine's trace, an
// error stream); says so when the file is missing or empty.
std::string FileTail(const std::wstring& path, std::size_t lines);

// A backtrace of every thread of a running process, written by winedbg;
// `saved_to` receives the file that keeps it. Empty when the process has
// ended or the debugger could not attach.
std::string ThreadStacks(DWORD process_id, std::wstring* saved_to = nullptr);

// For each thread of a running process, its instruction pointer and the
// values on the top of its stack that point into a module, as module+offset
// (x86_64-w64-mingw32-addr2line turns them into functions and lines).
std::string ScannedThreadStacks(DWORD process_id);

// Everything above in one text, for a failure message.
std::string ProcessEvidence(HANDLE process, DWORD process_id, const std::wstring& trace_path,
                            const std::wstring& error_path = L"");

// Where evidence files go: VELUNOR_TEST_EVIDENCE_DIR, or Testing\evidence in
// the build tree (beside CTest's own output). Created on demand.
std::wstring EvidenceDirectory();

}  // namespace velunor_test
