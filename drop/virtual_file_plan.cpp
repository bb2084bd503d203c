#include "drop/virtual_file_plan.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "drop/virtual_file_names.h"

namespace {

class Planner {
 public:
  Planner(NameFoldFunction fold, std::size_t top_level_max_units)
      : fold_(fold), top_level_max_units_(top_level_max_units) {}

  void Add(const VirtualFileEntry& entry, std::size_t index) {
    const std::vector<std::u16string> components =
        SafeRelativePath(entry.name, top_level_max_units_);
    if (components.empty()) return;
    // The folded path of the folder reached so far; the drop's folder is "".
    std::u16string parent_key;
    std::size_t parent = kNoParent;
    std::size_t top = kNoParent;
    for (std::size_t depth = 0; depth < components.size(); ++depth) {
      const bool last = depth + 1 == components.size();
      const std::size_t max_units = depth == 0 ? top_level_max_units_ : kMaxNameUnits;
      std::size_t item;
      if (last && !entry.directory) {
        item = NewItem(parent, parent_key, components[depth], max_units, false);
        plan_.items[item].entry = index;
      } else {
        item = Folder(parent, parent_key, components[depth], max_units);
        if (last && !plan_.items[item].entry) plan_.items[item].entry = index;
      }
      if (depth == 0) top = item;
      parent = item;
      parent_key = keys_[item];
    }
    if (top_level_seen_.insert(top).second) plan_.top_level.push_back(top);
  }

  VirtualFilePlan Take() { return std::move(plan_); }

 private:
  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

  // The folder a path names by this component inside parent: the one planned
  // for the same name before, or a new one.
  std::size_t Folder(std::size_t parent, const std::u16string& parent_key,
                     const std::u16string& name, std::size_t max_units) {
    const std::u16string requested = parent_key + u'\\' + fold_(name);
    const auto found = folders_.find(requested);
    if (found != folders_.end()) return found->second;
    const std::size_t item = NewItem(parent, parent_key, name, max_units, true);
    folders_.emplace(requested, item);
    return item;
  }

  std::size_t NewItem(std::size_t parent, const std::u16string& parent_key,
                      const std::u16string& name, std::size_t max_units, bool directory) {
    // Numbering for a name starts where it stopped last time, so that many
    // entries of one name cost one step each.
    const std::u16string requested = parent_key + u'\\' + fold_(name);
    unsigned& number = next_number_[requested];
    std::u16string chosen = name;
    std::u16string key = requested;
    if (number == 0) number = 2;
    while (taken_.count(key) != 0) {
      chosen = NumberedName(name, number++, max_units);
      key = parent_key + u'\\' + fold_(chosen);
    }
    taken_.insert(key);

    PlannedItem item;
    if (parent != kNoParent) {
      item.path = plan_.items[parent].path;
      item.parent = parent;
    }
    item.path.push_back(std::move(chosen));
    item.directory = directory;
    plan_.items.push_back(std::move(item));
    keys_.push_back(std::move(key));
    return plan_.items.size() - 1;
  }

  NameFoldFunction fold_;
  std::size_t top_level_max_units_;
  VirtualFilePlan plan_;
  // The folded path of each planned item, by index.
  std::vector<std::u16string> keys_;
  std::unordered_set<std::u16string> taken_;
  // Folded requested folder paths to the folder planned for them.
  std::unordered_map<std::u16string, std::size_t> folders_;
  std::unordered_map<std::u16string, unsigned> next_number_;
  std::unordered_set<std::size_t> top_level_seen_;
};

}  // namespace

VirtualFilePlan PlanVirtualFiles(const std::vector<VirtualFileEntry>& entries,
                                 NameFoldFunction fold, std::size_t top_level_max_units) {
  Planner planner(fold, top_level_max_units);
  for (std::size_t index = 0; index < entries.size(); ++index) planner.Add(entries[index], index);
  return planner.Take();
}

std::u16string FoldAsciiCase(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& unit : folded) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
  }
  return folded;
}
