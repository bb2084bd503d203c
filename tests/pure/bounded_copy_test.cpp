// The bounded copy of one file: stated sizes larger or smaller than the
// source, sources past the bound, failing sources and sinks, short reads,
// cancellation, and that no read asks for more than the buffer holds.
#include "drop/bounded_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Positions 0, 1 and 2 give 7, 138 and 18. The pattern repeats after 251 bytes, which does not
// divide the 1024-byte buffer of the tests, so a buffer written twice or left out shows as wrong
// bytes.
std::byte PatternByte(std::uint64_t at) { return static_cast<std::byte>((at * 131 + 7) % 251); }

// A source of length bytes of a pattern, handed out in pieces of at most
// `piece` bytes; it can fail at a position or claim more than it was asked.
class PatternSource final : public ByteSource {
 public:
  PatternSource(std::uint64_t length, std::size_t piece) : length_(length), piece_(piece) {}

  // The request is recorded before the faults are looked at, so failing reads count towards
  // largest_request_ too.
  std::optional<std::size_t> Read(std::span<std::byte> into) noexcept override {
    largest_request_ = std::max(largest_request_, into.size());
    // Looked at when a read begins, so a read that starts before the failing position may still
    // run past it.
    if (fail_at_ && position_ >= *fail_at_) return std::nullopt;
    // Claims one byte more than there is room for, without writing any or moving the position.
    if (overclaim_) return into.size() + 1;
    // At the end of the source length_ - position_ is 0, so the count is 0, which tells the reader
    // that nothing is left.
    const std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>({into.size(), piece_, length_ - position_}));
    for (std::size_t i = 0; i < count; ++i) into[i] = PatternByte(position_ + i);
    position_ += count;
    return count;
  }

  std::optional<std::uint64_t> fail_at_;
  bool overclaim_ = false;
  std::uint64_t position_ = 0;
  std::size_t largest_request_ = 0;

 private:
  std::uint64_t length_;
  std::size_t piece_;
};

class CollectingSink final : public ByteSink {
 public:
  // A failing sink keeps nothing of the block it was given.
  bool Write(std::span<const std::byte> bytes) noexcept override {
    if (fail_) return false;
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool fail_ = false;
  std::vector<std::byte> written_;
};

// An empty vector passes, and a copy cut short does too; the tests compare the length separately.
bool IsPatternPrefix(const std::vector<std::byte>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != PatternByte(i)) return false;
  }
  return true;
}

