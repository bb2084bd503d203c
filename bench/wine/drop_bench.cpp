// Times whole drops through the player's own drop target and measures the
// memory they take: an "HTML Format" page or a list of dropped files, served
// from real global memory blocks by the tests' data object.
//
//   velunor_drop_bench.exe (--html=FILE | --files=COUNT) [--runs=N] [--table_out=FILE]
//
// One kind of drop per process, so that the peak working set is that drop's.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "bench/wine/bench_options.h"
#include "bench/wine/bench_table.h"
#include "bench/wine/drop_target_host.h"
#include "bench/wine/working_set.h"
#include "drop/payload_extraction.h"
#include "drop/url_drop_target.h"
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_call.h"
#include "engine/standard_method_codec.h"
#include "tests/support/test_data_object.h"

namespace {

// Peak growth allowed per byte of payload. Only the HTML drop is judged against it; a file list
// reports its ratio without a target.
constexpr double kPayloadPeakLimit = 4.0;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Mebibytes(double bytes) { return bytes / (1 << 20); }

// Opens at the end of the file, so that tellg() gives the size before a byte is read.
bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary | std::ios::ate);
  if (!in) return false;
  // Sized once, so that reading leaves no freed copy behind to raise the peak.
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  // The open left the position at the end, where a read would return nothing.
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A read that comes up short sets the fail state, so a partly read file is reported as a
  // failure.
  return static_cast<bool>(in);
}

// Paths as a music library's: nested folders, a few non-ASCII words, about
// 70 UTF-16 units each.
std::vector<std::u16string> LibraryFileNames(std::size_t count) {
  // The words differ in UTF-8 length per character, so the names also exercise conversion beyond
  // ASCII. There are eight, which is the modulus used below.
  static constexpr const char16_t* kWords[] = {u"Größe", u"café",  u"音楽", u"Привет",
                                               u"river", u"naïve", u"노래", u"evening"};
  std::vector<std::u16string> names;
  names.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    // Writes the value right to left into a field of zeros. A value wider than the field keeps
    // only its low digits: 100 in two digits gives "00".
    const auto number = [](std::size_t value, int digits) {
      std::u16string text(static_cast<std::size_t>(digits), u'0');
      for (int at = digits - 1; at >= 0; --at, value /= 10) {
        text[static_cast<std::size_t>(at)] = static_cast<char16_t>(u'0' + value % 10);
      }
      return text;
    };
    // 25 tracks make an album and 500 an artist. Index 1262 gives artist 02, album 050, track 13
    // (1262 % 25 + 1) and the number 01262, with words 2, 2 and 6 of the table. The five-digit
    // index keeps names distinct up to 100000 files.
    names.push_back(u"C:\\Users\\Listener\\Music\\Artist " + number(index / 500, 2) + u" " +
                    kWords[index / 500 % 8] + u"\\Album " + number(index / 25, 3) + u" " +
                    kWords[index / 25 % 8] + u"\\" + number(index % 25 + 1, 2) + u" Track " +
                    number(index, 5) + u" " + kWords[index % 8] + u".flac");
  }
  return names;
}

struct Options {
  std::wstring html_path;
  std::size_t file_count = 0;
  // Nine runs unless --runs says otherwise; with an odd count the median is a time that was really
  // measured.
  CommonOptions common{9, {}};
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int index = 1; index < argc; ++index) {
    if (TakeCommonOption(argv[index], options.common)) continue;
    if (const wchar_t* path = OptionValue(argv[index], L"--html")) {
      options.html_path = path;
    } else if (const wchar_t* count = OptionValue(argv[index], L"--files")) {
      // Text that is not a number becomes 0, which the final check treats as no --files at all.
      options.file_count = static_cast<std::size_t>(std::wcstoul(count, nullptr, 10));
    } else {
      return false;
    }
  }
  // The two conditions differ only when exactly one kind of drop was chosen; both together or
  // neither is refused.
  return (options.html_path.empty() != (options.file_count == 0)) && options.common.runs > 0;
}

}  // namespace

