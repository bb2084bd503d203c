// The items that reach the running player from other launches and from the
// open verb, gathered into one message to the application: when a batch is
// due, and the order and uniqueness of its items. Pure code, no Windows
// types; the comparisons of file names come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Items that arrive within this time of the previous arrival join the batch.
inline constexpr std::uint64_t kBatchQuietMs = 500;
// A batch is due this long after its first arrival, even while items keep coming.
inline constexpr std::uint64_t kBatchLongestMs = 2000;

struct OpenItemOrder {
  // Negative, zero or positive as a sorts before, with or after b (the
  // natural order of names: "ep 2" before "ep 10").
  std::function<int(std::u16string_view a, std::u16string_view b)> compare;
  // The form of a path in which paths that are equal without regard to case
  // are equal. Links are compared as they are.
  std::function<std::u16string(std::u16string_view path)> fold_case;
};

class OpenBatch {
 public:
  // The items of one launch or one call, arrived at now_ms (a monotonic clock).
  void Add(std::vector<std::u16string> items, std::uint64_t now_ms);

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }

  // When the batch is due: kBatchQuietMs after its latest arrival, but no
  // later than kBatchLongestMs after its first. Nothing when empty.
  std::optional<std::uint64_t> DueAt() const;

  // The batch's items, each once (the first of equal ones), sorted with
  // order.compare, ties in arrival order. The batch is empty afterwards.
  std::vector<std::u16string> Take(const OpenItemOrder& order);

 private:
  std::vector<std::u16string> items_;
  std::uint64_t first_arrival_ = 0;
  std::uint64_t last_arrival_ = 0;
};
