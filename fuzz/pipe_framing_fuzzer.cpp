// The reassembly of one pipe message from the parts the reads return, for
// any message, limit, part size and read outcomes. The reads are those of a
// message-mode pipe: each takes what fits its room and says whether the
// message goes on; some inputs make a read report a count that is not the
// one it made. Whatever happens, the message put together is the one sent,
// or the reader says it is too large (having kept no more than one byte past
// the limit), or it refuses a count it cannot trust: a message that goes on
// past a part it did not fill (the bytes between would be lost) or a count
// larger than the room.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/pipe_message_assembly.h"
#include "fuzz_invariant.h"

namespace {

// Input: limit (2 bytes), part size (1 byte), fault mask (1 byte), fault
// count delta (1 byte), then the message.
constexpr std::size_t kHeader = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const std::size_t max_bytes = static_cast<std::size_t>(data[0]) | (std::size_t{data[1]} << 8);
  const std::size_t part = std::size_t{data[2]} + 1;
  const std::uint8_t faults = data[3];
  const std::size_t fault_delta = data[4];
  const std::uint8_t* sent = data + kHeader;
  const std::size_t sent_size = size - kHeader;

  PipeMessageAssembly assembly(max_bytes, part);
  std::size_t offset = 0;
  bool reported_wrong = false;
  for (std::size_t read = 0;; ++read) {
    Require(read <= sent_size + 1, "one read at most per byte of the message, and one more");
    const PipeMessageAssembly::Room room = assembly.NextRoom();
    Require(room.size >= 1 && room.size <= part, "a room holds one part at most and never none");
    Require(room.data + room.size == assembly.message().data() + assembly.message().size(),
            "the room ends the message so far");
    const std::size_t taken = std::min(room.size, sent_size - offset);
    std::memcpy(room.data, sent + offset, taken);
    offset += taken;
    const bool more = offset < sent_size;
    std::size_t reported = taken;
    // A read whose bit is set in the mask reports another count.
    if (read < 8 && (faults & (1u << read)) != 0 && fault_delta != 0) {
      reported = (fault_delta & 1) != 0 ? taken + fault_delta / 2 + 1
                                        : taken - std::min(taken, std::size_t{fault_delta} / 2 + 1);
      reported_wrong = reported != taken;
    }
    const PipeMessageAssembly::Step step = assembly.Completed(reported, more);
    if (step == PipeMessageAssembly::Step::kInvalid) {
      Require(reported_wrong, "only a count that is not the read's is refused");
      return 0;
    }
    if (reported_wrong) {
      // Accepted although wrong: only the count of the message's last read,
      // within its room, can be; the message ends there.
      Require(!more && reported <= room.size, "a wrong count is accepted only on the last read");
      Require(step != PipeMessageAssembly::Step::kMore, "a last read ends the message");
      return 0;
    }
    const std::vector<std::uint8_t>& message = assembly.message();
    if (step == PipeMessageAssembly::Step::kMore) {
      Require(message.size() <= max_bytes, "a message goes on only within its limit");
      continue;
    }
    if (step == PipeMessageAssembly::Step::kTooLarge) {
      Require(sent_size > max_bytes, "only a message over the limit is too large");
      Require(message.size() == max_bytes + 1, "a message too large keeps one byte past the limit");
      return 0;
    }
    Require(sent_size <= max_bytes, "a message over the limit is never whole");
    Require(message.size() == sent_size && std::equal(message.begin(), message.end(), sent),
            "the message put together is the one sent");
    return 0;
  }
}
