/*
 * Turns a data object's file group descriptor into files on disk in two steps. ReadVirtualFileDrop
 * fetches the descriptor, weighs the sizes it states against the room available and returns the
 * entries with a byte budget. WriteVirtualFiles plans names and parents for those entries and
 * copies their contents into a new folder of the run, spending the budget as it goes. Success is
 * tracked per top-level item: one failure inside it gives up the whole item, while its siblings go
 * on. Paths reach the caller's list at the very end, once times are set, folder handles closed and
 * cancellation checked.
 */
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
#include "drop/owned_files.h"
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
  // LCMapStringEx takes the length as an int and fails on a length of zero, so such names come
  // back unfolded.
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
    // Only a format that cannot be fetched leads on to the narrow one; once a block is delivered,
    // an unusable one ends the search with an empty reading, which ReadVirtualFileDrop refuses.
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
    // The sum stops at the maximum instead of wrapping: stated sizes of 2^64 - 1 and 2 would
    // otherwise total 1 and pass the space check.
    if (*entry.size > std::numeric_limits<std::uint64_t>::max() - total) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    total += *entry.size;
  }
  return total;
}

std::uint64_t Space(const VirtualFileLimits& limits) {
  if (limits.space) return *limits.space;
  // Unknown free space counts as none. With 5 GiB free and the default margin of 1 GiB the result
  // is 4 GiB; with less free than the margin it is 0, not a wrapped huge number.
  const std::uint64_t free = TemporaryFolderFreeSpace().value_or(0);
  return free > limits.free_space_margin ? free - limits.free_space_margin : 0;
}

// Leaves every top-level path within the classic length limit where the
// drop's folder allows, for programs that cannot open longer ones.
std::size_t TopLevelNameLimit(const std::wstring& folder) {
  const std::size_t used = folder.size() + 1;
  // With a folder path of 100 units, used is 101 and the limit 158, or kMaxNameUnits if that is
  // less: 100 + 1 + 158 makes 259, which leaves one of MAX_PATH's 260 for the terminating NUL.
  return used < MAX_PATH - 1 ? std::min(kMaxNameUnits, MAX_PATH - 1 - used) : kMinNameUnits;
}

FILETIME ToFileTime(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The descriptor's times, where it gives them, through the handle the item
// was made with.
void SetTimes(HANDLE handle, const VirtualFileEntry& entry) {
  // A time of zero means the descriptor gave none; the null pointer passed for it below leaves
  // that time of the file unchanged.
  if (entry.creation_time == 0 && entry.last_access_time == 0 && entry.last_write_time == 0) return;
  const FILETIME created = ToFileTime(entry.creation_time);
  const FILETIME accessed = ToFileTime(entry.last_access_time);
  const FILETIME written = ToFileTime(entry.last_write_time);
  ::SetFileTime(handle, entry.creation_time != 0 ? &created : nullptr,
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
  // Held for the whole call, so the RunFolder object outlives a RemoveRunFolder that empties the
  // shared slot meanwhile.
  const std::shared_ptr<RunFolder> run = ThisRunFolder();
  if (!run) return;
  std::optional<HeldFolder> folder = run->CreateDropFolder();
  if (!folder) return;
  const std::vector<VirtualFileEntry>& entries = drop.entries;
  const VirtualFilePlan plan = PlanVirtualFiles(entries, &FoldForFileSystem,
                                                TopLevelNameLimit(DisplayPath(folder->final_path)));
  const CLIPFORMAT contents_format = RegisteredFormat(L"FileContents");
  std::vector<std::byte> buffer(kCopyChunkSize);
  // Each planned folder, held open while the drop's files are written into it.
  std::vector<std::optional<HeldFolder>> folders(plan.items.size());
  // The top-level item each planned item belongs to, and whether every item
  // of a top-level one was written whole.
  std::vector<std::size_t> top(plan.items.size());
  std::vector<bool> whole(plan.items.size(), true);
  std::uint64_t written = 0;
  for (std::size_t index = 0; index < plan.items.size() && !cancel.load(); ++index) {
    const PlannedItem& item = plan.items[index];
    // Relies on the plan listing a parent before what lies in it: the parent's slots in top and
    // folders must already be filled.
    top[index] = item.parent ? top[*item.parent] : index;
    // Once part of a top-level item has failed, the rest is skipped. This also guards the next
    // line: a parent folder that could not be made has cleared the flag, so its empty optional is
    // not dereferenced.
    if (!whole[top[index]]) continue;
    const HeldFolder* parent = item.parent ? &*folders[*item.parent] : &*folder;
    const std::wstring name = ToWide(item.path.back());
    if (!IsSafeName(item.path.back())) {
      whole[top[index]] = false;
      continue;
    }
    if (item.directory) {
      folders[index] = run->CreateFolder(*parent, name);
      if (!folders[index]) whole[top[index]] = false;
      continue;
    }
    const UniqueFileHandle file = run->CreateFile(*parent, name);
    const VirtualFileEntry& entry = entries[*item.entry];
    // Contents are asked for by the entry's position in the descriptor, not in the plan. The last
    // target value is the budget left: with 100 bytes allowed and 30 written, this file may take
    // 70.
    const std::optional<std::uint64_t> bytes =
        file ? WriteFileContents(data, contents_format, static_cast<LONG>(*item.entry),
                                 ContentsTarget{file.get(), entry.size, drop.space - written},
                                 buffer, cancel)
             : std::nullopt;
    if (!bytes) {
      whole[top[index]] = false;
      continue;
    }
    written += *bytes;
    SetTimes(file.get(), entry);
  }
  // Writing into a folder changes its times, so folders come last, inner first.
  for (std::size_t index = plan.items.size(); index-- > 0;) {
    const PlannedItem& item = plan.items[index];
    if (folders[index] && item.entry) SetTimes(folders[index]->handle.get(), entries[*item.entry]);
  }
  // The folders are let go before anything in them is removed.
  std::vector<std::wstring> paths(plan.items.size());
  std::vector<std::string> relative(plan.items.size());
  for (const std::size_t item : plan.top_level) {
    const std::wstring name = ToWide(plan.items[item].path.back());
    paths[item] = DisplayPath(folder->final_path + L'\\' + name);
    relative[item] = folder->relative_path + '\\' + Utf16ToUtf8(name);
  }
  folders.clear();
  // Copied because folder.reset() destroys the HeldFolder, while RemoveUnder still needs its path.
  const std::string drop_folder = folder->relative_path;
  if (cancel.load()) {
    folder.reset();
    run->RemoveUnder(drop_folder);
    return;
  }
  const std::size_t before = items.size();
  for (const std::size_t item : plan.top_level) {
    // An item the application cannot have whole is not given at all.
    if (!whole[item]) {
      run->RemoveUnder(relative[item]);
      continue;
    }
    items.push_back(Utf16ToUtf8(paths[item]));
  }
  // The list may hold earlier items, so its growth tells whether this drop gave anything; if not,
  // its folder goes too.
  if (items.size() == before) {
    folder.reset();
    run->RemoveUnder(drop_folder);
  }
}
