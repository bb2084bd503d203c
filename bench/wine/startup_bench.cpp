// Measures the time from starting a program to its first visible top-level
// window, for the player and for a minimal program with the same libraries,
// in rounds that start each in turn, and closes each with WM_CLOSE once it is
// shown.
//
//   velunor_startup_bench.exe --host=EXE --minimal=EXE [--host_dir=DIR]
//       [--minimal_dir=DIR] [--runs=N] [--table_out=FILE]
//
// Each program runs in its folder (or the one given), so the player finds
// its "data" bundle there.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "bench/wine/bench_child.h"
#include "bench/wine/bench_table.h"
#include "win32/utf8_conversion.h"

namespace {

constexpr double kHostOverheadLimit = 1.20;
constexpr DWORD kShowTimeoutMs = 60000;
constexpr DWORD kCloseTimeoutMs = 15000;
// A program's end is signalled before Wine has finished tearing it down;
// the next start waits this long so that it does not pay for that.
constexpr DWORD kSettleMs = 50;

using Clock = std::chrono::steady_clock;

std::string WindowTitle(HWND window) {
  wchar_t title[256] = {};
  const int length = ::GetWindowTextW(window, title, 256);
  return Utf16ToUtf8(std::wstring_view(title, length > 0 ? static_cast<std::size_t>(length) : 0));
}

// Milliseconds from just before CreateProcessW until a visible top-level
// window of the new process exists (polled every millisecond: Wine does not
// report another process's windows to an out-of-context event hook). The
// program is then closed through its window and waited for. Empty on failure.
std::optional<double> TimeToShownWindow(const std::wstring& program, const std::wstring& folder,
                                        const char* name) {
  ::Sleep(kSettleMs);
  const Clock::time_point start = Clock::now();
  const BenchChild child(program, L"", folder);
  if (!child.started()) {
    std::printf("  %s: cannot start (error %lu)\n", name, ::GetLastError());
    return std::nullopt;
  }
  const HWND shown = child.WaitForShownWindow(kShowTimeoutMs);
  if (shown == nullptr && child.Ended()) {
    DWORD exit_code = 0;
    ::GetExitCodeProcess(child.process(), &exit_code);
    std::printf("  %s: ended with code %lu before showing a window\n", name, exit_code);
    return std::nullopt;
  }
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (shown == nullptr) {
    std::printf("  %s: no visible window within %lu ms\n", name, kShowTimeoutMs);
    return std::nullopt;
  }
  const std::string title = WindowTitle(shown);
  ::PostMessageW(shown, WM_CLOSE, 0, 0);
  // One that does not close is ended with code 1 when the child goes.
  const std::optional<DWORD> exit_code = child.WaitForExit(kCloseTimeoutMs);
  std::printf("  %-8s %7.1f ms  window \"%s\"  %s, exit code %lu\n", name, elapsed, title.c_str(),
              exit_code ? "closed" : "TERMINATED", exit_code.value_or(1));
  return elapsed;
}

struct Options {
  std::wstring host, host_folder, minimal, minimal_folder, table_path;
  int runs = 15;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int index = 1; index < argc; ++index) {
    const std::wstring argument = argv[index];
    const std::size_t equals = argument.find(L'=');
    if (equals == std::wstring::npos) return false;
    const std::wstring name = argument.substr(0, equals);
    const std::wstring value = argument.substr(equals + 1);
    if (name == L"--host") {
      options.host = value;
    } else if (name == L"--host_dir") {
      options.host_folder = value;
    } else if (name == L"--minimal") {
      options.minimal = value;
    } else if (name == L"--minimal_dir") {
      options.minimal_folder = value;
    } else if (name == L"--runs") {
      options.runs = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    } else if (name == L"--table_out") {
      options.table_path = value;
    } else {
      return false;
    }
  }
  if (options.host_folder.empty()) options.host_folder = FolderOf(options.host);
  if (options.minimal_folder.empty()) options.minimal_folder = FolderOf(options.minimal);
  return !options.host.empty() && !options.minimal.empty() && options.runs > 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: velunor_startup_bench --host=EXE --minimal=EXE [--host_dir=DIR] "
                 "[--minimal_dir=DIR] [--runs=N] [--table_out=FILE]\n");
    return 2;
  }
  // The minimal program is timed twice per round, as two series: how far
  // its two medians differ is the noise of this run, the yardstick for the
  // player's ratio.
  struct Series {
    const std::wstring& program;
    const std::wstring& folder;
    const char* name;
    std::vector<double> times;
  };
  Series series[] = {{options.host, options.host_folder, "player", {}},
                     {options.minimal, options.minimal_folder, "minimal", {}},
                     {options.minimal, options.minimal_folder, "minimal'", {}}};
  const auto start = [](Series& one) {
    return TimeToShownWindow(one.program, one.folder, one.name);
  };

  // One untimed start of each first: the first start after a pause also
  // pays for loading Wine's own libraries from disk. A start that fails here
  // is tried once more before the run is given up.
  std::printf("warm-up\n");
  bool ok = (start(series[0]) || start(series[0])) && (start(series[1]) || start(series[1]));
  std::printf("rounds\n");
  for (int round = 0; ok && round < options.runs; ++round) {
    // Rotating the order keeps any effect of going first or last off one series.
    for (int slot = 0; ok && slot < 3; ++slot) {
      Series& one = series[(round + slot) % 3];
      const std::optional<double> time = start(one);
      ok = time.has_value();
      if (ok) one.times.push_back(*time);
    }
  }
  std::printf("\n");

  const std::string runs = std::to_string(options.runs);
  std::vector<TableRow> rows;
  if (!ok) {
    rows.push_back({"start-up: to a shown window", "failed", "-", "NOT MET"});
  } else {
    const double host_median = Median(series[0].times);
    const double minimal_median = Median(series[1].times);
    const double ratio = host_median / minimal_median;
    const double control = minimal_median / Median(series[2].times);
    const auto fastest = [](const Series& one) {
      return *std::min_element(one.times.begin(), one.times.end());
    };
    rows.push_back({"start-up: velunor_player.exe to a shown window, median of " + runs,
                    FormatFigure("%.0f ms", host_median), "-", ""});
    rows.push_back({"start-up: minimal program, same libraries, median of " + runs,
                    FormatFigure("%.0f ms", minimal_median), "-", ""});
    rows.push_back({"start-up: player median over minimal median", FormatFigure("%.3fx", ratio),
                    FormatFigure("<= %.2fx", kHostOverheadLimit),
                    ratio <= kHostOverheadLimit ? "met" : "NOT MET"});
    rows.push_back({"start-up: noise, minimal median over its second series",
                    FormatFigure("%.3fx", control), "-", ""});
    // The fastest runs are the least disturbed by other work on the machine.
    rows.push_back({"start-up: fastest run, player / minimal",
                    FormatFigure("%.0f", fastest(series[0])) + " / " +
                        FormatFigure("%.0f ms", fastest(series[1])) + " = " +
                        FormatFigure("%.2fx", fastest(series[0]) / fastest(series[1])),
                    "-", ""});
  }
  return WriteTableRows(rows, options.table_path) && ok ? 0 : 1;
}
