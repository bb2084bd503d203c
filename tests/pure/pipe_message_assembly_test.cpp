// One pipe message put together from the parts its reads return.
#include "app/pipe_message_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Step = PipeMessageAssembly::Step;

// Reads `sent` as a message-mode pipe gives it, part by part; the count of
// read number `wrong_read` is reported as `wrong_count`.
Step ReadAll(PipeMessageAssembly& assembly, const std::vector<std::uint8_t>& sent,
             std::size_t wrong_read = SIZE_MAX, std::size_t wrong_count = 0) {
  std::size_t offset = 0;
  // Every read takes at least one byte, or the message is over: more reads
  // than that means the assembly would never end.
  for (std::size_t read = 0;; ++read) {
    if (read > sent.size() + 1) {
      ADD_FAILURE() << "the assembly asks for more after " << read << " reads";
      return Step::kMore;
    }
    const PipeMessageAssembly::Room room = assembly.NextRoom();
    const std::size_t taken = std::min(room.size, sent.size() - offset);
    if (taken > 0) std::memcpy(room.data, sent.data() + offset, taken);
    offset += taken;
    const Step step =
        assembly.Completed(read == wrong_read ? wrong_count : taken, offset < sent.size());
    if (step != Step::kMore) return step;
  }
}

std::vector<std::uint8_t> Bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t index = 0; index < size; ++index)
    bytes[index] = static_cast<std::uint8_t>(index * 7);
  return bytes;
}

TEST(PipeMessageAssembly, AMessageOfManyPartsIsPutTogetherWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kPipeReadPart - 1, kPipeReadPart,
                                 kPipeReadPart + 1, 3 * kPipeReadPart + 17}) {
    SCOPED_TRACE(size);
    PipeMessageAssembly assembly(4 * kPipeReadPart);
    const std::vector<std::uint8_t> sent = Bytes(size);
    EXPECT_EQ(ReadAll(assembly, sent), Step::kDone);
    EXPECT_EQ(assembly.message(), sent);
  }
}

TEST(PipeMessageAssembly, AMessageOverTheLimitIsTooLargeHavingReadOneByteMore) {
  PipeMessageAssembly assembly(100000);
  EXPECT_EQ(ReadAll(assembly, Bytes(300000)), Step::kTooLarge);
  EXPECT_EQ(assembly.message().size(), 100001u);
  PipeMessageAssembly exact(100000);
  EXPECT_EQ(ReadAll(exact, Bytes(100000)), Step::kDone);
}

TEST(PipeMessageAssembly, ACountThatIsNotTheReadsIsRefused) {
  // A part of a longer message reported as 0 bytes (a read that ended at once
  // under Wine): its bytes would be lost.
  PipeMessageAssembly zero(1 << 20);
  EXPECT_EQ(ReadAll(zero, Bytes(200000), 0, 0), Step::kInvalid);
  PipeMessageAssembly short_part(1 << 20);
  EXPECT_EQ(ReadAll(short_part, Bytes(200000), 1, 1000), Step::kInvalid);
  PipeMessageAssembly past_room(1 << 20);
  EXPECT_EQ(ReadAll(past_room, Bytes(10), 0, kPipeReadPart + 1), Step::kInvalid);
}

}  // namespace
