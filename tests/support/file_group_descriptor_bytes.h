// Builds file group descriptor blocks, wide or narrow, as drag sources lay
// them out: for tests, benchmarks and fuzz seeds. Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drop/file_group_descriptor.h"

// The block for these entries, each with the attributes flag, and the size
// and times flags where they are given (a time of 0 is left out). A name is
// written as given: one of 260 units or more fills the field with its first
// 260 units and no terminator. Narrow names keep the low byte of each unit.
std::string FileGroupDescriptorBytes(const std::vector<VirtualFileEntry>& entries,
                                     bool wide = true);

// An entry as a source would describe it.
VirtualFileEntry Described(std::u16string name, std::optional<std::uint64_t> size = std::nullopt,
                           bool directory = false);
