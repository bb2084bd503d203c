// What an installer can leave on the machine: every folder and file on C:
// (without the temporary folder, where tests and installers keep their own
// scratch files) and every key and value under the user's and the machine's
// Software keys, so that two moments can be compared.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace velunor_test {

struct SystemSnapshot {
  // One line an item: "D <folder>", "F <file> <size> <time>", "K <key>" or
  // "V <key> <name> <type> <hash of the data>".
  std::set<std::wstring> items;
};

SystemSnapshot TakeSystemSnapshot();

// What `later` has that `earlier` had not ("+ item") and the reverse
// ("- item"), leaving out the empty folders and keys of the Windows
// Installer's own records (every Windows machine has them, Wine's installer
// makes them at its first install and keeps them).
std::vector<std::wstring> SnapshotDifferences(const SystemSnapshot& earlier,
                                              const SystemSnapshot& later);

}  // namespace velunor_test
