// The order in which drops end: each drop takes a place in line when it
// begins, and its end (its items) goes out after the ends of the drops that
// began before it, in whichever order they become ready. A ready drop waits
// for an earlier one at most kMaxWaitMs, though: then it goes out, and the
// drops it passed go out each when it becomes ready (their items are still
// the user's), holding up nobody any more. Pure: no Windows types; the caller
// passes the time in, in milliseconds of any steady clock.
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
  using Millis = std::uint64_t;
  // How long a ready drop waits for the drops before it.
  static constexpr Millis kMaxWaitMs = 2000;

  // The next place in line; kNoPlace when no memory is left for it.
  Place Join() noexcept;

  // The items of the drop at place, ready at now. Ignored for kNoPlace, a
  // place not given out, one whose items were given already and one given out
  // before Clear.
  void Ready(Place place, std::vector<std::string> items, Millis now) noexcept;

  // The items that may go out at now, taking them out of line: the first
  // ready drop that no earlier drop still holds up. Nothing when there is none.
  std::optional<std::vector<std::string>> TakeNext(Millis now) noexcept;

  // When TakeNext will next have something if nothing else is made ready: the
  // end of the wait of a ready drop that is held up. Nothing when no ready
  // drop waits.
  std::optional<Millis> NextDue() const noexcept;

  // Forgets every place given out so far and whatever items wait in line.
  void Clear() noexcept;

  // Places given out whose items have not gone out.
  std::size_t waiting() const noexcept;

 private:
  struct Entry {
    std::optional<std::vector<std::string>> items;
    Millis ready_at = 0;
    // A later drop went out before this one: it holds up nobody.
    bool passed = false;
    bool sent = false;
  };

  bool HoldsUp(const Entry& entry) const noexcept {
    return !entry.sent && !entry.items && !entry.passed;
  }

  // line_[i] belongs to place first_ + i; sent entries leave from the front.
  std::deque<Entry> line_;
  Place first_ = 1;
};
