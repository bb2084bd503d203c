// Link extraction speed on the generated corpus, against a memchr baseline
// over the same bytes in the same run, plus one cold extraction of the
// "http://" run in a fresh process for its time and peak memory.
//
// Flags of its own (the rest go to Google Benchmark):
//   --corpus_dir=DIR   where the corpus files are (default: the build tree's)
//   --table_out=FILE   also append the summary rows to FILE as
//                      "figure<TAB>measured<TAB>target<TAB>verdict" lines
//   --measure_run=FILE one cold extraction of FILE; prints seconds, peak bytes, items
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
  const std::string run_path = corpus_dir + "/http-run.txt";
  double run_seconds = -1;
  std::size_t run_peak = 0, run_items = 0;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, argv[0]);
  const std::string command = std::string("'") + self + "' '--measure_run=" + run_path + "'";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf %zu %zu", &run_seconds, &run_peak, &run_items) != 3) {
      run_seconds = -1;
    }
    pclose(pipe);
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
