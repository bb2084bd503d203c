// Reading back what a virtual-file drop wrote: this run's drop folders, the
// files and folders in one, their bytes, streams of compound files and times.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Empties this run's folder when made and when gone, and tells the drop
// folders made meanwhile from those that were there before.
class RunFolderWatch {
 public:
  RunFolderWatch();
  ~RunFolderWatch();
  RunFolderWatch(const RunFolderWatch&) = delete;
  RunFolderWatch& operator=(const RunFolderWatch&) = delete;

  // The drop folders in this run's folder now.
  static std::vector<std::filesystem::path> DropFolders();
  bool IsNewDropFolder(const std::filesystem::path& folder) const;
};

// UTF-8 paths as the drop's items carry them, and back.
std::string Utf8(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& utf8);

// The file's bytes; empty when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// The bytes of a stream in a compound file, reached through its storages.
std::string ReadStorageStream(const std::filesystem::path& path,
                              const std::vector<std::wstring>& names);

// Every file and folder under folder, as sorted relative UTF-8 paths with '/'; up
// to the first entry that cannot be read.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// File times as 100-nanosecond ticks since 1601; 0 when unreadable.
std::uint64_t LastWriteTime(const std::filesystem::path& path);
std::uint64_t CreationTime(const std::filesystem::path& path);
