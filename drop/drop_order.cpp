/*
 * Keeps drops in a line and releases their items by place, letting a ready one overtake once its
 * wait is over. Join appends an entry, Ready fills it, and TakeNext marks it sent and trims sent
 * entries from the front, moving first_ along so that a place still maps to line_[place - first_].
 * Ready and TakeNext must be given times from the same clock.
 */
#include "drop/drop_order.h"

#include <exception>
#include <utility>

DropOrder::Place DropOrder::Join() noexcept {
  try {
    line_.emplace_back();
  } catch (const std::exception&) {
    return kNoPlace;
  }
  // first_ starts at 1 and only grows, so a place is not mistaken for kNoPlace. With first_ at 4
  // and three entries after the append, the new place is 6.
  return first_ + line_.size() - 1;
}

void DropOrder::Ready(Place place, std::vector<std::string> items, Millis now) noexcept {
  if (place < first_ || place - first_ >= line_.size()) return;
  Entry& entry = line_[place - first_];
  if (entry.sent || entry.items) return;
  entry.items = std::move(items);
  entry.ready_at = now;
}

std::optional<std::vector<std::string>> DropOrder::TakeNext(Millis now) noexcept {
  // A ready drop whose wait is over passes every drop before it that still
  // holds it up.
  std::size_t holding = line_.size();
  // With places 1 and 2 unready and 3 ready at 1000, a call at 3000 marks 1 and 2 as passed, and
  // the second loop then returns the items of 3.
  for (std::size_t index = 0; index < line_.size(); ++index) {
    Entry& entry = line_[index];
    if (HoldsUp(entry)) {
      if (holding == line_.size()) holding = index;
      continue;
    }
    if (entry.sent || !entry.items || holding == line_.size()) continue;
    // The first test keeps the unsigned difference from wrapping when now lies before ready_at.
    if (now < entry.ready_at || now - entry.ready_at < kMaxWaitMs) continue;
    for (std::size_t passed = holding; passed < index; ++passed) {
      if (HoldsUp(line_[passed])) line_[passed].passed = true;
    }
    holding = line_.size();
  }
  for (std::size_t index = 0; index < line_.size(); ++index) {
    Entry& entry = line_[index];
    if (HoldsUp(entry)) return std::nullopt;
    if (entry.sent || !entry.items) continue;
    std::optional<std::vector<std::string>> next = std::move(entry.items);
    entry.items.reset();
    entry.sent = true;
    // An entry sent out of turn stays until those before it are sent, since taking it from the
    // middle would shift the places behind it.
    while (!line_.empty() && line_.front().sent) {
      line_.pop_front();
      ++first_;
    }
    return next;
  }
  return std::nullopt;
}

std::optional<DropOrder::Millis> DropOrder::NextDue() const noexcept {
  std::optional<Millis> due;
  bool held = false;
  for (const Entry& entry : line_) {
    if (HoldsUp(entry)) held = true;
    if (!held || entry.sent || !entry.items) continue;
    const Millis end = entry.ready_at + kMaxWaitMs;
    if (!due || end < *due) due = end;
  }
  return due;
}

void DropOrder::Clear() noexcept {
  // Old places end up below first_, so a late Ready for one is ignored instead of filling a new
  // drop's entry.
  first_ += line_.size();
  line_.clear();
}

std::size_t DropOrder::waiting() const noexcept {
  std::size_t count = 0;
  for (const Entry& entry : line_) count += entry.sent ? 0 : 1;
  return count;
}
