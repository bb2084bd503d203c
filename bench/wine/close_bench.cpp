// Measures the player's close, from WM_CLOSE to the end of its process: with
// nothing running, with a virtual-file drop from this process whose source
// never answers (held in GetData of the file's contents), of a source in
// asynchronous mode or not, and with a drop whose source never answers the
// first read of its file list. The close waits at most 2 s for the workers
// that read drops; the exit code must stay 0.
//
//   velunor_close_bench.exe [--runs=3] [--table_out=FILE]
//
// The player is the build's bundle (<tree>\bundle, beside bin\).
#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine/bench_options.h"
#include "bench/wine/bench_table.h"
#include "tests/app/player_process.h"
#include "tests/app/player_view_drag.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/message_pump.h"
#include "tests/support/test_data_object.h"
#include "win32/unique_handle.h"

namespace {

// The close's wait for the workers, and what a close takes besides.
constexpr double kCloseLimitMs = 2000.0 + 500.0;
constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 20000;

using Clock = std::chrono::steady_clock;

struct Close {
  // Nothing when the player did not end in time.
  std::optional<DWORD> exit_code;
  double ms = 0;
};

// Posts WM_CLOSE to the player's window and waits for its end.
Close CloseAndTime(const PlayerProcess& player) {
  const Clock::time_point start = Clock::now();
  ::PostMessageW(player.FindPlayerWindow(), WM_CLOSE, 0, 0);
  Close close;
  close.exit_code = player.WaitForExit(kExitTimeoutMs);
  close.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return close;
}

std::optional<Close> QuietClose() {
  PlayerProcess player(PlayerLaunch{});
  if (player.WaitForShownWindow(kShowTimeoutMs) == nullptr) return std::nullopt;
  return CloseAndTime(player);
}

enum class Held { kContents, kAsynchronousContents, kFileList };

// A drop whose source holds the player's first request for contents (or for
// the file list) until the player has ended; the close follows once the
// request is held.
std::optional<Close> StalledClose(Held where) {
  const UniqueKernelHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const UniqueKernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ComPtr<TestDataObject> data = TestDataObject::Create();
  if (where == Held::kFileList) {
    data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\Media\\stuck.mp4"}));
  } else {
    data->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
                FileGroupDescriptorBytes({Described(u"stuck.mp4", 1 << 20)}));
    data->ServeContents(0, std::string(1 << 20, 's'), TestDataObject::Medium::kStream);
    data->OfferAsyncCapability(where == Held::kAsynchronousContents);
  }
  data->RunDuring(where == Held::kFileList ? TestDataObject::Call::kGetData
                                           : TestDataObject::Call::kFileContents,
                  [&] {
                    ::SetEvent(held.get());
                    ::WaitForSingleObject(release.get(), 60000);
                  });

  PlayerProcess player(PlayerLaunch{});
  if (player.WaitForShownWindow(kShowTimeoutMs) == nullptr) return std::nullopt;
  std::optional<Close> close;
  std::atomic<bool> done{false};
  // This thread answers the player and is the one held; another closes.
  std::thread closer([&] {
    if (::WaitForSingleObject(held.get(), kShowTimeoutMs) == WAIT_OBJECT_0) {
      close = CloseAndTime(player);
    }
    ::SetEvent(release.get());
    done = true;
  });
  DragOntoPlayerView(player, data.get());
  velunor_test::PumpMessagesUntil([&] { return done.load(); }, 90000);
  closer.join();
  return close;
}

// The median and the longest of the closes that ended, and how many ended
// with code 0.
struct Summary {
  double median_ms = 0;
  double longest_ms = 0;
  int clean = 0;
  int runs = 0;
};

Summary Summarize(const std::vector<std::optional<Close>>& closes) {
  Summary summary;
  std::vector<double> ms;
  for (const std::optional<Close>& close : closes) {
    ++summary.runs;
    if (!close || !close->exit_code) continue;
    if (*close->exit_code == 0) ++summary.clean;
    ms.push_back(close->ms);
  }
  if (!ms.empty()) {
    summary.median_ms = Median(ms);
    summary.longest_ms = *std::max_element(ms.begin(), ms.end());
  }
  return summary;
}

std::string Describe(const Summary& summary) {
  return FormatFigure("%.0f ms", summary.median_ms) +
         FormatFigure(" (longest %.0f ms", summary.longest_ms) + ", exit code 0 in " +
         std::to_string(summary.clean) + " of " + std::to_string(summary.runs) + ")";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CommonOptions options{3, {}};
  for (int index = 1; index < argc; ++index) {
    if (!TakeCommonOption(argv[index], options)) {
      std::fprintf(stderr, "usage: velunor_close_bench [--runs=N] [--table_out=FILE]\n");
      return 2;
    }
  }
  if (options.runs <= 0 || FAILED(::OleInitialize(nullptr))) return 2;

  std::vector<std::optional<Close>> quiet, asynchronous, waiting, file_list;
  for (int run = 0; run < options.runs; ++run) {
    quiet.push_back(QuietClose());
    asynchronous.push_back(StalledClose(Held::kAsynchronousContents));
    waiting.push_back(StalledClose(Held::kContents));
    file_list.push_back(StalledClose(Held::kFileList));
  }
  ::OleUninitialize();

  const std::string runs = std::to_string(options.runs);
  std::vector<TableRow> rows = {{"player close (WM_CLOSE to exit), no drop, median of " + runs,
                                 Describe(Summarize(quiet)), "-", ""}};
  for (const auto& [mode, closes] : {std::pair{"asynchronous source, in its copy", &asynchronous},
                                     std::pair{"source not asynchronous, in its copy", &waiting},
                                     std::pair{"in the first read of its file list", &file_list}}) {
    const Summary summary = Summarize(*closes);
    const bool met = summary.clean == summary.runs && summary.longest_ms <= kCloseLimitMs;
    rows.push_back(
        {std::string("player close, source never answers, ") + mode + ", median of " + runs,
         Describe(summary), FormatFigure("<= %.0f ms, exit code 0", kCloseLimitMs),
         met ? "met" : "NOT MET"});
  }
  return WriteTableRows(rows, options.table_path) ? 0 : 1;
}
