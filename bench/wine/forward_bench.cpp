// Forwarding to the running player under Wine: a launch of one file, from its
// start to its end (the engine and the plugins mapped at its load, as the
// player binds them), against the start-up of the minimal window program in
// the same run; beside them the life of a program that does nothing (the
// floor no launch can beat) and of one that only binds the player's
// libraries (what mapping them costs); bursts of 20 launches started
// together, each of which must become one message, soon after the last
// launch ended; and how fast the primary's user-interface thread answers
// while a burst arrives.
//
//   velunor_forward_bench.exe --player=EXE --minimal=EXE --nothing=EXE
//       --nothing_bound=EXE [--runs=N] [--bursts=N] [--table_out=FILE]
//
// The primary is the player started first, tracing to a file of this run;
// "openFiles" messages and their times are read from that trace.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine/bench_child.h"
#include "bench/wine/bench_options.h"
#include "bench/wine/bench_table.h"
#include "tests/app/opened_items_trace.h"

namespace {

constexpr double kLifeLimit = 0.7;
constexpr double kBurstDelayLimitMs = 550;
constexpr int kBurstLaunches = 20;
constexpr DWORD kShowTimeoutMs = 60000;
constexpr DWORD kExitTimeoutMs = 30000;
// Longer than a batch can wait: whatever was still to come has come.
constexpr DWORD kSettledMs = 2600;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A forwarding launch's whole life, from just before its creation to its end.
std::optional<double> TimeForwardingLaunch(const std::wstring& player, const std::wstring& file) {
  const Clock::time_point start = Clock::now();
  const BenchChild launch(player, Quoted(file));
  if (!launch.started()) {
    std::printf("  forwarding launch: cannot start (error %lu)\n", ::GetLastError());
    return std::nullopt;
  }
  const std::optional<DWORD> code = launch.WaitForExit(kExitTimeoutMs);
  if (code != 0u) {
    std::printf("  forwarding launch ended with %ld\n", code ? static_cast<long>(*code) : -1L);
    return std::nullopt;
  }
  return MillisecondsSince(start);
}

// A program's whole life, from just before its creation to its end with 0.
std::optional<double> TimeLife(const std::wstring& program, const char* what) {
  const Clock::time_point start = Clock::now();
  const BenchChild child(program, L"");
  if (!child.started()) {
    std::printf("  %s: cannot start (error %lu)\n", what, ::GetLastError());
    return std::nullopt;
  }
  const std::optional<DWORD> code = child.WaitForExit(kExitTimeoutMs);
  if (code != 0u) {
    std::printf("  %s ended with %ld\n", what, code ? static_cast<long>(*code) : -1L);
    return std::nullopt;
  }
  return MillisecondsSince(start);
}

// The performance counter's time (as CounterMicroseconds() reads it) at
// which a process ended, from the system's record of its exit.
std::optional<int64_t> ExitCounterMicroseconds(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  FILETIME now{};
  const int64_t now_us = CounterMicroseconds();
  ::GetSystemTimePreciseAsFileTime(&now);
  const auto ticks = [](const FILETIME& time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
  };
  return now_us - (ticks(now) - ticks(exited)) / 10;
}

// The minimal program from just before its creation to its shown window;
// then closed through its window.
std::optional<double> TimeMinimalStartUp(const std::wstring& minimal) {
  const Clock::time_point start = Clock::now();
  const BenchChild child(minimal, L"");
  const HWND window = child.started() ? child.WaitForShownWindow(kShowTimeoutMs) : nullptr;
  const double elapsed = MillisecondsSince(start);
  if (window == nullptr) {
    if (!child.started()) {
      std::printf("  minimal program: cannot start (error %lu)\n", ::GetLastError());
    } else if (const std::optional<DWORD> code = child.WaitForExit(0)) {
      std::printf("  minimal program: ended with code %lu before showing a window\n", *code);
    } else {
      std::printf("  minimal program: no shown window within %lu ms\n", kShowTimeoutMs);
    }
    return std::nullopt;
  }
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  child.WaitForExit(kExitTimeoutMs);
  return elapsed;
}

struct Burst {
  std::size_t messages = 0;
  std::size_t items = 0;
  // From the end of the burst's last launch to its first message; negative
  // when the message went out before that launch had ended.
  std::optional<double> delay_ms;
  double slowest_answer_ms = 0;
};

// Twenty launches started together (released from a gate). The last one's
// end is after it handed its items over.
std::optional<Burst> RunBurst(const std::wstring& player, const MediaFolder& media,
                              const std::wstring& trace, HWND primary) {
  const std::size_t before = OpenMessages(trace).size();
  std::vector<std::unique_ptr<BenchChild>> launches(kBurstLaunches);
  {
    const HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gate == nullptr) return std::nullopt;
    std::vector<std::thread> starters;
    for (int index = 0; index < kBurstLaunches; ++index) {
      starters.emplace_back([&, index] {
        ::WaitForSingleObject(gate, INFINITE);
        const int number = kBurstLaunches - index;
        launches[index] = std::make_unique<BenchChild>(
            player, Quoted(media / (L"ep " + std::to_wstring(number) + L".mkv")));
      });
    }
    ::SetEvent(gate);
    for (std::thread& starter : starters) starter.join();
    ::CloseHandle(gate);
  }
  for (const auto& launch : launches) {
    if (!launch->started()) {
      std::printf("  a launch of the burst cannot start\n");
      return std::nullopt;
    }
  }
  Burst burst;
  std::vector<HANDLE> running;
  for (const auto& launch : launches) running.push_back(launch->process());
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kExitTimeoutMs);
  while (!running.empty() && Clock::now() < end) {
    const DWORD ended =
        ::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, 5);
    if (ended < WAIT_OBJECT_0 + running.size()) {
      running.erase(running.begin() + (ended - WAIT_OBJECT_0));
      continue;
    }
    // Meanwhile the user-interface thread is asked a question it answers
    // at once, unless something holds it.
    const Clock::time_point asked = Clock::now();
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(primary, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    burst.slowest_answer_ms = std::max(burst.slowest_answer_ms, MillisecondsSince(asked));
  }
  std::optional<int64_t> last_ended_us;
  for (const auto& launch : launches) {
    if (launch->WaitForExit(0) != 0u) {
      std::printf("  a launch of the burst did not forward\n");
      return std::nullopt;
    }
    const std::optional<int64_t> ended_us = ExitCounterMicroseconds(launch->process());
    if (ended_us && (!last_ended_us || *ended_us > *last_ended_us)) last_ended_us = ended_us;
  }
  std::vector<OpenMessage> messages = WaitForOpenMessages(trace, before + 1, kExitTimeoutMs);
  ::Sleep(kSettledMs);
  messages = OpenMessages(trace);
  if (messages.size() <= before) return std::nullopt;
  burst.messages = messages.size() - before;
  burst.items = messages[before].items.size();
  if (last_ended_us) {
    burst.delay_ms = static_cast<double>(messages[before].time_us - *last_ended_us) / 1000.0;
  }
  std::printf(
      "  burst: %zu message(s), %zu items in the first, %s after the last launch "
      "ended; slowest answer of the user-interface thread %.1f ms\n",
      burst.messages, burst.items,
      burst.delay_ms ? FormatFigure("%.1f ms", *burst.delay_ms).c_str() : "(end unknown)",
      burst.slowest_answer_ms);
  return burst;
}

