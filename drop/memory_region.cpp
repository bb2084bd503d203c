#include "drop/memory_region.h"

namespace {

bool Contains(const MemoryRegion& region, std::uintptr_t address) {
  // Written as a difference so that a region at the top of the address
  // space cannot wrap around.
  return address >= region.base && address - region.base < region.size;
}

}  // namespace

bool IsReadableAddress(const MemoryRegion& region, std::uintptr_t address) {
  return region.committed && region.readable && Contains(region, address);
}

bool HoldsPrivateBlock(const MemoryRegion& region, std::uintptr_t begin, std::size_t length) {
  if (length == 0 || !region.private_memory || !IsReadableAddress(region, begin)) return false;
  return length <= region.size - (begin - region.base);
}
