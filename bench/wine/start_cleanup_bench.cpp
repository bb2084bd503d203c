// Measures the player's start with what ended runs left for its cleanup
// against a clean start: three forged ended runs in the program's folder,
// each with a manifest at the bound the cleanup reads (16 MiB of entries
// naming files that are not there), against none. Each start is timed from
// just before CreateProcessW to the first visible window; the player is then
// closed with WM_CLOSE and its end timed too (the close stops a cleanup still
// running).
//
//   velunor_start_cleanup_bench.exe --player=EXE [--runs=N] [--table_out=FILE]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/wine/bench_child.h"
#include "bench/wine/bench_options.h"
#include "bench/wine/bench_table.h"
#include "drop/program_folder.h"
#include "drop/run_folder.h"
#include "tests/support/hostile_files.h"

namespace {

namespace fs = std::filesystem;

constexpr double kForgedOverCleanLimit = 1.20;
constexpr int kForgedRuns = 3;
constexpr DWORD kShowTimeoutMs = 120000;
constexpr DWORD kCloseTimeoutMs = 15000;
// A program's end is signalled before Wine has finished tearing it down, and
// planting or removing the forged folders takes the disk for a while: every
// start, of either kind, waits this long after both.
constexpr DWORD kSettleMs = 1500;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct StartAndClose {
  double shown_ms = 0;
  double close_ms = 0;
  DWORD exit_code = 0;
};

std::optional<StartAndClose> StartShowClose(const std::wstring& player, const char* name) {
  ::Sleep(kSettleMs);
  const Clock::time_point start = Clock::now();
  const BenchChild child(player, L"");
  if (!child.started()) {
    std::printf("  %s: cannot start (error %lu)\n", name, ::GetLastError());
    return std::nullopt;
  }
  const HWND shown = child.WaitForShownWindow(kShowTimeoutMs);
  StartAndClose timing;
  timing.shown_ms = MillisecondsSince(start);
  if (shown == nullptr) {
    std::printf("  %s: no visible window within %lu ms\n", name, kShowTimeoutMs);
    return std::nullopt;
  }
  const Clock::time_point close = Clock::now();
  ::PostMessageW(shown, WM_CLOSE, 0, 0);
  const std::optional<DWORD> exit_code = child.WaitForExit(kCloseTimeoutMs);
  timing.close_ms = MillisecondsSince(close);
  timing.exit_code = exit_code.value_or(1);
  std::printf("  %-7s shown %7.1f ms, closed %6.1f ms later, %s, exit code %lu\n", name,
              timing.shown_ms, timing.close_ms, exit_code ? "ended" : "TERMINATED",
              timing.exit_code);
  if (!exit_code || *exit_code != 0) return std::nullopt;
  return timing;
}

struct Options {
  std::wstring player;
  CommonOptions common{7, {}};
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int index = 1; index < argc; ++index) {
    if (TakeCommonOption(argv[index], options.common)) continue;
    const wchar_t* player = OptionValue(argv[index], L"--player");
    if (player == nullptr) return false;
    options.player = player;
  }
  return !options.player.empty() && options.common.runs > 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: velunor_start_cleanup_bench --player=EXE [--runs=N] [--table_out=FILE]\n");
    return 2;
  }
  const fs::path program_folder = ProgramTempFolder();
  std::error_code error;
  fs::create_directories(program_folder, error);
  std::vector<fs::path> forged;
  const auto remove_forged = [&] {
    for (const fs::path& folder : forged) fs::remove_all(folder, error);
    forged.clear();
  };

  std::vector<double> clean_shown, forged_shown, forged_close;
  std::printf("warm-up\n");
  bool ok = StartShowClose(options.player, "clean").has_value();
  std::printf("rounds\n");
  for (int round = 0; ok && round < options.common.runs; ++round) {
    // Alternating the order keeps any effect of going first off one series.
    for (int slot = 0; ok && slot < 2; ++slot) {
      const bool with_forged = (round + slot) % 2 == 1;
      if (with_forged) {
        for (int run = 0; ok && run < kForgedRuns; ++run) {
          forged.push_back(velunor_test::PlantForgedEndedRun(
              program_folder, static_cast<std::uint64_t>(kMaxManifestBytes)));
          ok = !forged.back().empty();
        }
      }
      const std::optional<StartAndClose> timing =
          ok ? StartShowClose(options.player, with_forged ? "forged" : "clean") : std::nullopt;
      ok = timing.has_value();
      if (ok && with_forged) {
        forged_shown.push_back(timing->shown_ms);
        forged_close.push_back(timing->close_ms);
      } else if (ok) {
        clean_shown.push_back(timing->shown_ms);
      }
      remove_forged();
    }
  }
  remove_forged();
  std::printf("\n");

  const std::string runs = std::to_string(options.common.runs);
  std::vector<TableRow> rows;
  if (!ok) {
    rows.push_back({"start with forged ended runs: to a shown window", "failed", "-", "NOT MET"});
  } else {
    const double clean = Median(clean_shown);
    const double with_forged = Median(forged_shown);
    const double ratio = with_forged / clean;
    rows.push_back({"start-up, clean: to a shown window, median of " + runs,
                    FormatFigure("%.0f ms", clean), "-", ""});
    rows.push_back(
        {"start-up, 3 forged ended runs of 16 MiB manifests: to a shown window, median "
         "of " +
             runs,
         FormatFigure("%.0f ms", with_forged), "-", ""});
    rows.push_back({"start-up with forged ended runs over a clean start",
                    FormatFigure("%.3fx", ratio), FormatFigure("<= %.2fx", kForgedOverCleanLimit),
                    ratio <= kForgedOverCleanLimit ? "met" : "NOT MET"});
    rows.push_back({"start-up with forged ended runs: WM_CLOSE to exit, median of " + runs,
                    FormatFigure("%.0f ms", Median(forged_close)), "-", ""});
  }
  return WriteTableRows(rows, options.common.table_path) && ok ? 0 : 1;
}
