/*
 * Parses a block of fixed-size file descriptors into entries. ReadFileGroupDescriptor checks the
 * count and the block's size first, and the helpers rely on it: they read at fixed offsets without
 * testing the block's bounds. Numbers are put together byte by byte, so the block needs no
 * alignment.
 */
#include "drop/file_group_descriptor.h"

namespace {

std::uint32_t ReadU32(const unsigned char* bytes) {
  // Each byte is widened before its shift, because a byte promoted to int and shifted by 24 could
  // reach the sign bit. The bytes 0x10, 0x02, 0, 0 give 0x210.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Two 32-bit halves, low first, as a file time is laid out.
std::uint64_t ReadU64(const unsigned char* bytes) {
  return static_cast<std::uint64_t>(ReadU32(bytes + 4)) << 32 | ReadU32(bytes);
}

std::u16string WideName(const unsigned char* field) {
  std::u16string name;
  for (std::size_t unit = 0; unit < kFileDescriptorNameUnits; ++unit) {
    // The low byte comes first: 0x41 then 0x00 is the letter A. Surrogates are copied as they
    // stand, paired or not.
    const auto value = static_cast<char16_t>(field[2 * unit] | field[2 * unit + 1] << 8);
    if (value == 0) break;
    name.push_back(value);
  }
  return name;
}

std::u16string NarrowName(const unsigned char* field, NarrowNameToUtf16 narrow_to_utf16) {
  std::size_t length = 0;
  while (length < kFileDescriptorNameUnits && field[length] != 0) ++length;
  if (length == 0) return {};
  // The converter gets the bytes without the NUL and is not called for an empty name.
  return narrow_to_utf16(std::string_view(reinterpret_cast<const char*>(field), length));
}

VirtualFileEntry ReadEntry(const unsigned char* descriptor, bool wide,
                           NarrowNameToUtf16 narrow_to_utf16) {
  VirtualFileEntry entry;
  const std::uint32_t flags = ReadU32(descriptor);
  if (flags & kDescriptorHasAttributes) {
    entry.directory = (ReadU32(descriptor + 36) & kDirectoryAttribute) != 0;
  }
  if (flags & kDescriptorHasCreationTime) entry.creation_time = ReadU64(descriptor + 40);
  if (flags & kDescriptorHasAccessTime) entry.last_access_time = ReadU64(descriptor + 48);
  if (flags & kDescriptorHasWriteTime) entry.last_write_time = ReadU64(descriptor + 56);
  if (flags & kDescriptorHasFileSize) {
    // The high half is stored first here, unlike in the file times, so ReadU64 would swap the two.
    // High 1 and low 0 make 4 GiB.
    entry.size =
        static_cast<std::uint64_t>(ReadU32(descriptor + 64)) << 32 | ReadU32(descriptor + 68);
  }
  const unsigned char* name_field = descriptor + kFileDescriptorFixedSize;
  entry.name = wide ? WideName(name_field) : NarrowName(name_field, narrow_to_utf16);
  return entry;
}

}  // namespace

DescriptorReading ReadFileGroupDescriptor(const void* block, std::size_t size, bool wide,
                                          std::size_t max_entries,
                                          NarrowNameToUtf16 narrow_to_utf16) {
  DescriptorReading reading;
  // Early returns keep the default status, kMalformed, unless they set another.
  if (block == nullptr || size < 4) return reading;
  const auto* bytes = static_cast<const unsigned char*>(block);
  const std::size_t count = ReadU32(bytes);
  if (count > max_entries) {
    reading.status = DescriptorStatus::kTooManyEntries;
    return reading;
  }
  // A wide entry takes 72 + 520 = 592 bytes and a narrow one 332. A wide block of 1188 bytes has
  // room for (1188 - 4) / 592 = 2 entries, so a count of 3 is malformed; bytes beyond the counted
  // entries are ignored.
  const std::size_t entry_size = wide ? kWideFileDescriptorSize : kNarrowFileDescriptorSize;
  // Divided rather than multiplied, so that no count can overflow the check.
  if ((size - 4) / entry_size < count) return reading;

  reading.entries.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    reading.entries.push_back(ReadEntry(bytes + 4 + index * entry_size, wide, narrow_to_utf16));
  }
  // A count of 0 also gets here and gives kRead with no entries.
  reading.status = DescriptorStatus::kRead;
  return reading;
}