TEST(CopyBounded, StopsAtTheStatedSizeOrTheBound) {
  struct Case {
    const char* name;
    std::uint64_t source_length;
    std::optional<std::uint64_t> stated;
    std::uint64_t bound;
    CopyOutcome outcome;
    std::uint64_t written;
    // How far the source may have been read.
    std::uint64_t read_at_most;
  };
  // Without a stated size, a source of exactly 4,096 bytes and a longer one look alike until one
  // more byte is asked for. So the case past the bound allows 4,097 bytes to be read while 4,096
  // are written. With a stated size past the bound the answer is known before any read.
  const Case cases[] = {
      {"stated as it is", 10'000, 10'000, 1 << 20, CopyOutcome::kComplete, 10'000, 10'000},
      {"stated smaller: not read past it", 10'000, 4'000, 1 << 20, CopyOutcome::kComplete, 4'000,
       4'000},
      {"stated larger: ends early", 4'000, 10'000, 1 << 20, CopyOutcome::kEndedEarly, 4'000, 4'000},
      {"stated past the bound: nothing read", 100, 5'000, 4'096, CopyOutcome::kBeyondBound, 0, 0},
      {"stated at the bound", 4'096, 4'096, 4'096, CopyOutcome::kComplete, 4'096, 4'096},
      {"no size, to its end", 10'000, std::nullopt, 1 << 20, CopyOutcome::kComplete, 10'000,
       10'000},
      {"no size, exactly the bound", 4'096, std::nullopt, 4'096, CopyOutcome::kComplete, 4'096,
       4'096},
      {"no size, past the bound", 1 << 20, std::nullopt, 4'096, CopyOutcome::kBeyondBound, 4'096,
       4'097},
      {"empty, stated 0", 0, 0, 4'096, CopyOutcome::kComplete, 0, 0},
      {"empty, no size", 0, std::nullopt, 4'096, CopyOutcome::kComplete, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 1 << 20 are held back by the buffer alone, 1000 leaves each read a little short of
    // its 1024 bytes, and 1 makes a read for each byte. The outcome must not depend on which it
    // is.
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1000}, std::size_t{1}}) {
      PatternSource source(c.source_length, piece);
      CollectingSink sink;
      std::vector<std::byte> buffer(1024);
      const std::atomic<bool> cancel{false};
      const CopyResult result = CopyBounded(source, sink, c.stated, c.bound, buffer, cancel);
      EXPECT_EQ(result.outcome, c.outcome) << "piece " << piece;
      EXPECT_EQ(result.bytes, c.written);
      EXPECT_EQ(sink.written_.size(), c.written);
      EXPECT_TRUE(IsPatternPrefix(sink.written_));
      EXPECT_LE(source.position_, c.read_at_most);
      EXPECT_LE(source.largest_request_, buffer.size());
    }
  }
}

TEST(CopyBounded, FailuresAndCancellationEndTheCopy) {
  std::vector<std::byte> buffer(1024);
  const std::atomic<bool> go{false};
  {
    PatternSource source(10'000, 1 << 20);
    source.fail_at_ = 3'000;
    CollectingSink sink;
    EXPECT_EQ(CopyBounded(source, sink, 10'000, 1 << 20, buffer, go).outcome,
              CopyOutcome::kReadFailed);
    // Reads of a full buffer begin at 0, 1,024 and 2,048, all before 3,000, and succeed; the next
    // begins at 3,072 and fails. Up to 3,072 bytes may therefore have reached the sink.
    EXPECT_LE(sink.written_.size(), 3'072u);
  }
  {
    PatternSource source(10'000, 1 << 20);
    // The source claims 1,025 bytes for a buffer of 1,024. Believing it would pass memory behind
    // the buffer to the sink, so it has to count as a failed read with nothing written.
    source.overclaim_ = true;
    CollectingSink sink;
    EXPECT_EQ(CopyBounded(source, sink, std::nullopt, 1 << 20, buffer, go).outcome,
              CopyOutcome::kReadFailed);
    EXPECT_TRUE(sink.written_.empty());
  }
  {
    PatternSource source(10'000, 1 << 20);
    CollectingSink sink;
    sink.fail_ = true;
    EXPECT_EQ(CopyBounded(source, sink, 10'000, 1 << 20, buffer, go).outcome,
              CopyOutcome::kWriteFailed);
  }
  {
    PatternSource source(10'000, 1 << 20);
    CollectingSink sink;
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(CopyBounded(source, sink, 10'000, 1 << 20, buffer, cancelled).outcome,
              CopyOutcome::kCancelled);
    // The flag was set before the call, so it has to be looked at before the first read takes
    // anything from the source.
    EXPECT_EQ(source.position_, 0u);
  }
}

TEST(MemoryByteSource, HandsOutTheBlockOnceInPieces) {
  const std::string block = "0123456789";
  MemoryByteSource source(block.data(), block.size());
  std::byte piece[4];
  std::string read;
  for (;;) {
    // Ten characters come as 4, 4 and 2, then as a count of 0, which is the end and not a failure.
    const std::optional<std::size_t> count = source.Read(piece);
    ASSERT_TRUE(count.has_value());
    if (*count == 0) break;
    read.append(reinterpret_cast<const char*>(piece), *count);
  }
  EXPECT_EQ(read, block);
}

}  // namespace
