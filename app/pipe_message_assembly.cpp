#include "app/pipe_message_assembly.h"

#include <algorithm>

PipeMessageAssembly::Room PipeMessageAssembly::NextRoom() {
  room_start_ = message_.size();
  room_size_ = std::min(part_, max_bytes_ + 1 - room_start_);
  message_.resize(room_start_ + room_size_);
  return Room{message_.data() + room_start_, room_size_};
}

PipeMessageAssembly::Step PipeMessageAssembly::Completed(std::size_t transferred,
                                                         bool more) noexcept {
  // A message goes on only past a room it filled; a smaller count with "more"
  // is a count that was not the read's (the bytes it stands for would be lost).
  if (transferred > room_size_ || (more && transferred != room_size_)) {
    message_.resize(room_start_);
    return Step::kInvalid;
  }
  message_.resize(room_start_ + transferred);
  room_size_ = 0;
  if (message_.size() > max_bytes_) return Step::kTooLarge;
  return more ? Step::kMore : Step::kDone;
}
