/*
 * Walks drive C: and the registry into one ordered set of items, compares two such sets and puts
 * the differences into words. TakeSystemSnapshot starts the recursive walks AddFolder and AddKey,
 * which insert into the same SystemSnapshot and pass over what they cannot open.
 * SnapshotDifferences looks up whole items, data included, so the text made for a file or value
 * here decides what counts as a change. DescribeChanges then turns the list into lines for a
 * reader.
 */
#include "tests/packaging/system_snapshot.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string_view>

#include "win32/unique_handle.h"

namespace velunor_test {
namespace {

// Data of 32 bytes is written out in full; 33 bytes give the first 32 as 64 digits, then the
// length and a hash.
constexpr std::size_t kShownBinaryBytes = 32;

// The current user's SID as text: HKU holds the user's hive under it, which
// the snapshot lists once, as HKCU.
std::wstring CurrentUserSid() {
  HANDLE opened = nullptr;
  // On failure the result is empty, and AddKey then skips nothing: the user's hive would be listed
  // under HKU as well as under HKCU.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return {};
  const UniqueKernelHandle token(opened);
  DWORD size = 0;
  // The call without a buffer is expected to fail; it is made for the size it stores. If it stores
  // none, size is still 0 and the check below ends the function.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size))
    return {};
  wchar_t* text = nullptr;
  // The SID pointer leads into the bytes of user, so that buffer has to live until the conversion
  // is done.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text))
    return {};
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// Ordinal and without regard to case, as the registry compares key names. The lengths are passed
// along, so the views need no terminating null.
bool SameText(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Takes the folder without a trailing backslash: "C:" searches "C:\*" and lists "C:\name". The
// starting folder gets no item of its own; a subfolder is inserted by its parent's pass, so it
// stays listed even when its contents cannot be read.
void AddFolder(const std::wstring& folder, SystemSnapshot& snapshot) {
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                                 FindExSearchNameMatch, nullptr, 0));
  if (!search) return;
  do {
    const std::wstring name = found.cFileName;
    // Following these two entries would lead back to the same folder or its parent and the
    // recursion would not end.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      snapshot.items.insert({SnapshotItem::Kind::kFolder, path, {}, {}});
      // A link to a folder is listed, not followed.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) AddFolder(path, snapshot);
    } else {
      // The halves are widened before the shift, which would otherwise lose the high one: high 1
      // and low 5 make 4294967301.
      const ULONGLONG size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
      // With the write time in the data, a file rewritten at the same size still differs if its
      // time moved.
      const ULONGLONG time = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                             found.ftLastWriteTime.dwLowDateTime;
      snapshot.items.insert({SnapshotItem::Kind::kFile,
                             path,
                             {},
                             std::to_wstring(size) + L" " + std::to_wstring(time)});
    }
  } while (FindNextFileW(search.get(), &found));
}

// The path is relative to root, and empty for the root itself; root_name is just the prefix shown
// in the items. The skipped name is compared with relative paths too, so it matches a key directly
// under root and no deeper one.
void AddKey(HKEY root, const std::wstring& root_name, const std::wstring& path,
            SystemSnapshot& snapshot, const std::wstring& skipped = {}) {
  HKEY opened = nullptr;
  // The 64-bit view is asked for whatever the bitness of this process, so 32-bit and 64-bit builds
  // list the same keys. A key that cannot be opened is left out together with all below it.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
    return;
  const UniqueRegistryKey key(opened);
  const std::wstring full = path.empty() ? root_name : root_name + L"\\" + path;
  snapshot.items.insert({SnapshotItem::Kind::kKey, full, {}, {}});

  DWORD subkeys = 0, longest_subkey = 0, values = 0, longest_name = 0, longest_data = 0;
  RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, &longest_subkey, nullptr,
                   &values, &longest_name, &longest_data, nullptr, nullptr);
  // The longest name is reported without its terminating null, but the enumeration needs room for
  // it. The extra elements also keep the buffers from being empty when the key has no values.
  std::vector<wchar_t> name(longest_name + 2);
  std::vector<BYTE> data(longest_data + 2);
  for (DWORD index = 0; index < values; ++index) {
    // Both lengths go in as the room available and come back as the length found. Without the
    // reset, a short value would shrink the room for the next one.
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_length = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegEnumValueW(key.get(), index, name.data(), &name_length, nullptr, &type, data.data(),
                      &data_length) != ERROR_SUCCESS)
      continue;
    std::wstring value_name(name.data(), name_length);
    if (value_name.empty()) value_name = L"(default)";
    snapshot.items.insert({SnapshotItem::Kind::kValue, full, std::move(value_name),
                           RegistryDataText(type, data.data(), data_length)});
  }
  // The names are gathered before the first child is opened, so the recursion works from a
  // finished list.
  std::vector<std::wstring> children;
  std::vector<wchar_t> child(longest_subkey + 2);
  for (DWORD index = 0; index < subkeys; ++index) {
    DWORD length = static_cast<DWORD>(child.size());
    if (RegEnumKeyExW(key.get(), index, child.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS)
      children.emplace_back(child.data(), length);
  }
  for (const std::wstring& name_of_child : children) {
    const std::wstring child_path = path.empty() ? name_of_child : path + L"\\" + name_of_child;
    // For a SID S-1-5-21-7 this passes over S-1-5-21-7 and S-1-5-21-7_Classes; the latter is the
    // hive seen through HKCU as Software\Classes.
    if (!skipped.empty() &&
        (SameText(child_path, skipped) || SameText(child_path, skipped + L"_Classes")))
      continue;
    AddKey(root, root_name, child_path, snapshot, skipped);
  }
}

