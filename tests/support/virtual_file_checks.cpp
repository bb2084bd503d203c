/*
 * Reads back from disk what a drop wrote and clears this run's folder before and after a test.
 * Missing data comes back as a value a test can compare: an empty list, empty bytes, zero ticks,
 * or a bracketed text naming the step that failed. Compound files are walked storage by storage
 * down to one stream, and both file times come from the same attribute query.
 */
#include "tests/support/virtual_file_checks.h"

#include <objbase.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "drop/virtual_file_folders.h"
#include "win32/com_ptr.h"

namespace {

// The shift binds tighter than the bitwise or, so a high part of 1 and a low part of 5 give
// 4294967301.
std::uint64_t Ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

WIN32_FILE_ATTRIBUTE_DATA Attributes(const std::filesystem::path& path) {
  // Zeroed first, so that a failed query leaves both times at 0 instead of stack garbage.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return data;
}

}  // namespace

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

RunFolderWatch::RunFolderWatch() { RemoveRunFolder(); }

RunFolderWatch::~RunFolderWatch() { RemoveRunFolder(); }

std::vector<std::filesystem::path> RunFolderWatch::DropFolders() {
  std::vector<std::filesystem::path> folders;
  const std::optional<std::wstring> run = ThisRunFolderPath();
  if (!run) return folders;
  // With the error code, a run folder that does not exist gives an empty range, and so an empty
  // list, instead of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(*run, error)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  return folders;
}

bool RunFolderWatch::IsNewDropFolder(const std::filesystem::path& folder) const {
  // Newness is judged by place alone: the constructor cleared the run folder, so a directory
  // directly inside it counts as made since. A folder one level deeper fails the parent
  // comparison.
  const std::optional<std::wstring> run = ThisRunFolderPath();
  return run && folder.parent_path() == std::filesystem::path(*run) &&
         std::filesystem::is_directory(folder);
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadStorageStream(const std::filesystem::path& path,
                              const std::vector<std::wstring>& names) {
  IStorage* opened = nullptr;
  // The empty check comes first because names.back() below needs at least one name.
  if (names.empty() ||
      FAILED(::StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                              &opened))) {
    return "<no compound file>";
  }
  // A storage opened inside another is usable only while that one is open.
  std::vector<ComPtr<IStorage>> storages{ComPtr<IStorage>::Adopt(opened)};
  // Stops before the last name, which is the stream: {"a", "b", "s"} opens storages a and b, then
  // reads s. A single name skips the loop and is read from the root.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    IStorage* inner = nullptr;
    if (FAILED(storages.back()->OpenStorage(
            names[i].c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &inner))) {
      return "<no storage>";
    }
    storages.push_back(ComPtr<IStorage>::Adopt(inner));
  }
  IStream* stream = nullptr;
  if (FAILED(storages.back()->OpenStream(names.back().c_str(), nullptr,
                                         STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) {
    return "<no stream>";
  }
  // Declared after the storages, so the stream is released before them.
  const ComPtr<IStream> held = ComPtr<IStream>::Adopt(stream);
  std::string bytes;
  char buffer[65536];
  ULONG read = 0;
  // At the end of the stream Read succeeds with a count of 0, which ends the loop. A failing read
  // also ends it and keeps the bytes gathered so far.
  while (SUCCEEDED(held->Read(buffer, sizeof buffer, &read)) && read > 0)
    bytes.append(buffer, read);
  return bytes;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  std::error_code error;
  // Stepped with the error code: an entry that cannot be read (one being
  // deleted) ends the listing instead of throwing.
  for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
       !error && entry != end; entry.increment(error)) {
    const std::u8string relative = entry->path().lexically_relative(folder).generic_u8string();
    entries.emplace_back(relative.begin(), relative.end());
  }
  // Directory order is unspecified, so sorting lets tests compare against a fixed list.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::uint64_t LastWriteTime(const std::filesystem::path& path) {
  return Ticks(Attributes(path).ftLastWriteTime);
}

std::uint64_t CreationTime(const std::filesystem::path& path) {
  return Ticks(Attributes(path).ftCreationTime);
}
