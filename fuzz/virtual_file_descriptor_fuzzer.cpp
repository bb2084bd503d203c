// The reading of a file group descriptor and the names made from it, for any
// bytes: the block is a heap allocation of exactly its size, so
// AddressSanitizer catches any read past it. The first input byte chooses:
// bit 0 a narrow descriptor, the other bits the top-level name limit. Whatever
// the descriptor says, every planned path is made of safe names, no two
// planned items share a path (ignoring ASCII case), every item's folder is
// planned before it, and the top-level items are distinct one-component paths.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drop/file_group_descriptor.h"
#include "drop/virtual_file_names.h"
#include "drop/virtual_file_plan.h"
#include "fuzz_invariant.h"

namespace {

std::u16string Latin1ToUtf16(std::string_view bytes) {
  std::u16string units;
  for (char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
  return units;
}

// Few entries are enough to reach every path of the reader and the plan.
constexpr std::size_t kMaxEntries = 64;

std::u16string Key(const std::vector<std::u16string>& path) {
  std::u16string key;
  for (const std::u16string& component : path) key += u'\\' + FoldAsciiCase(component);
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool wide = (data[0] & 1) == 0;
  const std::size_t top_level_max = kMinNameUnits + (data[0] >> 1) * 2;
  const std::size_t block_size = size - 1;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[block_size == 0 ? 1 : block_size]);
  if (block_size > 0) std::memcpy(block.get(), data + 1, block_size);

  const DescriptorReading reading =
      ReadFileGroupDescriptor(block.get(), block_size, wide, kMaxEntries, &Latin1ToUtf16);
  const std::size_t entry_size = wide ? kWideFileDescriptorSize : kNarrowFileDescriptorSize;
  if (reading.status != DescriptorStatus::kRead) {
    Require(reading.entries.empty(), "a refused descriptor yields no entry");
    return 0;
  }
  Require(block_size >= 4 + reading.entries.size() * entry_size, "every entry lies in the block");
  for (const VirtualFileEntry& entry : reading.entries) {
    Require(entry.name.size() <= kFileDescriptorNameUnits, "a name stays within its field");
    Require(entry.name.find(u'\0') == std::u16string::npos, "a name ends at its first NUL");
    const std::vector<std::u16string> path = SafeRelativePath(entry.name, top_level_max);
    for (std::size_t depth = 0; depth < path.size(); ++depth) {
      Require(IsSafeName(path[depth], depth == 0 ? top_level_max : kMaxNameUnits),
              "every component is a safe name within its limit");
    }
  }

  const VirtualFilePlan plan = PlanVirtualFiles(reading.entries, &FoldAsciiCase, top_level_max);
  std::set<std::u16string> planned;
  std::set<std::u16string> folders{u""};
  for (const PlannedItem& item : plan.items) {
    Require(!item.path.empty(), "an item has a path");
    for (std::size_t depth = 0; depth < item.path.size(); ++depth) {
      Require(IsSafeName(item.path[depth], depth == 0 ? top_level_max : kMaxNameUnits),
              "every planned component is a safe name within its limit");
    }
    const std::u16string key = Key(item.path);
    Require(planned.insert(key).second, "no two items share a path");
    const std::vector<std::u16string> parent(item.path.begin(), item.path.end() - 1);
    Require(folders.count(Key(parent)) == 1, "an item's folder is planned before it");
    if (item.directory) folders.insert(key);
    Require(item.directory || item.entry.has_value(), "a file comes from an entry");
    if (item.entry) {
      Require(*item.entry < reading.entries.size(), "an item's entry exists");
      Require(reading.entries[*item.entry].directory == item.directory,
              "an item is of its entry's kind");
    }
  }
  std::set<std::size_t> tops;
  for (const std::size_t top : plan.top_level) {
    Require(top < plan.items.size() && plan.items[top].path.size() == 1,
            "a top-level item is a one-component path");
    Require(tops.insert(top).second, "each top-level item is given once");
  }
  for (std::size_t index = 0; index < plan.items.size(); ++index) {
    if (plan.items[index].path.size() == 1) {
      Require(tops.count(index) == 1, "every one-component item is a top-level item");
    }
  }
  return 0;
}