// Whole drops run first and their memory is read before the collecting and encoding loops, whose
// allocations would otherwise count towards the peak. Returns 2 for bad arguments and 1 for a
// failed set-up, an inconsistent result or a table that could not be written.
int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: velunor_drop_bench (--html=FILE | --files=COUNT) [--runs=N] "
                 "[--table_out=FILE]\n");
    return 2;
  }
  const bool html = !options.html_path.empty();
  std::string label;
  std::string payload;
  CLIPFORMAT format;
  if (html) {
    if (!ReadWholeFile(options.html_path, payload)) {
      std::fprintf(stderr, "cannot read %ls\n", options.html_path.c_str());
      // The failure gets its own row, so the table shows it instead of lacking the figure.
      WriteTableRows({{"drop html: corpus file", "missing", "-", "NOT MET"}},
                     options.common.table_path);
      return 1;
    }
    label =
        "drop html (" + FormatFigure("%.1f", Mebibytes(payload.size())) + " MiB \"HTML Format\")";
    format = RegisteredFormat(L"HTML Format");
  } else {
    payload = DroppedFileListBytes(LibraryFileNames(options.file_count));
    label = "drop files (" + std::to_string(options.file_count) + " names, " +
            FormatFigure("%.1f", Mebibytes(payload.size())) + " MiB DROPFILES)";
    format = CF_HDROP;
  }
  // The data object keeps its own copy of the payload and hands out a fresh
  // block for every request, as a source in another process would through OLE.
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(format, payload);

  DropHost host;
  const DropMessageMeter& meter = host.meter;
  if (!host.ready()) {
    std::fprintf(stderr, "cannot install the drop target\n");
    WriteTableRows({{label + ": drop target", "failed", "-", "NOT MET"}},
                   options.common.table_path);
    return 1;
  }

  // Baseline: the payload is held and everything is set up; nothing freed
  // since has left the peak above the current working set by much.
  const WorkingSet before = ReadWorkingSet();
  std::vector<double> drop_times;
  WorkingSet after_first;
  for (int run = 0; run < options.common.runs; ++run) {
    // Drop takes the effect as an in-out argument, so each run starts from a fresh value.
    DWORD effect = DROPEFFECT_COPY;
    const Clock::time_point start = Clock::now();
    host.target.get()->Drop(data.get(), 0, POINTL{0, 0}, &effect);
    drop_times.push_back(MillisecondsSince(start));
    // The peak never falls, so comparing this reading with the last one shows whether repeated
    // drops need more memory than one.
    if (run == 0) after_first = ReadWorkingSet();
  }
  const WorkingSet after = ReadWorkingSet();

  std::vector<double> collect_times;
  std::vector<std::string> items;
  for (int run = 0; run < options.common.runs; ++run) {
    // Dropping the contents and asking for the capacity back makes each run pay for growing the
    // vector again. The last run's items stay for the encoding loop and the final check.
    items.clear();
    items.shrink_to_fit();
    const Clock::time_point start = Clock::now();
    CollectDroppedItems(data.get(), items);
    collect_times.push_back(MillisecondsSince(start));
  }

  std::vector<double> encode_times;
  std::size_t encoded_size = 0;
  for (int run = 0; run < options.common.runs; ++run) {
    // Copying the items into the list happens before the clock starts; only wrapping and encoding
    // are timed.
    flutter::EncodableList list(items.begin(), items.end());
    const Clock::time_point start = Clock::now();
    const flutter::MethodCall call(kPerformOperationMethod,
                                   std::make_unique<flutter::EncodableValue>(std::move(list)));
    encoded_size = flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call).size();
    encode_times.push_back(MillisecondsSince(start));
  }

  // Payload and the data object's copy are already in the baseline, so growth is what the drops
  // add. With a 16 MiB payload, 30 MiB before and a 78 MiB peak, growth is 48 MiB and the ratio
  // 3.00, within the limit.
  const double growth = static_cast<double>(after.peak) - static_cast<double>(before.current);
  const double payload_ratio = growth / static_cast<double>(payload.size());
  std::printf("%s\n", label.c_str());
  std::printf("  working set before: %.1f MiB (peak so far %.1f MiB)\n", Mebibytes(before.current),
              Mebibytes(before.peak));
  std::printf("  peak after the first drop: %.1f MiB, after all %d: %.1f MiB\n",
              Mebibytes(after_first.peak), options.common.runs, Mebibytes(after.peak));
  std::printf(
      "  drops reported: %d; sent list: %zu items, %zu bytes; direct: %zu items, %zu bytes\n",
      meter.drops(), meter.item_count(), meter.message_size(), items.size(), encoded_size);
  std::printf("  whole drop, ms:");
  for (double time : drop_times) std::printf(" %.1f", time);
  std::printf("\n\n");

  // The meter keeps only the last message's sizes, so the count covers the other runs. Item count
  // and message size must equal those of the direct calls, and an empty result fails, since two
  // zeros would otherwise agree.
  const bool consistent = meter.drops() == options.common.runs &&
                          meter.item_count() == items.size() &&
                          meter.message_size() == encoded_size && !items.empty();
  const std::string runs = std::to_string(options.common.runs);
  std::vector<TableRow> rows = {
      {label + ": whole drop, median of " + runs, FormatFigure("%.1f ms", Median(drop_times)), "-",
       ""},
      {label + ": CollectDroppedItems alone", FormatFigure("%.1f ms", Median(collect_times)), "-",
       ""},
      {label + ": encoding \"performOperation\" alone",
       FormatFigure("%.1f ms", Median(encode_times)), "-", ""},
      {label + ": items sent, message size",
       std::to_string(meter.item_count()) + ", " +
           FormatFigure("%.1f MiB", Mebibytes(static_cast<double>(meter.message_size()))) +
           (consistent ? "" : " (not as collected)"),
       "-", consistent ? "" : "NOT MET"},
  };
  TableRow peak{
      label + ": peak working set beyond baseline",
      FormatFigure("%.1f MiB", Mebibytes(growth)) + " = " + FormatFigure("%.2fx", payload_ratio),
      "-", ""};
  // Without this branch the row keeps "-" and an empty verdict.
  if (html) {
    peak.target = FormatFigure("<= %.0fx payload", kPayloadPeakLimit);
    peak.verdict = payload_ratio <= kPayloadPeakLimit ? "met" : "NOT MET";
  }
  rows.push_back(peak);
  // The table is written first, so an inconsistent run still leaves its rows. A missed memory
  // limit shows only in the verdict and does not change the exit code.
  return WriteTableRows(rows, options.common.table_path) && consistent ? 0 : 1;
}
