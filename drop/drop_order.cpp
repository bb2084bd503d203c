#include "drop/drop_order.h"

#include <exception>
#include <utility>

DropOrder::Place DropOrder::Join() noexcept {
  try {
    line_.emplace_back();
  } catch (const std::exception&) {
    return kNoPlace;
  }
  return first_ + line_.size() - 1;
}

void DropOrder::Ready(Place place, std::vector<std::string> items) noexcept {
  if (place < first_ || place - first_ >= line_.size()) return;
  std::optional<std::vector<std::string>>& slot = line_[place - first_];
  if (slot) return;
  slot = std::move(items);
}

std::optional<std::vector<std::string>> DropOrder::TakeNext() noexcept {
  if (line_.empty() || !line_.front()) return std::nullopt;
  std::optional<std::vector<std::string>> next = std::move(line_.front());
  line_.pop_front();
  ++first_;
  return next;
}

void DropOrder::Clear() noexcept {
  first_ += line_.size();
  line_.clear();
}
