/*
 * Gathers what a test can report about a child process: how it ended, the last lines of its trace
 * and error files and, while it still runs, the stacks of its threads. ProcessEvidence puts the
 * report together. ThreadStacks supplies the stacks by giving the debugger a script of backtraces
 * and adding the raw scan of ScannedThreadStacks. Script and result are written to
 * EvidenceDirectory; the script is removed afterwards and the result is kept. Trouble on the way
 * shortens the report instead of failing the test.
 */
#include "tests/support/process_evidence.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/made_files.h"
#include "tests/support/test_paths.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace velunor_test {
namespace {

// Longer than an attach, a backtrace of a few dozen threads and a detach take
// on a loaded machine.
constexpr DWORD kDebuggerTimeoutMs = 90000;

// Shares reading, writing and deletion, so a file that is still open for writing can be read;
// ThreadStacks reads its stacks file this way while holding its own writing handle. A missing file
// and an empty one both give an empty string.
std::string ReadFileText(const std::wstring& path) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
    content.append(buffer, read);
  return content;
}

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  // A short write counts as a failure, since a script cut off early would lack its closing detach.
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

std::vector<DWORD> ThreadsOf(DWORD process_id) {
  std::vector<DWORD> threads;
  // A thread snapshot covers the whole system, whatever process id is passed, hence the filter on
  // the owner below.
  const UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return threads;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot.get(), &entry); more;
       more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == process_id) threads.push_back(entry.th32ThreadID);
  }
  return threads;
}

// "Suite.Name" of the running test, fit for a file name.
std::wstring TestFileStem() {
  std::string name = "no-test";
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(test->test_suite_name()) + "." + test->name();
  }
  std::wstring stem;
  for (const char character : name) {
    // Parameterised tests have slashes in their names, which would read as folders:
    // "Sizes/Copy.Runs/0" becomes "Sizes_Copy.Runs_0".
    const bool plain = (character >= 'A' && character <= 'Z') ||
                       (character >= 'a' && character <= 'z') ||
                       (character >= '0' && character <= '9') || character == '.' ||
                       character == '-' || character == '_';
    stem.push_back(plain ? static_cast<wchar_t>(character) : L'_');
  }
  return stem;
}

// The addresses a module takes up, from `base` up to but not including `end`.
struct ModuleRange {
  std::string name;
  std::uintptr_t base = 0;
  std::uintptr_t end = 0;
};

std::vector<ModuleRange> ModulesOf(HANDLE process) {
  std::vector<ModuleRange> ranges;
  std::vector<HMODULE> modules(512);
  DWORD needed = 0;
  if (!EnumProcessModulesEx(process, modules.data(),
                            static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed,
                            LIST_MODULES_ALL)) {
    return ranges;
  }
  // `needed` is the size of the full list, which may exceed the room given: 600 modules leave 512
  // entries, 80 modules leave 80.
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  for (const HMODULE module : modules) {
    MODULEINFO info{};
    wchar_t name[MAX_PATH] = {};
    // A module that cannot be described is left out, so addresses inside it count as outside every
    // module.
    if (!GetModuleInformation(process, module, &info, sizeof(info)) ||
        GetModuleBaseNameW(process, module, name, MAX_PATH) == 0) {
      continue;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
    ranges.push_back({Utf16ToUtf8(name), base, base + info.SizeOfImage});
  }
  return ranges;
}

// Names an address by module and offset, which stays comparable wherever the module is loaded:
// base 0x10000 and address 0x10234 give the name followed by "+0x234". Empty when no module holds
// the address.
std::string Located(std::uintptr_t address, const std::vector<ModuleRange>& modules) {
  for (const ModuleRange& module : modules) {
    if (address >= module.base && address < module.end) {
      char text[64];
      std::snprintf(text, sizeof(text), "+0x%llx",
                    static_cast<unsigned long long>(address - module.base));
      return module.name + text;
    }
  }
  return {};
}

// The thread's instruction pointer and every value on the top of its stack
// that points into a module: the return addresses of its frames, found
// without the debugger (which cannot read every module's debug information).
std::string ScannedStack(HANDLE process, DWORD thread_id, const std::vector<ModuleRange>& modules) {
  const UniqueKernelHandle thread(
      OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, thread_id));
  // The thread has to stand still while its registers and stack are read, or the two would not
  // belong together. Once it is suspended, no return may come before ResumeThread.
  if (!thread || SuspendThread(thread.get()) == static_cast<DWORD>(-1)) return "  (not readable)\n";
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
  const bool have_context = GetThreadContext(thread.get(), &context) != 0;
  // 2048 words of 8 bytes: the 16 KB from the stack pointer upwards, where the newest frames are.
  std::vector<std::uintptr_t> words(2048);
  SIZE_T read = 0;
  if (have_context) {
    ReadProcessMemory(process, reinterpret_cast<const void*>(context.Rsp), words.data(),
                      words.size() * sizeof(std::uintptr_t), &read);
  }
  ResumeThread(thread.get());
  if (!have_context) return "  (no context)\n";
  std::string text = "  at " + Located(context.Rip, modules) + "\n";
  std::size_t shown = 0;
  // Looks only at words that were really read and lists at most 40 hits. A hit is any value inside
  // a module, so leftovers of finished calls and pointers to a module's data can appear among the
  // return addresses.
  for (std::size_t index = 0; index < read / sizeof(std::uintptr_t) && shown < 40; ++index) {
    const std::string where = Located(words[index], modules);
    if (where.empty()) continue;
    text += "  from " + where + "\n";
    ++shown;
  }
  return text;
}

}  // namespace

