// Where each entry of a file group descriptor goes inside the drop's folder:
// safe names, made distinct where two entries would meet, folders created
// before what they hold, and the top-level items the application is given.
// Pure code, with no Windows types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/file_group_descriptor.h"

struct PlannedItem {
  // Components of the path inside the drop's folder, each a safe name.
  std::vector<std::u16string> path;
  bool directory = false;
  // The descriptor entry it comes from (its contents index, its times); none
  // for a folder that only the path of another entry names.
  std::optional<std::size_t> entry;
  // The index of the folder that holds it; none at the top level.
  std::optional<std::size_t> parent;
};

struct VirtualFilePlan {
  // In descriptor order, each folder before everything inside it.
  std::vector<PlannedItem> items;
  // Indexes into items of the top-level files and folders, in the order the
  // descriptor first names them.
  std::vector<std::size_t> top_level;
};

// The form in which the file system compares names: two names that fold to
// the same text name the same file.
using NameFoldFunction = std::u16string (*)(std::u16string_view name);

// Plans every entry whose name keeps at least one component (SafeRelativePath;
// the top-level component shortened to top_level_max_units). Folders named
// twice, or named by the paths of other entries, are one folder. A file never
// shares a path with anything planned before it: it becomes "name (2).ext",
// "name (3).ext", and so on.
VirtualFilePlan PlanVirtualFiles(const std::vector<VirtualFileEntry>& entries,
                                 NameFoldFunction fold, std::size_t top_level_max_units);

// Folds ASCII letters to upper case and leaves every other unit: for native
// builds, where the file system's own case table is not at hand.
std::u16string FoldAsciiCase(std::u16string_view name);
