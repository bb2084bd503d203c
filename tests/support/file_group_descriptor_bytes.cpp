/*
 * Lays out a count followed by one fixed-size entry per file, writing each field at its byte
 * offset within the entry. Each optional field that is given also sets its bit in the entry's
 * flags, so a reader can tell a missing value from a zero one. The wide and narrow forms differ
 * only in the name field and thus in the entry size.
 */
#include "tests/support/file_group_descriptor_bytes.h"

#include <utility>

namespace {

// Stores the low byte first whatever the host's byte order: 0x0104 becomes 04 01 00 00. The four
// bytes must already exist in the string.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes[at++] = static_cast<char>(value >> shift);
}

void PutU64(std::string& bytes, std::size_t at, std::uint64_t value) {
  PutU32(bytes, at, static_cast<std::uint32_t>(value));
  PutU32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

std::string FileGroupDescriptorBytes(const std::vector<VirtualFileEntry>& files, bool wide) {
  const std::size_t entry_size = wide ? kWideFileDescriptorSize : kNarrowFileDescriptorSize;
  // Starting from zeros leaves omitted fields zero and ends names shorter than the field with a
  // terminator.
  std::string bytes(4 + files.size() * entry_size, '\0');
  PutU32(bytes, 0, static_cast<std::uint32_t>(files.size()));
  for (std::size_t index = 0; index < files.size(); ++index) {
    const VirtualFileEntry& file = files[index];
    const std::size_t at = 4 + index * entry_size;
    std::uint32_t flags = kDescriptorHasAttributes;
    PutU32(bytes, at + 36, file.directory ? kDirectoryAttribute : 0x80);
    if (file.creation_time != 0) {
      flags |= kDescriptorHasCreationTime;
      PutU64(bytes, at + 40, file.creation_time);
    }
    if (file.last_access_time != 0) {
      flags |= kDescriptorHasAccessTime;
      PutU64(bytes, at + 48, file.last_access_time);
    }
    if (file.last_write_time != 0) {
      flags |= kDescriptorHasWriteTime;
      PutU64(bytes, at + 56, file.last_write_time);
    }
    if (file.size) {
      flags |= kDescriptorHasFileSize;
      // The size has its high half first, unlike the times written by PutU64: 0x100000005 puts 1
      // at offset 64 and 5 at 68.
      PutU32(bytes, at + 64, static_cast<std::uint32_t>(*file.size >> 32));
      PutU32(bytes, at + 68, static_cast<std::uint32_t>(*file.size));
    }
    // Written last, once the optional fields have added their bits.
    PutU32(bytes, at, flags);
    const std::size_t name_at = at + kFileDescriptorFixedSize;
    for (std::size_t unit = 0; unit < file.name.size() && unit < kFileDescriptorNameUnits; ++unit) {
      if (wide) {
        bytes[name_at + 2 * unit] = static_cast<char>(file.name[unit] & 0xFF);
        bytes[name_at + 2 * unit + 1] = static_cast<char>(file.name[unit] >> 8);
      } else {
        bytes[name_at + unit] = static_cast<char>(file.name[unit] & 0xFF);
      }
    }
  }
  return bytes;
}

VirtualFileEntry Described(std::u16string name, std::optional<std::uint64_t> size, bool directory) {
  VirtualFileEntry entry;
  entry.name = std::move(name);
  entry.size = size;
  entry.directory = directory;
  return entry;
}
