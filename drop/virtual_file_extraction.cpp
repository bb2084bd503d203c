#include "drop/virtual_file_extraction.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "drop/file_contents.h"
#include "drop/file_group_descriptor.h"
#include "drop/payload_extraction.h"
#include "drop/virtual_file_folders.h"
#include "drop/virtual_file_names.h"
#include "drop/virtual_file_plan.h"
#include "win32/global_lock.h"
#include "win32/stg_medium.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace {

std::u16string NarrowNameToUtf16(std::string_view bytes) {
  const std::wstring wide = AnsiToWide(bytes);
  return std::u16string(wide.begin(), wide.end());
}

// As the file system compares names: upper case by the system's invariant table.
std::u16string FoldForFileSystem(std::u16string_view name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(INT_MAX)) return std::u16string(name);
  const int size = static_cast<int>(name.size());
  std::u16string folded(name.size(), u'\0');
  if (::LCMapStringEx(
          LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(name.data()),
          size, reinterpret_cast<wchar_t*>(folded.data()), size, nullptr, nullptr, 0) != size) {
    return FoldAsciiCase(name);
  }
  return folded;
}

std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

DescriptorReading ReadDescriptor(IDataObject* data, std::size_t max_entries) {
  const struct {
    const wchar_t* name;
    bool wide;
  } kinds[] = {{L"FileGroupDescriptorW", true}, {L"FileGroupDescriptor", false}};
  for (const auto& kind : kinds) {
    ScopedStgMedium medium;
    if (!FetchGlobalMemory(data, RegisteredFormat(kind.name), medium)) continue;
    if (!HoldsGlobalMemory(medium.get())) return {};
    const ScopedGlobalLock lock(medium.get().hGlobal);
    if (!lock) return {};
    return ReadFileGroupDescriptor(lock.data(), lock.size(), kind.wide, max_entries,
                                   &NarrowNameToUtf16);
  }
  return {};
}

std::uint64_t StatedTotal(const std::vector<VirtualFileEntry>& entries) {
  std::uint64_t total = 0;
  for (const VirtualFileEntry& entry : entries) {
    if (entry.directory || !entry.size) continue;
    if (*entry.size > std::numeric_limits<std::uint64_t>::max() - total) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    total += *entry.size;
  }
  return total;
}

std::uint64_t Space(const VirtualFileLimits& limits) {
  if (limits.space) return *limits.space;
  const std::uint64_t free = TemporaryFolderFreeSpace().value_or(0);
  return free > limits.free_space_margin ? free - limits.free_space_margin : 0;
}

// Leaves every top-level path within the classic length limit where the
// drop's folder allows, for programs that cannot open longer ones.
std::size_t TopLevelNameLimit(const std::wstring& folder) {
  const std::size_t used = folder.size() + 1;
  return used < MAX_PATH - 1 ? std::min(kMaxNameUnits, MAX_PATH - 1 - used) : kMinNameUnits;
}

// The full path of a planned item, once the system's own reading of it is the
// same path and lies inside the drop's folder; nothing otherwise.
std::optional<std::wstring> CheckedPath(const std::wstring& folder, const PlannedItem& item) {
  std::wstring path = folder;
  for (const std::u16string& component : item.path) {
    if (!IsSafeName(component)) return std::nullopt;
    path += L'\\';
    path += ToWide(component);
  }
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  if (full != path || full.compare(0, folder.size() + 1, folder + L'\\') != 0) return std::nullopt;
  return path;
}

FILETIME ToFileTime(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void SetTimes(const std::wstring& path, const VirtualFileEntry& entry, bool directory) {
  if (entry.creation_time == 0 && entry.last_access_time == 0 && entry.last_write_time == 0) return;
  const UniqueFileHandle file(::CreateFileW(ExtendedLengthPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING,
                                            directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr));
  if (!file) return;
  const FILETIME created = ToFileTime(entry.creation_time);
  const FILETIME accessed = ToFileTime(entry.last_access_time);
  const FILETIME written = ToFileTime(entry.last_write_time);
  ::SetFileTime(file.get(), entry.creation_time != 0 ? &created : nullptr,
                entry.last_access_time != 0 ? &accessed : nullptr,
                entry.last_write_time != 0 ? &written : nullptr);
}

}  // namespace

std::optional<VirtualFileDrop> ReadVirtualFileDrop(IDataObject* data,
                                                   const VirtualFileLimits& limits) {
  if (data == nullptr) return std::nullopt;
  DescriptorReading descriptor = ReadDescriptor(data, limits.max_entries);
  if (descriptor.status != DescriptorStatus::kRead || descriptor.entries.empty()) {
    return std::nullopt;
  }
  const std::uint64_t space = Space(limits);
  if (StatedTotal(descriptor.entries) > space) return std::nullopt;
  return VirtualFileDrop{std::move(descriptor.entries), space};
}

void WriteVirtualFiles(IDataObject* data, const VirtualFileDrop& drop,
                       std::vector<std::string>& items, const std::atomic<bool>& cancel) {
  const std::vector<VirtualFileEntry>& entries = drop.entries;
  const std::uint64_t space = drop.space;
  const std::optional<std::wstring> folder = CreateDropFolder();
  if (!folder) return;
  const VirtualFilePlan plan =
      PlanVirtualFiles(entries, &FoldForFileSystem, TopLevelNameLimit(*folder));
  const CLIPFORMAT contents_format = RegisteredFormat(L"FileContents");
  std::vector<std::byte> buffer(kCopyChunkSize);
  // The path of each item made; empty for the others.
  std::vector<std::wstring> made(plan.items.size());
  std::uint64_t written = 0;
  for (std::size_t index = 0; index < plan.items.size() && !cancel.load(); ++index) {
    const PlannedItem& item = plan.items[index];
    std::optional<std::wstring> path = CheckedPath(*folder, item);
    if (!path) continue;
    if (item.directory) {
      if (::CreateDirectoryW(ExtendedLengthPath(*path).c_str(), nullptr)) made[index] = *path;
      continue;
    }
    const VirtualFileEntry& entry = entries[*item.entry];
    const ContentsTarget target{*path, entry.size, space - written};
    const std::optional<std::uint64_t> bytes = WriteFileContents(
        data, contents_format, static_cast<LONG>(*item.entry), target, buffer, cancel);
    if (!bytes) continue;
    written += *bytes;
    SetTimes(*path, entry, false);
    made[index] = std::move(*path);
  }
  if (cancel.load()) {
    RemoveFolderTree(*folder);
    return;
  }
  // Writing into a folder changes its times, so folders come last, inner first.
  for (std::size_t index = plan.items.size(); index-- > 0;) {
    const PlannedItem& item = plan.items[index];
    if (!made[index].empty() && item.directory && item.entry) {
      SetTimes(made[index], entries[*item.entry], true);
    }
  }
  const std::size_t before = items.size();
  for (const std::size_t top : plan.top_level) {
    if (!made[top].empty()) items.push_back(Utf16ToUtf8(made[top]));
  }
  if (items.size() == before) RemoveFolderTree(*folder);
}
