/*
 * Runs the player as a child process, observes it from outside and cleans up after it. The
 * PlayerProcess constructor makes three temporary files, builds the environment and command line,
 * and hands them to Start, which creates the process suspended, puts it in a shared job and then
 * usually lets it run. Waiting relies on the process handle and on polling for the window, while
 * the player's doings are read back from its trace and error files. The destructor must end the
 * process before it joins the debugger thread, reads the trace and removes the files. The free
 * functions at the end build whole test scenarios from these pieces.
 */
#include "tests/app/player_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <future>
#include <map>

#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/made_files.h"
#include "tests/support/process_evidence.h"
#include "win32/utf8_conversion.h"

namespace {

// Cuts at the last separator of either kind: "C:\out\bin\t.exe" gives "C:\out\bin". A path without
// a separator gives an empty string.
std::wstring Directory(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// A file made new in the temporary folder, under a name not taken (an
// earlier program with the same process id may have left its files, or
// anyone may have put something there): its path, and `made` set.
std::wstring NewTempFile(const wchar_t* stem, std::optional<velunor_test::MadeIdentity>& made) {
  // Shared by all calls in this process, so two files never ask for the same number, even from
  // different threads.
  static std::atomic<unsigned> counter = 0;
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, folder);
  std::wstring path;
  // A name that cannot be made costs one attempt, and the next one uses a higher number.
  for (int attempt = 0; attempt < 100 && !made; ++attempt) {
    path = std::wstring(folder) + stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L".txt";
    made = velunor_test::MakeNewFile(path);
  }
  // The path is still returned after this failure. With `made` empty, InheritableFile refuses to
  // open it and the destructor leaves it alone.
  if (!made) ADD_FAILURE() << "no new file could be made for " << Utf16ToUtf8(stem);
  return path;
}

// Windows compares environment names without regard to case, so the names are brought to one case
// before they serve as map keys.
std::wstring Upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return text;
}

// This process's environment without any test switch of the stand-in engine,
// plus the launch's own variables.
std::vector<wchar_t> EnvironmentBlock(
    const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  // The map lets a launch's variable replace an inherited one, and keeps the block sorted by name.
  std::map<std::wstring, std::wstring> variables;  // upper-cased name -> "name=value"
  wchar_t* strings = GetEnvironmentStringsW();
  // The strings lie one after another, each with its own terminator, and an empty string marks the
  // end.
  for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0';
       entry += wcslen(entry) + 1) {
    const std::wstring line(entry);
    // The search skips the first character because Windows keeps entries such as "=C:=C:\Work",
    // whose name itself begins with an equals sign. Here the sign at index 3 is found and the name
    // is "=C:".
    const std::size_t equals = line.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    const std::wstring name = Upper(line.substr(0, equals));
    // Only inherited settings are dropped here. Those the launch asks for are added afterwards and
    // stay.
    if (name.rfind(L"VELUNOR_STANDIN_", 0) == 0 || name == L"VELUNOR_ENGINE_TRACE") continue;
    variables[name] = line;
  }
  FreeEnvironmentStringsW(strings);
  // Later entries win over earlier ones with the same name. The constructor appends the trace path
  // last, so a launch cannot redirect the trace.
  for (const auto& [name, value] : extra) variables[Upper(name)] = name + L"=" + value;

  std::vector<wchar_t> block;
  for (const auto& [unused, line] : variables) {
    block.insert(block.end(), line.begin(), line.end());
    block.push_back(L'\0');
  }
  // An empty string ends the block, so "A=1" and "B=2" become A=1, null, B=2, null, null.
  block.push_back(L'\0');
  return block;
}

// The job every player of this test program runs in: closed with the
// program, it ends whatever player is left, also after a crash or a kill.
HANDLE PlayersJob() {
  // Made once, on first use, and never closed by code: the system closes it when this process
  // ends, which is what triggers the kill limit. It is not inheritable, so a player cannot keep
  // the job open.
  static const HANDLE job = [] {
    const HANDLE created = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (created != nullptr) {
      SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    return created;
  }();
  return job;
}

// The file made at `path`, for a child to inherit; none unless the name
// still holds that very file.
HANDLE InheritableFile(const std::wstring& path,
                       const std::optional<velunor_test::MadeIdentity>& made) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  // All sharing modes are granted so that ReadWholeFile can read while the player writes. The
  // reparse point flag opens a link itself instead of its target, so the identity check below sees
  // what really holds the name.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (!made || velunor_test::IdentityOf(file) != made) {
    CloseHandle(file);
    return nullptr;
  }
  return file;
}