// The Windows Installer keeps its records in folders and keys named
// "Installer"; only such a container left empty is tolerated.
bool InstallerContainer(const SnapshotItem& item) {
  // A folder must end in the name, while for a key it may stand anywhere in the path, so keys
  // beneath an Installer key count too. Files and values return false and are reported wherever
  // they lie.
  if (item.kind == SnapshotItem::Kind::kFolder)
    return item.path.size() > 10 && item.path.ends_with(L"\\Installer");
  if (item.kind == SnapshotItem::Kind::kKey)
    return item.path.find(L"\\Installer") != std::wstring::npos;
  return false;
}

// Strings as stored, without the terminating nulls.
std::wstring StoredText(const unsigned char* data, std::size_t size) {
  // The division drops an odd last byte: 7 bytes give 3 characters. Nulls inside the text survive
  // the trimming below, which REG_MULTI_SZ relies on for its separators.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace

std::wstring RegistryDataText(unsigned long type, const unsigned char* data, std::size_t size) {
  switch (type) {
    case REG_SZ:
      return StoredText(data, size);
    case REG_EXPAND_SZ:
      return L"expand:" + StoredText(data, size);
    case REG_MULTI_SZ: {
      std::wstring text = StoredText(data, size);
      // The stored parts "a", "b" and the closing nulls arrive here as "a", null, "b", and become
      // "a|b".
      std::replace(text.begin(), text.end(), L'\0', L'|');
      return L"multi:" + text;
    }
    case REG_DWORD:
      // A number of the wrong size falls through to the hex form: a REG_DWORD of the three bytes
      // 01 02 03 becomes "hex(4):010203".
      if (size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof(number));
        return L"dword:" + std::to_wstring(number);
      }
      break;
    case REG_QWORD:
      if (size == sizeof(ULONGLONG)) {
        ULONGLONG number = 0;
        std::memcpy(&number, data, sizeof(number));
        return L"qword:" + std::to_wstring(number);
      }
      break;
    default:
      break;
  }
  std::wstring text = L"hex(" + std::to_wstring(type) + L"):";
  for (std::size_t index = 0; index < std::min(size, kShownBinaryBytes); ++index) {
    wchar_t digits[4] = {};
    std::swprintf(digits, std::size(digits), L"%02x", data[index]);
    text += digits;
  }
  if (size > kShownBinaryBytes) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The hash covers all the bytes, so a change behind the shown ones alters the text as well.
    // Hash values need not agree between runs of a program, so both snapshots have to come from
    // the same run.
    text += L"... (" + std::to_wstring(size) + L" bytes, hash " +
            std::to_wstring(std::hash<std::string_view>{}(bytes)) + L")";
  }
  return text;
}

std::wstring Describe(const SnapshotItem& item) {
  switch (item.kind) {
    case SnapshotItem::Kind::kFolder:
      return L"folder " + item.path;
    case SnapshotItem::Kind::kFile:
      return L"file " + item.path + L" (" + item.data + L")";
    case SnapshotItem::Kind::kKey:
      return L"key " + item.path;
    case SnapshotItem::Kind::kValue:
      return L"value " + item.path + L" | " + item.name + L" | " + item.data;
  }
  return {};
}

// The walks run one after another, so the result is not a single instant: what other processes
// change meanwhile may or may not be caught. Of HKLM the Software and System keys are read, not
// the root's other children.
SystemSnapshot TakeSystemSnapshot() {
  SystemSnapshot snapshot;
  AddFolder(L"C:", snapshot);
  AddKey(HKEY_CURRENT_USER, L"HKCU", L"", snapshot);
  // Every other user's hive, and the one new users get.
  AddKey(HKEY_USERS, L"HKU", L"", snapshot, CurrentUserSid());
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM", L"Software", snapshot);
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM", L"System", snapshot);
  return snapshot;
}

std::vector<SnapshotChange> SnapshotDifferences(const SystemSnapshot& earlier,
                                                const SystemSnapshot& later) {
  std::vector<SnapshotChange> differences;
  for (const SnapshotItem& item : later.items) {
    // A file whose data goes from "100 5" to "120 9" is not found here, as the lookup compares the
    // data too, and the second loop reports the old item. The Installer exception applies to
    // additions alone; a container that disappears is reported.
    if (!earlier.items.contains(item) && !InstallerContainer(item))
      differences.push_back({true, item});
  }
  for (const SnapshotItem& item : earlier.items) {
    if (!later.items.contains(item)) differences.push_back({false, item});
  }
  return differences;
}

// Equal snapshots give an empty string, since a heading is written just for a group that has
// lines. Within a group the order of the list is kept.
std::wstring DescribeChanges(const std::vector<SnapshotChange>& changes) {
  std::wstring added, removed;
  for (const SnapshotChange& change : changes)
    (change.added ? added : removed) +=
        (change.added ? L"+ " : L"- ") + Describe(change.item) + L"\n";
  std::wstring text;
  if (!added.empty()) text += L"added (or changed to):\n" + added;
  if (!removed.empty()) text += L"removed (or changed from):\n" + removed;
  return text;
}

}  // namespace velunor_test
