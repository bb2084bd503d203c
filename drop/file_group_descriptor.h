// Reading a file group descriptor ("FileGroupDescriptorW", or the narrow
// "FileGroupDescriptor"): the names, kinds, sizes and times of files that a
// drag source offers only as contents, such as files inside an archive, a
// phone or a mail. Pure code over (pointer, size), with no Windows types:
// nothing here reads a byte at or past block + size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The block: a 32-bit little-endian count, then that many descriptors of a
// fixed size, each: flags (offset 0), class id (4), size (20), point (28),
// attributes (36), creation time (40), access time (48), write time (56), file
// size high (64) and low (68) halves, name (72): 260 UTF-16 units (wide) or
// 260 bytes (narrow), ended by a NUL unless it fills the field.
inline constexpr std::size_t kFileDescriptorNameUnits = 260;
inline constexpr std::size_t kFileDescriptorFixedSize = 72;
inline constexpr std::size_t kWideFileDescriptorSize =
    kFileDescriptorFixedSize + 2 * kFileDescriptorNameUnits;
inline constexpr std::size_t kNarrowFileDescriptorSize =
    kFileDescriptorFixedSize + kFileDescriptorNameUnits;

// Flags that say which fields hold values.
inline constexpr std::uint32_t kDescriptorHasAttributes = 0x4;
inline constexpr std::uint32_t kDescriptorHasCreationTime = 0x8;
inline constexpr std::uint32_t kDescriptorHasAccessTime = 0x10;
inline constexpr std::uint32_t kDescriptorHasWriteTime = 0x20;
inline constexpr std::uint32_t kDescriptorHasFileSize = 0x40;
inline constexpr std::uint32_t kDirectoryAttribute = 0x10;

struct VirtualFileEntry {
  // As given: the units of the name field up to the first NUL, a path
  // relative to the drop that nobody has checked.
  std::u16string name;
  // Only when the attributes are given and hold the directory attribute.
  bool directory = false;
  // Only when the flags say the size is given; still only a claim.
  std::optional<std::uint64_t> size;
  // Times as 100-nanosecond ticks since 1601 (the system's file time); 0 when
  // not given.
  std::uint64_t creation_time = 0;
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;
};

enum class DescriptorStatus {
  kRead,
  // The block is shorter than its count says.
  kMalformed,
  // The count is above the caller's limit; nothing else was looked at.
  kTooManyEntries,
};

struct DescriptorReading {
  DescriptorStatus status = DescriptorStatus::kMalformed;
  std::vector<VirtualFileEntry> entries;
};

// Converts the bytes of a narrow name (the system's ANSI code page) to UTF-16.
using NarrowNameToUtf16 = std::u16string (*)(std::string_view bytes);

// Reads a wide or narrow descriptor block of size bytes. The count is checked
// against max_entries before anything is allocated, then against the block's
// size; only a block that holds every entry whole is read.
DescriptorReading ReadFileGroupDescriptor(const void* block, std::size_t size, bool wide,
                                          std::size_t max_entries,
                                          NarrowNameToUtf16 narrow_to_utf16);
