// One message of a message-mode pipe put together from reads of bounded
// parts: where each read goes, and what its outcome means. Pure code, no
// Windows types; the Windows reads are in pipe_messages.h, and this is fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Messages are read in parts of this size, so a short message takes a short buffer.
inline constexpr std::size_t kPipeReadPart = 64 * 1024;

class PipeMessageAssembly {
 public:
  enum class Step {
    // The message goes on: read the next part.
    kMore,
    kDone,
    // Longer than allowed; the message holds the first max_bytes + 1 bytes.
    kTooLarge,
    // The read reported more bytes than its room, or a message that goes on
    // past a room it did not fill: no count of that read can be trusted.
    kInvalid,
  };

  struct Room {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
  };

  explicit PipeMessageAssembly(std::size_t max_bytes, std::size_t part = kPipeReadPart) noexcept
      : max_bytes_(max_bytes), part_(part == 0 ? 1 : part) {}

  // The room for the next read: one part, and never past max_bytes + 1 (a
  // message that fills that byte is too large). May throw std::bad_alloc.
  Room NextRoom();

  // The read into the last room ended with `transferred` bytes; `more` when
  // the system said the message goes on (ERROR_MORE_DATA).
  Step Completed(std::size_t transferred, bool more) noexcept;

  std::vector<std::uint8_t>& message() noexcept { return message_; }

 private:
  std::size_t max_bytes_;
  std::size_t part_;
  std::size_t room_start_ = 0;
  std::size_t room_size_ = 0;
  std::vector<std::uint8_t> message_;
};
