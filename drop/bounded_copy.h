// Copying one file's bytes from a drag source to a file through one buffer
// of a fixed size, so that memory stays flat whatever the file's size, and
// never further than the file's stated size or the space it may take. Pure
// code: the Windows side supplies the source (a stream, a locked memory
// block) and the sink (a file).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads at most into.size() bytes into into: how many, 0 at the end, nothing
  // when reading failed.
  virtual std::optional<std::size_t> Read(std::span<std::byte> into) noexcept = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of bytes; false when it could not.
  virtual bool Write(std::span<const std::byte> bytes) noexcept = 0;
};

enum class CopyOutcome {
  kComplete,
  // The source ended before the stated size.
  kEndedEarly,
  // The stated size, or the source's bytes when no size is stated, go past
  // the bound.
  kBeyondBound,
  kReadFailed,
  kWriteFailed,
  kCancelled,
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kReadFailed;
  // Bytes written.
  std::uint64_t bytes = 0;
};

// Copies with a stated size: exactly that many bytes, the source not read
// past them. Without one: the source to its end. Never writes more than bound
// bytes, and refuses a stated size above it before reading. A source that
// claims more bytes than it was asked for has failed. cancel is looked at
// before every chunk.
CopyResult CopyBounded(ByteSource& source, ByteSink& sink, std::optional<std::uint64_t> stated_size,
                       std::uint64_t bound, std::span<std::byte> buffer,
                       const std::atomic<bool>& cancel);

// The bytes of a block already in memory, such as a locked global memory block.
class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const void* data, std::size_t size) noexcept
      : data_(static_cast<const std::byte*>(data)), size_(size) {}
  std::optional<std::size_t> Read(std::span<std::byte> into) noexcept override;

 private:
  const std::byte* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};
