// Builds file group descriptor blocks, wide or narrow, as drag sources lay
// them out: for tests, benchmarks and fuzz seeds. Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DescribedFile {
  // Written as given; a name of 260 units or more fills the field with its
  // first 260 units and no terminator.
  std::u16string name;
  bool directory = false;
  std::optional<std::uint64_t> size;
  // File times; 0 leaves the time out.
  std::uint64_t creation_time = 0;
  std::uint64_t last_access_time = 0;
  std::uint64_t last_write_time = 0;
};

// The block for these files. Narrow names keep the low byte of each unit.
std::string FileGroupDescriptorBytes(const std::vector<DescribedFile>& files, bool wide = true);