// Must run on the thread that created the process, since Windows delivers debug events only to
// that thread. It returns once the exit event has been continued.
void RunDebugLoop() {
  DEBUG_EVENT event{};
  for (;;) {
    if (!WaitForDebugEvent(&event, INFINITE)) return;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        // The file handles in process and library events belong to the debugger and would leak if
        // left open.
        if (event.u.CreateProcessInfo.hFile != nullptr)
          CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      // Continuing with DBG_CONTINUE would mark an exception as handled. The other status passes
      // it on to the player's own handlers, so a crash stays a crash.
      case EXCEPTION_DEBUG_EVENT:
        // Only the loader's initial breakpoint is ours to swallow.
        if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
          status = DBG_EXCEPTION_NOT_HANDLED;
        break;
      default:
        break;
    }
    const bool ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    // The exit event is continued too, before the loop is left, so that the process can finish
    // ending.
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (ended) return;
  }
}

}  // namespace

std::wstring BundleDirectory() {
  // Starting from "C:\out\bin\tests.exe", the two calls to Directory give "C:\out", and the result
  // is "C:\out\bundle".
  wchar_t module[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, module, static_cast<DWORD>(std::size(module)));
  // Test programs live in <build>\bin, the bundle in <build>\bundle.
  return Directory(Directory(module)) + L"\\bundle";
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing for writing and deleting lets this read a file the player still holds open.
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  // Ends at zero bytes, the end of the file, or at a failed read. In both cases what was read so
  // far is returned.
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
    content.append(buffer, read);
  return content;
}

PlayerProcess::PlayerProcess(const PlayerLaunch& launch)
    : trace_path_(NewTempFile(L"velunor-trace", trace_made_)),
      error_path_(NewTempFile(L"velunor-stderr", error_made_)),
      output_path_(NewTempFile(L"velunor-stdout", output_made_)) {
  auto environment_variables = launch.environment;
  environment_variables.emplace_back(L"VELUNOR_ENGINE_TRACE", trace_path_);
  const std::vector<wchar_t> environment = EnvironmentBlock(environment_variables);

  const std::wstring program_directory =
      launch.program_directory.empty() ? BundleDirectory() : launch.program_directory;
  const std::wstring application = program_directory + L"\\velunor_player.exe";
  std::wstring command_line = L"\"" + application + L"\"";
  // Arguments that are set but empty still add the space, while unset ones leave only the quoted
  // path.
  if (launch.arguments) command_line += L" " + *launch.arguments;
  const std::wstring directory =
      launch.working_directory.empty() ? program_directory : launch.working_directory;

  if (!launch.under_debugger) {
    Start(launch, application, command_line, environment, directory);
    return;
  }
  // The thread that creates a debugged process must be the one that runs its debug loop.
  std::promise<void> started;
  auto started_future = started.get_future();
  // The thread captures the constructor's locals by reference. They are used only inside Start,
  // which is over when the promise is set.
  debugger_ = std::thread([&] {
    Start(launch, application, command_line, environment, directory);
    started.set_value();
    // After a failed start there is nothing to debug, so the thread ends at once.
    if (process_ != nullptr) RunDebugLoop();
  });
  // Without this wait the constructor could return while Start still uses its locals, and
  // started() could be asked before process_ is set.
  started_future.wait();
}

