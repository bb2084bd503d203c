#include "tests/packaging/system_snapshot.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "win32/unique_handle.h"

namespace velunor_test {
namespace {

std::wstring TemporaryFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, path);
  std::wstring folder(path, length);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

bool SameText(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

void AddFolder(const std::wstring& folder, const std::wstring& skipped, SystemSnapshot& snapshot) {
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                                 FindExSearchNameMatch, nullptr, 0));
  if (!search) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (SameText(path, skipped)) continue;
      snapshot.items.insert(L"D " + path);
      // A link to a folder is listed, not followed.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        AddFolder(path, skipped, snapshot);
    } else {
      const ULONGLONG size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
      const ULONGLONG time = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) |
                             found.ftLastWriteTime.dwLowDateTime;
      snapshot.items.insert(L"F " + path + L" " + std::to_wstring(size) + L" " +
                            std::to_wstring(time));
    }
  } while (FindNextFileW(search.get(), &found));
}

void AddKey(HKEY root, const std::wstring& root_name, const std::wstring& path,
            SystemSnapshot& snapshot) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
    return;
  const UniqueRegistryKey key(opened);
  const std::wstring full = root_name + L"\\" + path;
  snapshot.items.insert(L"K " + full);

  DWORD subkeys = 0, longest_subkey = 0, values = 0, longest_name = 0, longest_data = 0;
  RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, &longest_subkey, nullptr,
                   &values, &longest_name, &longest_data, nullptr, nullptr);
  std::vector<wchar_t> name(longest_name + 2);
  std::vector<BYTE> data(longest_data + 2);
  for (DWORD index = 0; index < values; ++index) {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD data_length = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (RegEnumValueW(key.get(), index, name.data(), &name_length, nullptr, &type, data.data(),
                      &data_length) != ERROR_SUCCESS)
      continue;
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data_length);
    snapshot.items.insert(L"V " + full + L" " + std::wstring(name.data(), name_length) + L" " +
                          std::to_wstring(type) + L" " +
                          std::to_wstring(std::hash<std::string_view>{}(bytes)));
  }
  std::vector<std::wstring> children;
  std::vector<wchar_t> child(longest_subkey + 2);
  for (DWORD index = 0; index < subkeys; ++index) {
    DWORD length = static_cast<DWORD>(child.size());
    if (RegEnumKeyExW(key.get(), index, child.data(), &length, nullptr, nullptr, nullptr,
                      nullptr) == ERROR_SUCCESS)
      children.emplace_back(child.data(), length);
  }
  for (const std::wstring& name_of_child : children)
    AddKey(root, root_name, path + L"\\" + name_of_child, snapshot);
}

// The Windows Installer keeps its records in folders and keys named
// "Installer"; only such a container left empty is tolerated.
bool InstallerContainer(const std::wstring& item) {
  if (item.rfind(L"D ", 0) == 0) return item.size() > 10 && item.ends_with(L"\\Installer");
  if (item.rfind(L"K ", 0) == 0) return item.find(L"\\Installer") != std::wstring::npos;
  return false;
}

}  // namespace

SystemSnapshot TakeSystemSnapshot() {
  SystemSnapshot snapshot;
  AddFolder(L"C:", TemporaryFolder(), snapshot);
  AddKey(HKEY_CURRENT_USER, L"HKCU", L"Software", snapshot);
  AddKey(HKEY_LOCAL_MACHINE, L"HKLM", L"Software", snapshot);
  return snapshot;
}

std::vector<std::wstring> SnapshotDifferences(const SystemSnapshot& earlier,
                                              const SystemSnapshot& later) {
  std::vector<std::wstring> differences;
  for (const std::wstring& item : later.items) {
    if (!earlier.items.contains(item) && !InstallerContainer(item))
      differences.push_back(L"+ " + item);
  }
  for (const std::wstring& item : earlier.items) {
    if (!later.items.contains(item)) differences.push_back(L"- " + item);
  }
  return differences;
}

}  // namespace velunor_test