std::string ScannedThreadStacks(DWORD process_id) {
  const UniqueKernelHandle process(
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
  if (!process) return {};
  // Listed once and used for all threads.
  const std::vector<ModuleRange> modules = ModulesOf(process.get());
  std::string text;
  for (const DWORD thread : ThreadsOf(process_id)) {
    char header[64];
    std::snprintf(header, sizeof(header), "thread 0x%04lx:\n", static_cast<unsigned long>(thread));
    text += header + ScannedStack(process.get(), thread, modules);
  }
  return text;
}

std::wstring EvidenceDirectory() {
  wchar_t configured[MAX_PATH * 2] = {};
  std::wstring directory;
  const DWORD length = GetEnvironmentVariableW(L"VELUNOR_TEST_EVIDENCE_DIR", configured,
                                               static_cast<DWORD>(std::size(configured)));
  // When the value does not fit, the call returns the size it needs, which is not below the
  // buffer's; a value that is too long is therefore treated like an unset one.
  if (length > 0 && length < std::size(configured)) {
    directory.assign(configured, length);
  } else {
    // Test programs live in <build>\bin; CTest writes to <build>\Testing.
    const std::wstring bin = ExecutableDirectory();
    // Cuts off the last part of the path: `C:\b\bin` gives `C:\b`, and the evidence goes to
    // `C:\b\Testing\evidence`.
    const std::wstring build = bin.substr(0, bin.find_last_of(L"\\/"));
    // CreateDirectoryW makes only the last level of a path, so this folder must come before the
    // one inside it. That either exists already is no obstacle, as the results are not looked at.
    CreateDirectoryW((build + L"\\Testing").c_str(), nullptr);
    directory = build + L"\\Testing\\evidence";
  }
  CreateDirectoryW(directory.c_str(), nullptr);
  return directory;
}

std::string ProcessExitState(HANDLE process) {
  if (process == nullptr) return "never started";
  // Asked of the handle and not of the exit code, because a running process reports 259
  // (STILL_ACTIVE), a code with which a process can also end.
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return "running";
  // Code 0xC0000005, an access violation, is reported as a crash, and code 3 as a plain exit.
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return "ended (exit code unreadable)";
  char text[80];
  // An unhandled exception ends a process with the exception's status.
  if (code >= 0xC0000000u) {
    std::snprintf(text, sizeof(text), "crashed with exception 0x%08lX",
                  static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof(text), "exited with code %lu", static_cast<unsigned long>(code));
  }
  return text;
}

std::string FileTail(const std::wstring& path, std::size_t lines) {
  const std::string content = ReadFileText(path);
  if (content.empty()) return "(" + Utf16ToUtf8(path) + " is missing or empty)\n";
  std::deque<std::string> tail;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    // A last line without a newline still counts, while a newline at the very end adds no empty
    // line.
    if (end == std::string::npos) end = content.size();
    tail.emplace_back(content, start, end - start);
    // Dropping from the front keeps the newest: of five lines with a limit of 2, the fourth and
    // fifth remain.
    if (tail.size() > lines) tail.pop_front();
    start = end + 1;
  }
  std::string text;
  for (const std::string& line : tail) text += "  " + line + "\n";
  return text;
}

