// Link extraction speed on the generated corpus, against a memchr baseline
// over the same bytes in the same run, plus one cold extraction of the
// "http://" run in a fresh process for its time and peak memory.
//
// Flags of its own (the rest go to Google Benchmark):
//   --corpus_dir=DIR   where the corpus files are (default: the build tree's)
//   --table_out=FILE   also append the summary rows to FILE as
//                      "figure<TAB>measured<TAB>target<TAB>verdict" lines
//   --measure_run=FILE one cold extraction of FILE; prints seconds, peak bytes, items
//   --measure_small_items=BYTES  one cold scan of BYTES of " magnet:" (an item
//                      every 8 bytes); prints the input's size, the peak the
//                      text and the scan added to the process, and the items
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "drop/link_rules.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The process's peak resident memory so far, in bytes.
std::size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::size_t CountColons(const std::string& text) {
  std::size_t count = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    const void* hit = std::memchr(at, ':', static_cast<std::size_t>(end - at));
    if (hit == nullptr) break;
    ++count;
    at = static_cast<const char*>(hit) + 1;
  }
  return count;
}

// The extraction of a text into a fresh list: scan, cut, clean, append.
// Freeing the list is not part of it and happens with the timer paused.
void BenchExtract(benchmark::State& state, const std::string* text) {
  std::size_t items = 0;
  for (auto _ : state) {
    auto list = std::make_unique<DroppedItems>();
    AppendTextOrLinks(*text, *list);
    benchmark::DoNotOptimize(list->data());
    state.PauseTiming();
    items = list->size();
    list.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  state.counters["items"] = static_cast<double>(items);
}

// The same with the list freed inside the timing, as a whole drop pays it.
void BenchExtractAndFree(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    DroppedItems list;
    AppendTextOrLinks(*text, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

void BenchMemchr(benchmark::State& state, const std::string* text) {
  std::size_t colons = 0;
  for (auto _ : state) {
    colons = CountColons(*text);
    benchmark::DoNotOptimize(colons);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
  state.counters["colons"] = static_cast<double>(colons);
}

// Keeps every run's figures for the summary and prints as usual.
class Collector : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double bytes_per_second = 0;
    double items = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      Figures& f = figures_[run.run_name.str()];
      auto bps = run.counters.find("bytes_per_second");
      if (bps != run.counters.end()) f.bytes_per_second = bps->second;
      auto items = run.counters.find("items");
      if (items != run.counters.end()) f.items = items->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const Figures& Get(const std::string& name) { return figures_[name]; }

 private:
  std::map<std::string, Figures> figures_;
};

struct Row {
  std::string figure, measured, target, verdict;
};

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

int MeasureRun(const std::string& path) {
  const std::string text = ReadFile(path);
  const auto start = std::chrono::steady_clock::now();
  DroppedItems items;
  AppendTextOrLinks(text, items);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %zu %zu\n", seconds, PeakResidentBytes(), items.size());
  return 0;
}

int MeasureSmallItems(std::size_t size) {
  const std::size_t before = PeakResidentBytes();
  std::string text;
  text.reserve(size);
  while (text.size() + 8 <= size) text += " magnet:";
  DroppedItems items;
  AppendOwnedTextOrLinks(std::move(text), items);
  std::printf("%zu %zu %zu\n", size, PeakResidentBytes() - before, items.size());
  return 0;
}

// Runs this program again with one flag and reads what it prints.
template <typename... Values>
bool RunSelf(const char* argv0, const std::string& flag, const char* format, Values*... values) {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, argv0);
  const std::string command = std::string("'") + self + "' '" + flag + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  const bool read = std::fscanf(pipe, format, values...) == static_cast<int>(sizeof...(values));
  pclose(pipe);
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_dir = VELUNOR_CORPUS_DIR;
  std::string table_out;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--corpus_dir=", 0) == 0) {
      corpus_dir = arg.substr(13);
    } else if (arg.rfind("--table_out=", 0) == 0) {
      table_out = arg.substr(12);
    } else if (arg.rfind("--measure_run=", 0) == 0) {
      return MeasureRun(arg.substr(14));
    } else if (arg.rfind("--measure_small_items=", 0) == 0) {
      return MeasureSmallItems(std::stoull(arg.substr(22)));
    } else {
      rest.push_back(argv[i]);
    }
  }

  std::map<CorpusKind, std::string> texts;
  for (CorpusKind kind : kCorpusKinds) {
    const std::string name(CorpusName(kind));
    texts[kind] = ReadFile(corpus_dir + "/" + name + ".txt");
    benchmark::RegisterBenchmark(("extract/" + name).c_str(), BenchExtract, &texts[kind]);
    benchmark::RegisterBenchmark(("extract+free/" + name).c_str(), BenchExtractAndFree,
                                 &texts[kind]);
    benchmark::RegisterBenchmark(("memchr/" + name).c_str(), BenchMemchr, &texts[kind]);
  }

  int bench_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&bench_argc, rest.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, rest.data())) return 2;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  // A cold extraction of the run in a process of its own: time and peak.
  double run_seconds = -1;
  std::size_t run_peak = 0, run_items = 0;
  if (!RunSelf(argv[0], "--measure_run=" + corpus_dir + "/http-run.txt", "%lf %zu %zu",
               &run_seconds, &run_peak, &run_items)) {
    run_seconds = -1;
  }

  // Texts of many small items, each scanned cold in a process of its own.
  struct SmallItems {
    std::size_t size = 0, peak = 0, items = 0;
  };
  std::vector<SmallItems> small_items;
  for (const std::size_t size : {std::size_t{9'600'000}, std::size_t{77'000'000}}) {
    SmallItems run;
    if (RunSelf(argv[0], "--measure_small_items=" + std::to_string(size), "%zu %zu %zu", &run.size,
                &run.peak, &run.items)) {
      small_items.push_back(run);
    }
  }

  std::vector<Row> rows;
  const std::map<CorpusKind, double> ratio_targets = {
      {CorpusKind::kProse, 0.8}, {CorpusKind::kHtml, 0.25}, {CorpusKind::kUriList, 0.2}};
  for (CorpusKind kind : kCorpusKinds) {
    const std::string name(CorpusName(kind));
    const auto& extract = collector.Get("extract/" + name);
    const auto& base = collector.Get("memchr/" + name);
    if (extract.bytes_per_second <= 0 || base.bytes_per_second <= 0) continue;  // filtered out
    const double ratio = extract.bytes_per_second / base.bytes_per_second;
    const double mib = static_cast<double>(texts[kind].size()) / (1 << 20);
    rows.push_back(
        {"link " + name + " (" + Format("%.0f", mib) + " MiB): extraction MB/s, list freed untimed",
         Format("%.0f", extract.bytes_per_second / 1e6), "-", ""});
    rows.push_back({"link " + name + ": memchr(':') baseline MB/s",
                    Format("%.0f", base.bytes_per_second / 1e6), "-", ""});
    rows.push_back({"link " + name + ": items found", Format("%.0f", extract.items), "-", ""});
    const auto& with_free = collector.Get("extract+free/" + name);
    if (with_free.bytes_per_second > 0) {
      rows.push_back({"link " + name + ": extraction + freeing the list MB/s",
                      Format("%.0f", with_free.bytes_per_second / 1e6), "-", ""});
    }
    auto target = ratio_targets.find(kind);
    if (target != ratio_targets.end()) {
      rows.push_back({"link " + name + ": ratio to baseline", Format("%.2fx", ratio),
                      Format(">= %.2fx", target->second),
                      ratio >= target->second ? "met" : "NOT MET"});
    } else {
      rows.push_back({"link " + name + ": ratio to baseline", Format("%.2fx", ratio), "-", ""});
    }
  }
  if (run_seconds >= 0) {
    const double peak_mib = static_cast<double>(run_peak) / (1 << 20);
    rows.push_back({"link http-run: cold extraction, own process", Format("%.3f s", run_seconds),
                    "< 0.5 s", run_seconds < 0.5 ? "met" : "NOT MET"});
    rows.push_back({"link http-run: peak resident memory of that process",
                    Format("%.1f MiB", peak_mib), "< 200 MiB", peak_mib < 200 ? "met" : "NOT MET"});
    rows.push_back({"link http-run: items (bounded by the 64 MiB output limit)",
                    std::to_string(run_items), "-", ""});
  } else {
    rows.push_back({"link http-run: cold extraction, own process", "failed", "< 0.5 s", "NOT MET"});
  }

  // The scan's peak is its input plus at most the output bound's worth of
  // items: 4 x input + 64 MiB bounds it, and for a large text 4 x input alone.
  for (const SmallItems& run : small_items) {
    const double input_mb = static_cast<double>(run.size) / 1e6;
    const double peak_mib = static_cast<double>(run.peak) / (1 << 20);
    const double ratio = static_cast<double>(run.peak) / static_cast<double>(run.size);
    const double bound = 4.0 * static_cast<double>(run.size) + static_cast<double>(64 << 20);
    rows.push_back({"link \" magnet:\" x " + Format("%.1f MB", input_mb) + ": items cut",
                    std::to_string(run.items), "-", ""});
    rows.push_back({"link \" magnet:\" x " + Format("%.1f MB", input_mb) +
                        ": scan peak (text + items) / input",
                    Format("%.1f MiB", peak_mib) + Format(" = %.2fx", ratio), "<= 4x + 64 MiB",
                    static_cast<double>(run.peak) <= bound ? "met" : "NOT MET"});
    if (run.size >= std::size_t{64} << 20) {
      rows.push_back(
          {"link \" magnet:\" x " + Format("%.1f MB", input_mb) + ": scan peak / input, large text",
           Format("%.2fx", ratio), "<= 4x", ratio <= 4.0 ? "met" : "NOT MET"});
    }
  }
  if (small_items.size() != 2) {
    rows.push_back({"link \" magnet:\" texts: scan peak", "failed", "<= 4x + 64 MiB", "NOT MET"});
  }

  std::printf("\n%-66s %14s %12s  %s\n", "figure", "measured", "target", "verdict");
  for (const Row& row : rows) {
    std::printf("%-66s %14s %12s  %s\n", row.figure.c_str(), row.measured.c_str(),
                row.target.c_str(), row.verdict.c_str());
  }
  if (!table_out.empty()) {
    std::ofstream out(table_out, std::ios::app);
    for (const Row& row : rows) {
      out << row.figure << '\t' << row.measured << '\t' << row.target << '\t' << row.verdict
          << '\n';
    }
  }
  return 0;
}
