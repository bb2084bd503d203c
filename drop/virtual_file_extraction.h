// Drops of virtual files: files that live inside another program (a phone, an
// archive, a mail) and are offered only as a file group descriptor and their
// contents. They are written into a new folder of this run (see
// virtual_file_folders.h) and reach the application as the paths of the
// top-level files and folders.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drop/file_group_descriptor.h"

// A descriptor with more entries is refused whole.
inline constexpr std::size_t kMaxVirtualFileEntries = 8192;
// Room left free on the temporary folder's volume: a drop whose stated sizes
// do not fit in the free space less this is refused whole, and no drop writes
// into it.
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{1} << 30;
// Contents are copied through one buffer of this size.
inline constexpr std::size_t kCopyChunkSize = std::size_t{1} << 20;

struct VirtualFileLimits {
  std::size_t max_entries = kMaxVirtualFileEntries;
  std::uint64_t free_space_margin = kFreeSpaceMargin;
  // The bytes one drop may write; by default the temporary folder's free
  // space less the margin, as it is when the drop begins.
  std::optional<std::uint64_t> space;
};

// What a drop's descriptor offers, accepted within the limits.
struct VirtualFileDrop {
  std::vector<VirtualFileEntry> entries;
  // The bytes the drop may write.
  std::uint64_t space = 0;
};

// Reads the descriptor ("FileGroupDescriptorW", else "FileGroupDescriptor")
// and refuses it when it is missing, malformed or empty, has more entries than
// the limit, or states more bytes than the space. Quick: reads no contents.
std::optional<VirtualFileDrop> ReadVirtualFileDrop(IDataObject* data,
                                                   const VirtualFileLimits& limits = {});

// Writes each entry under a safe name into a new folder of this run and
// appends the UTF-8 paths of the top-level items in descriptor order. A file
// that cannot be had whole is left out; the descriptor's times are set where
// it gives them. When cancel is set before the end, everything written is
// removed and nothing is appended. Runs on any thread whose apartment may
// call data.
void WriteVirtualFiles(IDataObject* data, const VirtualFileDrop& drop,
                       std::vector<std::string>& items, const std::atomic<bool>& cancel);