struct Options {
  std::wstring player, minimal, nothing, nothing_bound;
  int bursts = 5;
  CommonOptions common;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  options.common.runs = 15;
  for (int index = 1; index < argc; ++index) {
    if (const wchar_t* value = OptionValue(argv[index], L"--player")) {
      options.player = value;
    } else if (const wchar_t* minimal = OptionValue(argv[index], L"--minimal")) {
      options.minimal = minimal;
    } else if (const wchar_t* nothing = OptionValue(argv[index], L"--nothing")) {
      options.nothing = nothing;
    } else if (const wchar_t* bound = OptionValue(argv[index], L"--nothing_bound")) {
      options.nothing_bound = bound;
    } else if (const wchar_t* bursts = OptionValue(argv[index], L"--bursts")) {
      options.bursts = static_cast<int>(std::wcstol(bursts, nullptr, 10));
    } else if (!TakeCommonOption(argv[index], options.common)) {
      return false;
    }
  }
  return !options.player.empty() && !options.minimal.empty() && !options.nothing.empty() &&
         !options.nothing_bound.empty() && options.common.runs > 0 && options.bursts > 0;
}

std::wstring TraceFile() {
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"velunor-forward-bench-" +
         std::to_wstring(::GetCurrentProcessId()) + L".trace";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: velunor_forward_bench --player=EXE --minimal=EXE --nothing=EXE "
                 "--nothing_bound=EXE [--runs=N] [--bursts=N] [--table_out=FILE]\n");
    return 2;
  }
  std::vector<std::wstring> names;
  for (int number = 1; number <= kBurstLaunches; ++number) {
    names.push_back(L"ep " + std::to_wstring(number) + L".mkv");
  }
  for (int run = 0; run <= options.common.runs; ++run) {
    names.push_back(L"single " + std::to_wstring(run) + L".mkv");
  }
  const MediaFolder media(L"velunor forward bench", names);
  const std::wstring trace = TraceFile();
  ::DeleteFileW(trace.c_str());
  ::SetEnvironmentVariableW(L"VELUNOR_ENGINE_TRACE", trace.c_str());

  std::vector<TableRow> rows;
  const BenchChild primary(options.player, L"");
  const HWND window = primary.started() ? primary.WaitForShownWindow(kShowTimeoutMs) : nullptr;
  bool ok = window != nullptr;
  if (!ok) std::printf("the primary did not show its window\n");

  std::vector<double> lives, start_ups, floors, bound_lives;
  if (ok) {
    // The first of each pays for loading Wine's own libraries from disk.
    ok = TimeForwardingLaunch(options.player, media / L"single 0.mkv") &&
         TimeMinimalStartUp(options.minimal) && TimeLife(options.nothing, "empty program") &&
         TimeLife(options.nothing_bound, "empty program with the player's libraries");
  }
  for (int run = 1; ok && run <= options.common.runs; ++run) {
    ::Sleep(50);
    const std::optional<double> life =
        TimeForwardingLaunch(options.player, media / (L"single " + std::to_wstring(run) + L".mkv"));
    ::Sleep(50);
    const std::optional<double> start_up = TimeMinimalStartUp(options.minimal);
    ::Sleep(50);
    const std::optional<double> floor = TimeLife(options.nothing, "empty program");
    ::Sleep(50);
    const std::optional<double> bound =
        TimeLife(options.nothing_bound, "empty program with the player's libraries");
    ok = life && start_up && floor && bound;
    if (ok) {
      std::printf(
          "  forwarding launch %7.1f ms   minimal start-up %7.1f ms   empty program %7.1f ms   "
          "empty with libraries %7.1f ms\n",
          *life, *start_up, *floor, *bound);
      lives.push_back(*life);
      start_ups.push_back(*start_up);
      floors.push_back(*floor);
      bound_lives.push_back(*bound);
    }
  }
  ::Sleep(kSettledMs);

  std::vector<Burst> bursts;
  for (int index = 0; ok && index < options.bursts; ++index) {
    const std::optional<Burst> burst = RunBurst(options.player, media, trace, window);
    ok = burst.has_value();
    if (ok) bursts.push_back(*burst);
  }
  if (window != nullptr) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    primary.WaitForExit(kExitTimeoutMs);
  }
  ::DeleteFileW(trace.c_str());

  if (!ok) {
    rows.push_back({"forwarding: launches to the running player", "failed", "-", "NOT MET"});
    WriteTableRows(rows, options.common.table_path);
    return 1;
  }
  const std::string runs = std::to_string(lives.size());
  const double life = Median(lives);
  const double start_up = Median(start_ups);
  const double ratio = life / start_up;
  rows.push_back({"forwarding: a launch's whole life, start to exit, median of " + runs,
                  FormatFigure("%.0f ms", life), "-", ""});
  rows.push_back({"forwarding: minimal program's start-up in the same run, median of " + runs,
                  FormatFigure("%.0f ms", start_up), "-", ""});
  rows.push_back({"forwarding: launch's life over minimal start-up", FormatFigure("%.2fx", ratio),
                  FormatFigure("< %.1fx", kLifeLimit), ratio < kLifeLimit ? "met" : "NOT MET"});
  const double floor = Median(floors);
  const double bound = Median(bound_lives);
  rows.push_back(
      {"forwarding: a program that does nothing, start to exit (the floor), median of " + runs,
       FormatFigure("%.0f ms", floor), "-", ""});
  rows.push_back({"forwarding: the floor over minimal start-up",
                  FormatFigure("%.2fx", floor / start_up), "-", ""});
  rows.push_back(
      {"forwarding: a program that only binds the player's libraries, start to exit, "
       "median of " +
           runs,
       FormatFigure("%.0f ms", bound), "-", ""});

  std::string counts;
  bool one_each = true;
  std::optional<double> worst_delay;
  bool delay_missing = false;
  double slowest_answer = 0;
  for (const Burst& burst : bursts) {
    if (!counts.empty()) counts += ' ';
    counts += std::to_string(burst.messages);
    one_each = one_each && burst.messages == 1 && burst.items == kBurstLaunches;
    if (!burst.delay_ms) {
      delay_missing = true;
    } else if (!worst_delay || *burst.delay_ms > *worst_delay) {
      worst_delay = burst.delay_ms;
    }
    slowest_answer = std::max(slowest_answer, burst.slowest_answer_ms);
  }
  const std::string count = std::to_string(bursts.size());
  rows.push_back({"forwarding: 20 launches at once, messages in each of " + count + " bursts",
                  counts, "1 each, 20 items", one_each ? "met" : "NOT MET"});
  // A negative delay (the message went out before the last launch had ended)
  // is shown as it is; a burst whose last end is unknown leaves it missing.
  const bool delay_known = worst_delay && !delay_missing;
  rows.push_back({"forwarding: message after the last launch of a burst ended, worst of " + count,
                  delay_known ? FormatFigure("%.0f ms", *worst_delay) : std::string("missing"),
                  FormatFigure("<= %.0f ms", kBurstDelayLimitMs),
                  delay_known && *worst_delay <= kBurstDelayLimitMs ? "met" : "NOT MET"});
  rows.push_back({"forwarding: primary's user-interface thread, slowest answer during the bursts",
                  FormatFigure("%.1f ms", slowest_answer), "-", ""});
  return WriteTableRows(rows, options.common.table_path) ? 0 : 1;
}