// Blocks while the debugger works, up to 90 seconds and 10 more if it has to be ended. Returns an
// empty string, and leaves `saved_to` as it was, when no threads are found or when the script, the
// output file or the debugger cannot be started or made.
std::string ThreadStacks(DWORD process_id, std::wstring* saved_to) {
  const std::vector<DWORD> threads = ThreadsOf(process_id);
  if (threads.empty()) return {};
  // The tick count keeps apart the files of repeated calls for one process; should a name be taken
  // all the same, CreateNewFile refuses it and nothing is overwritten.
  const std::wstring stem = EvidenceDirectory() + L"\\" + TestFileStem() + L"-pid" +
                            std::to_wstring(process_id) + L"-" + std::to_wstring(GetTickCount64());
  // One backtrace a thread, then let go of the process: it stays as it was
  // for the test to end.
  std::string commands;
  for (const DWORD thread : threads) {
    char line[32];
    // Thread 420 gives the line "bt 0x1a4".
    std::snprintf(line, sizeof(line), "bt 0x%lx\n", static_cast<unsigned long>(thread));
    commands += line;
  }
  commands += "detach\nquit\n";
  const std::wstring command_file = stem + L"-winedbg.txt";
  const std::wstring stacks_file = stem + L"-stacks.txt";
  // Closed for the debugger to read it; removed afterwards only if the name
  // still holds this file.
  std::optional<MadeIdentity> commands_made;
  {
    // DELETE is asked for as well, so that a script that could not be written whole can be removed
    // through this same handle.
    const UniqueFileHandle written =
        CreateNewFile(command_file, GENERIC_WRITE | DELETE, FILE_SHARE_READ);
    if (!written) return {};
    commands_made = IdentityOf(written.get());
    if (!commands_made || !WriteAll(written.get(), commands)) {
      RemoveThroughHandle(written.get());
      return {};
    }
  }

  // Makes the output handle inheritable; the debugger gets it only because CreateProcessW is also
  // told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // Sharing for reading lets ReadFileText open the file below while this handle stays open.
  UniqueFileHandle output = CreateNewFile(stacks_file, GENERIC_WRITE | FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit);
  if (!output) {
    RemoveIfStillMade(command_file, *commands_made);
    return {};
  }
  // The quotes keep a path with spaces together as one argument.
  std::wstring command_line =
      L"winedbg.exe --file \"" + command_file + L"\" " + std::to_wstring(process_id);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION info{};
  // CreateProcessW may change the command line in place, so it is given the string's own writable
  // buffer.
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &info)) {
    RemoveIfStillMade(command_file, *commands_made);
    return {};
  }
  const UniqueKernelHandle debugger(info.hProcess);
  CloseHandle(info.hThread);
  // A debugger that hangs is ended so that the test can go on, and what it wrote until then is
  // still used. TerminateProcess only begins the ending, so a second wait gives it time to be
  // gone.
  if (WaitForSingleObject(debugger.get(), kDebuggerTimeoutMs) == WAIT_TIMEOUT) {
    TerminateProcess(debugger.get(), 1);
    WaitForSingleObject(debugger.get(), 10000);
  }
  RemoveIfStillMade(command_file, *commands_made);
  // Each thread's stack as found on it too: Wine's debugger stops at a
  // frame of a module whose debug information it cannot read.
  std::string stacks = ReadFileText(stacks_file);
  const std::string scanned =
      "Return addresses on each thread's stack:\n" + ScannedThreadStacks(process_id);
  stacks += scanned;
  // Added through the handle that made the file, after what the debugger wrote.
  SetFilePointerEx(output.get(), LARGE_INTEGER{}, nullptr, FILE_END);
  WriteAll(output.get(), scanned);
  if (saved_to != nullptr) *saved_to = stacks_file;
  return stacks;
}

// An empty path leaves out its section. Stacks are asked for only while the process runs, since an
// ended one has no threads left to read; a null `process` is reported as never started.
std::string ProcessEvidence(HANDLE process, DWORD process_id, const std::wstring& trace_path,
                            const std::wstring& error_path) {
  std::string text =
      "\n--- child process " + std::to_string(process_id) + ": " + ProcessExitState(process) + "\n";
  if (!trace_path.empty()) {
    text += "--- last lines of its engine trace:\n" + FileTail(trace_path, 15);
  }
  if (!error_path.empty()) {
    text += "--- last lines of its error stream:\n" + FileTail(error_path, 10);
  }
  if (process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
    std::wstring saved;
    const std::string stacks = ThreadStacks(process_id, &saved);
    if (stacks.empty()) {
      text += "--- its threads' stacks could not be read\n";
    } else {
      text += "--- its threads' stacks (kept in " + Utf16ToUtf8(saved) + "):\n" + stacks;
    }
  }
  return text;
}

}  // namespace velunor_test