void PlayerProcess::Start(const PlayerLaunch& launch, const std::wstring& application,
                          const std::wstring& command_line, const std::vector<wchar_t>& environment,
                          const std::wstring& directory) {
  // These handles close when Start returns. The child keeps its own inherited copies.
  const UniqueKernelHandle error_file(InheritableFile(error_path_, error_made_));
  const UniqueKernelHandle output_file(InheritableFile(output_path_, output_made_));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output_file.get();
  startup.hStdError = error_file.get();
  if (launch.show_command) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = *launch.show_command;
  }

  // CreateProcessW may write into the command line, so it gets a private, terminated buffer.
  std::vector<wchar_t> mutable_command(command_line.begin(), command_line.end());
  mutable_command.push_back(L'\0');
  std::vector<wchar_t> mutable_environment = environment;
  // Suspended until it is in the players' job.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  // Limits debugging to the player itself, leaving out processes it may start.
  if (launch.under_debugger) flags |= DEBUG_ONLY_THIS_PROCESS;

  PROCESS_INFORMATION info{};
  QueryPerformanceCounter(&start_);
  if (!CreateProcessW(application.c_str(), mutable_command.data(), nullptr, nullptr, TRUE, flags,
                      mutable_environment.data(), directory.c_str(), &startup, &info)) {
    // process_ stays null, which makes started() false. The code is kept for Evidence.
    start_error_ = GetLastError();
    return;
  }
  // A player outside the job is reported as a failure but still runs, and the destructor still
  // ends it.
  if (PlayersJob() != nullptr && !AssignProcessToJobObject(PlayersJob(), info.hProcess)) {
    ADD_FAILURE() << "the player is not in the test program's job: " << GetLastError();
  }
  // The thread handle is kept for Resume. Otherwise the player runs from here and the handle is no
  // longer needed.
  if (launch.start_suspended) {
    suspended_thread_ = info.hThread;
  } else {
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
  }
  process_ = info.hProcess;
  process_id_ = info.dwProcessId;
  thread_id_ = info.dwThreadId;
}

void PlayerProcess::Resume() {
  if (suspended_thread_ == nullptr) return;
  // Restarts the clock, so time spent suspended does not count in MillisecondsSinceStart.
  QueryPerformanceCounter(&start_);
  ResumeThread(suspended_thread_);
  CloseHandle(suspended_thread_);
  // Clearing the handle makes a second call do nothing and keeps the destructor from closing it
  // again.
  suspended_thread_ = nullptr;
}

PlayerProcess::~PlayerProcess() {
  if (suspended_thread_ != nullptr) CloseHandle(suspended_thread_);
  if (process_ != nullptr) {
    // A wait of zero only asks whether the process still runs.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      // Termination is asynchronous. Waiting lets the player's file handles close before the trace
      // is read and the files are removed.
      WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
  }
  // The debug loop returns only after the player's exit event, so joining before the process has
  // been ended could block forever.
  if (debugger_.joinable()) debugger_.join();
  velunor_test::ReportContractViolations(
      velunor_test::ContractViolations(velunor_test::ReadEngineTrace(trace_path_)), 0,
      "the player's engine trace");
  // Only what this made, and only while the names still hold it.
  if (trace_made_) velunor_test::RemoveIfStillMade(trace_path_, *trace_made_);
  if (error_made_) velunor_test::RemoveIfStillMade(error_path_, *error_made_);
  if (output_made_) velunor_test::RemoveIfStillMade(output_path_, *output_made_);
}

