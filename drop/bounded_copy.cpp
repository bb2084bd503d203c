/*
 * Moves bytes from a source to a sink in chunks no larger than the caller's buffer, until a limit,
 * the source's end, a failure or a cancel stops it. The limit is the stated size, or else the
 * bound, after which one more read tells a whole file from one too long.
 */
#include "drop/bounded_copy.h"

#include <algorithm>
#include <cstring>

CopyResult CopyBounded(ByteSource& source, ByteSink& sink, std::optional<std::uint64_t> stated_size,
                       std::uint64_t bound, std::span<std::byte> buffer,
                       const std::atomic<bool>& cancel) {
  CopyResult result;
  if (stated_size && *stated_size > bound) {
    result.outcome = CopyOutcome::kBeyondBound;
    return result;
  }
  // Returns the default outcome, kReadFailed.
  if (buffer.empty()) return result;
  const std::uint64_t limit = stated_size.value_or(bound);
  while (result.bytes < limit) {
    if (cancel.load(std::memory_order_relaxed)) {
      result.outcome = CopyOutcome::kCancelled;
      return result;
    }
    // The minimum is taken in 64 bits, so the cast cannot lose anything. With a limit of 10 and a
    // buffer of 4, the chunks are 4, 4 and 2.
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - result.bytes));
    const std::optional<std::size_t> read = source.Read(buffer.first(wanted));
    if (!read || *read > wanted) {
      result.outcome = CopyOutcome::kReadFailed;
      return result;
    }
    if (*read == 0) {
      result.outcome = stated_size ? CopyOutcome::kEndedEarly : CopyOutcome::kComplete;
      return result;
    }
    if (!sink.Write(buffer.first(*read))) {
      result.outcome = CopyOutcome::kWriteFailed;
      return result;
    }
    result.bytes += *read;
  }
  if (stated_size) {
    result.outcome = CopyOutcome::kComplete;
    return result;
  }
  // The bound is reached: the file is whole only if nothing follows.
  const std::optional<std::size_t> more = source.Read(buffer.first(1));
  if (!more || *more > 1) {
    result.outcome = CopyOutcome::kReadFailed;
  } else {
    result.outcome = *more == 0 ? CopyOutcome::kComplete : CopyOutcome::kBeyondBound;
  }
  return result;
}

std::optional<std::size_t> MemoryByteSource::Read(std::span<std::byte> into) noexcept {
  // offset_ never passes size_, so the subtraction cannot wrap; at the end the count is 0.
  const std::size_t count = std::min(into.size(), size_ - offset_);
  if (count > 0) std::memcpy(into.data(), data_ + offset_, count);
  offset_ += count;
  return count;
}
