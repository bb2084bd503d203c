// The UI thread's time for one "setPlaybackState" as a player sends it four
// times a second (a position update): decoding, the transport controls, the
// taskbar progress, the wake state and the answer, with recording doubles in
// place of the system's services. Each message is delivered as the engine
// delivers it, on this (the UI) thread.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/wine/bench_options.h"
#include "bench/wine/bench_table.h"
#include "engine/binary_messenger.h"
#include "engine/standard_method_codec.h"
#include "media/media_channel.h"
#include "media/media_session.h"
#include "tests/media/media_doubles.h"
#include "win32/com_initialization.h"

namespace {

// The engine's part: one handler per channel, answers counted.
class BenchMessenger final : public flutter::BinaryMessenger {
 public:
  void Send(const std::string&, const uint8_t*, size_t) const override {}
  // The channel name is ignored, so a later registration replaces the earlier handler. That is
  // enough while a single channel is in use.
  void SetMessageHandler(const std::string&, flutter::BinaryMessageHandler handler) override {
    handler_ = std::move(handler);
  }
  // Runs the handler on the caller's thread before returning, so timing this call times the
  // handler's work. A handler must be registered first, which is why the session is built before
  // the first delivery.
  void Deliver(const std::vector<uint8_t>& message) {
    handler_(message.data(), message.size(), reply_);
  }
  std::size_t answers() const { return *answers_; }

 private:
  flutter::BinaryMessageHandler handler_;
  std::shared_ptr<std::size_t> answers_ = std::make_shared<std::size_t>(0);
  // Holds its own share of the counter, so a reply kept beyond the messenger's life still has a
  // valid count to raise. The initialiser reads answers_, which must therefore stay declared above
  // it.
  flutter::BinaryReply reply_ = [answers = answers_](const uint8_t*, size_t) { ++*answers; };
};

// Only the position differs between messages; title, state and buttons repeat, as in steady
// playback.
std::vector<uint8_t> PositionUpdate(int64_t position_ms) {
  using flutter::EncodableMap;
  using flutter::EncodableValue;
  return flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(flutter::MethodCall(
      kSetPlaybackStateMethod,
      std::make_unique<EncodableValue>(EncodableMap{{"state", "playing"},
                                                    {"title", "Night Train"},
                                                    {"artist", "Ana"},
                                                    {"album", "Lights"},
                                                    {"positionMs", position_ms},
                                                    {"durationMs", int64_t{5400000}},
                                                    {"canPrevious", true},
                                                    {"canNext", true},
                                                    {"isVideo", true}})));
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  // The cast rounds down to an element that exists, without interpolating: for 20000 values and
  // 0.99, 19799.01 becomes index 19799. The vector must not be empty, because size() - 1 is
  // unsigned and would wrap.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[index];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CommonOptions options;
  // Set before the arguments are read, so that --runs can still replace it.
  options.runs = 20000;
  for (int index = 1; index < argc; ++index) {
    if (!TakeCommonOption(argv[index], options)) {
      std::fprintf(stderr, "usage: velunor_media_bench [--runs=N] [--table_out=FILE]\n");
      return 2;
    }
  }
  const ScopedComInitialization com(COINIT_APARTMENTTHREADED);
  // The doubles are declared ahead of the session, so they outlive it.
  const velunor_test::RecordingTaskbar taskbar;
  const velunor_test::FakeTransportControls controls;
  const velunor_test::RecordingPower power(true);
  // Never shown; it only gives the session a window handle to work with.
  HWND window = CreateWindowExW(0, L"STATIC", L"media bench", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  BenchMessenger messenger;
  std::vector<double> microseconds;
  {
    MediaSession session(window, &messenger);
    LRESULT result = 0;
    // Registering the same string yields the same message number throughout the desktop session.
    // The message is handed over directly because no message loop runs here.
    session.HandleWindowMessage(RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0, result);

    // Everything is encoded beforehand, which keeps the cost of encoding out of the timed calls.
    // With the default runs the last position is 250 * 20099 = 5024750 ms, still inside the stated
    // duration of 5400000 ms.
    std::vector<std::vector<uint8_t>> messages;
    for (int run = 0; run < options.runs + 100; ++run)
      messages.push_back(PositionUpdate(250 * run));
    // Room for every sample up front, so the vector does not reallocate between timed calls.
    microseconds.reserve(messages.size());
    for (std::size_t index = 0; index < messages.size(); ++index) {
      const auto start = std::chrono::steady_clock::now();
      messenger.Deliver(messages[index]);
      const auto end = std::chrono::steady_clock::now();
      // The first ones also set the display and buttons, and warm the caches.
      if (index >= 100) {
        microseconds.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
    }
    // The session is closed and destroyed while its window and messenger still exist.
    session.Close();
  }
  DestroyWindow(window);
  // Answers must match exactly, warm-up included: 20100 for 20000 runs, so a missing or doubled
  // answer fails. Timeline updates need only reach the number of runs.
  if (messenger.answers() != static_cast<std::size_t>(options.runs) + 100 ||
      velunor_test::FakeTransportControls::View().timeline_updates < options.runs) {
    WriteTableRows(
        {{"setPlaybackState position update", "not every call answered and shown", "-", "NOT MET"}},
        options.table_path);
    return 1;
  }
  const double median = Median(microseconds);
  const double p99 = Percentile(microseconds, 0.99);
  // Four updates a second; a frame at 60 Hz is 16.7 ms: 1 ms leaves the
  // UI thread free.
  constexpr double kTargetMicroseconds = 1000;
  const std::string label = "setPlaybackState position update, UI thread (" +
                            std::to_string(options.runs) + " calls, doubles in place)";
  // A missed target shows only in the table; the exit code stays 0.
  WriteTableRows({{label + ": median", FormatFigure("%.1f us", median), "-", ""},
                  {label + ": 99th percentile", FormatFigure("%.1f us", p99), "< 1000 us",
                   p99 < kTargetMicroseconds ? "met" : "NOT MET"}},
                 options.table_path);
  return 0;
}