HWND FindPlayerWindow(DWORD process_id) {
  struct Search {
    DWORD process_id;
    HWND found;
  } search{process_id, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
        // Returning FALSE on the first match stops the enumeration. If none matches, `found` stays
        // null.
        if ((search->process_id == 0 || owner == search->process_id) &&
            std::wstring(class_name) == L"FLUTTER_RUNNER_WIN32_WINDOW") {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForVisiblePlayerWindow(DWORD process_id, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // The window is looked for at least once, even with a timeout of 0.
  do {
    const HWND window = FindPlayerWindow(process_id);
    if (window != nullptr && IsWindowVisible(window)) return window;
    Sleep(10);
  } while (GetTickCount64() < deadline);
  return nullptr;
}

HWND PlayerProcess::FindPlayerWindow() const {
  // An id of 0 means any process to the free function, so a player that never started must not
  // pass its 0 on.
  return process_id_ == 0 ? nullptr : ::FindPlayerWindow(process_id_);
}

HWND PlayerProcess::WaitForShownWindow(DWORD timeout_ms) const {
  if (process_ == nullptr) return nullptr;
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // The 5 ms wait on the process is also the pause between polls, so a player that ends early
  // stops the loop without using up the timeout.
  do {
    const HWND window = FindPlayerWindow();
    if (window != nullptr && IsWindowVisible(window)) return window;
  } while (WaitForSingleObject(process_, 5) == WAIT_TIMEOUT && GetTickCount64() < deadline);
  return nullptr;
}

std::optional<DWORD> PlayerProcess::WaitForExit(DWORD timeout_ms) const {
  // A player that never started gives the same empty result as one still running. A timeout of 0
  // merely asks.
  if (process_ == nullptr || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return {};
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

std::string PlayerProcess::StandardError() const { return ReadWholeFile(error_path_); }

std::string PlayerProcess::Evidence() const {
  if (process_ == nullptr) {
    return "velunor_player.exe: CreateProcessW failed with error " + std::to_string(start_error_);
  }
  return "velunor_player.exe" +
         velunor_test::ProcessEvidence(process_, process_id_, trace_path_, error_path_);
}

double PlayerProcess::MillisecondsSinceStart() const {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // With a frequency of 10,000,000 ticks a second, a difference of 25,000 ticks gives 2.5 ms.
  return 1000.0 * static_cast<double>(now.QuadPart - start_.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

ClosedPlayerRun RunUntilShownAndClose(const PlayerLaunch& launch, DWORD show_timeout_ms,
                                      DWORD exit_timeout_ms) {
  ClosedPlayerRun run;
  PlayerProcess player(launch);
  const HWND window = player.WaitForShownWindow(show_timeout_ms);
  run.shown = window != nullptr;
  if (run.shown) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    run.exit_code = player.WaitForExit(exit_timeout_ms);
  }
  // Gathered while `player` still exists, because its destructor ends the process and removes the
  // files the evidence comes from.
  if (!run.shown || !run.exit_code) run.evidence = player.Evidence();
  run.standard_error = player.StandardError();
  run.engine_creations = velunor_test::RecordsNamed(
      velunor_test::ReadEngineTrace(player.trace_path()), ENGINE_FN(FlutterDesktopEngineCreate));
  return run;
}

std::vector<std::unique_ptr<PlayerProcess>> StartTogether(
    const std::vector<PlayerLaunch>& launches) {
  std::vector<std::unique_ptr<PlayerProcess>> started;
  started.reserve(launches.size());
  // Each launch is copied so that the flag can be set without touching the caller's list.
  for (PlayerLaunch launch : launches) {
    launch.start_suspended = true;
    started.push_back(std::make_unique<PlayerProcess>(launch));
  }
  // Released only after every process exists, so the slow creation work does not spread the
  // starts. Resume does nothing for one that failed to start.
  for (const auto& player : started) player->Resume();
  return started;
}

bool ForwardedOrOwnWindow(const PlayerProcess& launch,
                          const std::vector<std::string>& own_window_arguments) {
  constexpr DWORD kShowTimeoutMs = 30000;
  constexpr DWORD kExitTimeoutMs = 15000;
  // Reads the trace anew at each call, since the player may have written more in the meantime.
  const auto engine_creations = [&launch] {
    return velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(launch.trace_path()),
                                      ENGINE_FN(FlutterDesktopEngineCreate));
  };
  const ULONGLONG deadline = GetTickCount64() + kShowTimeoutMs;
  for (;;) {
    // The 20 ms wait paces the loop. The exit is checked before the window, so a launch that has
    // ended counts as handed over and must have exit code 0 and no engine.
    if (const std::optional<DWORD> code = launch.WaitForExit(20)) {
      EXPECT_EQ(*code, 0u) << launch.Evidence();
      EXPECT_TRUE(engine_creations().empty()) << launch.Evidence();
      return true;
    }
    const HWND window = launch.FindPlayerWindow();
    if (window != nullptr && IsWindowVisible(window)) {
      const std::vector<velunor_test::TraceRecord> created = engine_creations();
      std::vector<std::string> arguments;
      // An argc of 0 leaves the list empty, which matches only when the caller expects no
      // arguments.
      if (created.size() == 1 && created[0].Integer("argc") != 0) {
        // Arguments that cannot be decoded become "?", so they do not pass for an empty list in
        // the comparison below.
        arguments = velunor_test::DecodeJsonStringArray(created[0].Raw("argv"))
                        .value_or(std::vector<std::string>{"?"});
      }
      EXPECT_EQ(created.size(), 1u);
      EXPECT_EQ(arguments, own_window_arguments);
      PostMessageW(window, WM_CLOSE, 0, 0);
      EXPECT_EQ(launch.WaitForExit(kExitTimeoutMs), 0u) << launch.Evidence();
      return false;
    }
    // Checked after both outcomes, so each gets at least one look before the launch is given up.
    if (GetTickCount64() >= deadline) {
      ADD_FAILURE() << "the launch neither ended nor showed a window" << launch.Evidence();
      return false;
    }
  }
}
