#include "app/open_batch.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "app/launch_rules.h"

void OpenBatch::Add(std::vector<std::u16string> items, std::uint64_t now_ms) {
  if (items.empty()) return;
  if (items_.empty()) first_arrival_ = now_ms;
  last_arrival_ = now_ms;
  items_.insert(items_.end(), std::make_move_iterator(items.begin()),
                std::make_move_iterator(items.end()));
}

std::optional<std::uint64_t> OpenBatch::DueAt() const {
  if (items_.empty()) return std::nullopt;
  return std::min(last_arrival_ + kBatchQuietMs, first_arrival_ + kBatchLongestMs);
}

std::vector<std::u16string> OpenBatch::Take(const OpenItemOrder& order) {
  std::vector<std::u16string> items = std::move(items_);
  items_.clear();

  // A link and a path never meet under one key: the marker tells them apart.
  std::unordered_set<std::u16string> seen;
  seen.reserve(items.size());
  std::vector<std::u16string> unique;
  unique.reserve(items.size());
  for (std::u16string& item : items) {
    std::u16string key = IsLaunchLink(item) ? u"L" + item : u"P" + order.fold_case(item);
    if (seen.insert(std::move(key)).second) unique.push_back(std::move(item));
  }
  // Stable: a comparison that finds two names equal keeps them as they came.
  std::stable_sort(unique.begin(), unique.end(),
                   [&order](const std::u16string& a, const std::u16string& b) {
                     return order.compare(a, b) < 0;
                   });
  return unique;
}
