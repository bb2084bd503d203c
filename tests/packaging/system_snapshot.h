// What an installer can leave on the machine: every folder and file on C:
// (the temporary folders included) and every key and value, with its data,
// in the user's hive, the machine's and every other hive under HKU, so that
// two moments can be compared.
#pragma once

#include <compare>
#include <set>
#include <string>
#include <vector>

namespace velunor_test {

struct SnapshotItem {
  enum class Kind { kFolder, kFile, kKey, kValue };
  Kind kind = Kind::kFolder;
  // A folder or file path ("C:\..."), or a key path starting with its hive
  // ("HKCU\...", "HKLM\..." or "HKU\...").
  std::wstring path;
  // A value's name, "(default)" for the key's own value; empty otherwise.
  std::wstring name;
  // A value's data as text (see RegistryDataText); a file's size and write
  // time; empty for folders and keys.
  std::wstring data;

  auto operator<=>(const SnapshotItem&) const = default;
};

// "folder C:\...", "file C:\... (size time)", "key HKCU\..." or
// "value HKCU\... | name | data".
std::wstring Describe(const SnapshotItem& item);

// Registry data as text, as .reg files write it: strings as they are,
// "expand:" and "multi:" (parts joined by "|") before the other kinds of
// strings, "dword:" and "qword:" numbers in decimal, anything else as
// "hex(type):" bytes (long data cut, with its length and a hash).
std::wstring RegistryDataText(unsigned long type, const unsigned char* data, std::size_t size);

struct SystemSnapshot {
  std::set<SnapshotItem> items;
};

SystemSnapshot TakeSystemSnapshot();

struct SnapshotChange {
  bool added = false;  // in the later snapshot only; else in the earlier only
  SnapshotItem item;
};

// What `later` has that `earlier` had not, and the reverse (a changed value
// or file is both), leaving out the empty folders and keys of the Windows
// Installer's own records (every Windows machine has them, Wine's installer
// makes them at its first install and keeps them).
std::vector<SnapshotChange> SnapshotDifferences(const SystemSnapshot& earlier,
                                                const SystemSnapshot& later);

// One line a change, "+ item" or "- item": the additions first, then the
// removals, each under its own heading.
std::wstring DescribeChanges(const std::vector<SnapshotChange>& changes);

}  // namespace velunor_test
