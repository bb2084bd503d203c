// The order in which drops end: each drop takes a place in line when it
// begins, and its end (its items) goes out only after the ends of every drop
// that began before it, however long their items take and in whichever order
// they become ready. Pure: no Windows types.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class DropOrder {
 public:
  // A place in line; kNoPlace stands for none.
  using Place = std::uint64_t;
  static constexpr Place kNoPlace = 0;

  // The next place in line; kNoPlace when no memory is left for it.
  Place Join() noexcept;

  // The items of the drop at place. Ignored for kNoPlace, a place not given
  // out, one whose items were given already and one given out before Clear.
  void Ready(Place place, std::vector<std::string> items) noexcept;

  // The items at the head of the line once they are ready, taking them out of
  // line; nothing while the head's are not ready (or the line is empty).
  std::optional<std::vector<std::string>> TakeNext() noexcept;

  // Forgets every place given out so far and whatever items wait in line.
  void Clear() noexcept;

  // Places given out and not yet taken.
  std::size_t waiting() const noexcept { return line_.size(); }

 private:
  // line_[i] belongs to place first_ + i.
  std::deque<std::optional<std::vector<std::string>>> line_;
  Place first_ = 1;
};
