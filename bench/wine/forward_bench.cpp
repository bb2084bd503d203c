// Forwarding to the running player under Wine: a launch of one file, from its
// start to its end, against the start-up of the minimal window program in the
// same run; bursts of 20 launches at once, each of which must become one
// message, soon after the last launch; and how fast the primary's
// user-interface thread answers while a burst arrives.
//
//   velunor_forward_bench.exe --player=EXE --minimal=EXE [--runs=N] [--bursts=N]
//       [--table_out=FILE]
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
#include <vector>

#include "bench/wine/bench_child.h"
#include "bench/wine/bench_options.h"
#include "bench/wine/bench_table.h"
#include "tests/app/opened_items_trace.h"

namespace {

constexpr double kLifeLimit = 0.5;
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
  double delay_ms = 0;
  double slowest_answer_ms = 0;
};

// Twenty launches at once. The last one's end is when it arrived, at the
// latest: it ends right after the primary took its items.
std::optional<Burst> RunBurst(const std::wstring& player, const MediaFolder& media,
                              const std::wstring& trace, HWND primary) {
  const std::size_t before = OpenMessages(trace).size();
  std::vector<std::unique_ptr<BenchChild>> launches;
  for (int number = kBurstLaunches; number >= 1; --number) {
    launches.push_back(std::make_unique<BenchChild>(
        player, Quoted(media / (L"ep " + std::to_wstring(number) + L".mkv"))));
  }
  Burst burst;
  std::vector<HANDLE> running;
  for (const auto& launch : launches) running.push_back(launch->process());
  int64_t last_arrived_us = 0;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kExitTimeoutMs);
  while (!running.empty() && Clock::now() < end) {
    const DWORD ended =
        ::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, 5);
    if (ended < WAIT_OBJECT_0 + running.size()) {
      last_arrived_us = CounterMicroseconds();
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
  for (const auto& launch : launches) {
    if (launch->WaitForExit(0) != 0u) {
      std::printf("  a launch of the burst did not forward\n");
      return std::nullopt;
    }
  }
  std::vector<OpenMessage> messages = WaitForOpenMessages(trace, before + 1, kExitTimeoutMs);
  ::Sleep(kSettledMs);
  messages = OpenMessages(trace);
  if (messages.size() <= before) return std::nullopt;
  burst.messages = messages.size() - before;
  burst.items = messages[before].items.size();
  burst.delay_ms = static_cast<double>(messages[before].time_us - last_arrived_us) / 1000.0;
  std::printf(
      "  burst: %zu message(s), %zu items in the first, %.1f ms after the last launch "
      "ended; slowest answer of the user-interface thread %.1f ms\n",
      burst.messages, burst.items, burst.delay_ms, burst.slowest_answer_ms);
  return burst;
}

struct Options {
  std::wstring player, minimal;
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
    } else if (const wchar_t* bursts = OptionValue(argv[index], L"--bursts")) {
      options.bursts = static_cast<int>(std::wcstol(bursts, nullptr, 10));
    } else if (!TakeCommonOption(argv[index], options.common)) {
      return false;
    }
  }
  return !options.player.empty() && !options.minimal.empty() && options.common.runs > 0 &&
         options.bursts > 0;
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
                 "usage: velunor_forward_bench --player=EXE --minimal=EXE [--runs=N] [--bursts=N] "
                 "[--table_out=FILE]\n");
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

  std::vector<double> lives, start_ups;
  if (ok) {
    // The first of each pays for loading Wine's own libraries from disk.
    ok = TimeForwardingLaunch(options.player, media / L"single 0.mkv") &&
         TimeMinimalStartUp(options.minimal);
  }
  for (int run = 1; ok && run <= options.common.runs; ++run) {
    ::Sleep(50);
    const std::optional<double> life =
        TimeForwardingLaunch(options.player, media / (L"single " + std::to_wstring(run) + L".mkv"));
    ::Sleep(50);
    const std::optional<double> start_up = TimeMinimalStartUp(options.minimal);
    ok = life && start_up;
    if (ok) {
      std::printf("  forwarding launch %7.1f ms   minimal start-up %7.1f ms\n", *life, *start_up);
      lives.push_back(*life);
      start_ups.push_back(*start_up);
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

  std::string counts;
  bool one_each = true;
  double worst_delay = 0;
  double slowest_answer = 0;
  for (const Burst& burst : bursts) {
    if (!counts.empty()) counts += ' ';
    counts += std::to_string(burst.messages);
    one_each = one_each && burst.messages == 1 && burst.items == kBurstLaunches;
    worst_delay = std::max(worst_delay, burst.delay_ms);
    slowest_answer = std::max(slowest_answer, burst.slowest_answer_ms);
  }
  const std::string count = std::to_string(bursts.size());
  rows.push_back({"forwarding: 20 launches at once, messages in each of " + count + " bursts",
                  counts, "1 each, 20 items", one_each ? "met" : "NOT MET"});
  rows.push_back({"forwarding: message after the last launch of a burst ended, worst of " + count,
                  FormatFigure("%.0f ms", worst_delay),
                  FormatFigure("<= %.0f ms", kBurstDelayLimitMs),
                  worst_delay <= kBurstDelayLimitMs ? "met" : "NOT MET"});
  rows.push_back({"forwarding: primary's user-interface thread, slowest answer during the bursts",
                  FormatFigure("%.1f ms", slowest_answer), "-", ""});
  return WriteTableRows(rows, options.common.table_path) ? 0 : 1;
}
