// The rules that decide whether an address from outside may be read: inside
// a committed, readable region, and for a whole block, inside a private one,
// at the edges of the region and of the address space.
#include "drop/memory_region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr std::uintptr_t kTop = std::numeric_limits<std::uintptr_t>::max();

MemoryRegion Region(std::uintptr_t base, std::size_t size) {
  return MemoryRegion{base, size, true, true, true};
}

TEST(MemoryRegion, AReadableAddressLiesInACommittedReadableRegion) {
  const MemoryRegion region = Region(0x10000, 0x1000);
  EXPECT_TRUE(IsReadableAddress(region, 0x10000));
  EXPECT_TRUE(IsReadableAddress(region, 0x10FFF));
  EXPECT_FALSE(IsReadableAddress(region, 0x11000));
  EXPECT_FALSE(IsReadableAddress(region, 0xFFFF));
  MemoryRegion reserved = region;
  reserved.committed = false;
  EXPECT_FALSE(IsReadableAddress(reserved, 0x10000));
  MemoryRegion no_access = region;
  no_access.readable = false;
  EXPECT_FALSE(IsReadableAddress(no_access, 0x10000));
  // An image's pages may be read, though no block of ours lies there.
  MemoryRegion image = region;
  image.private_memory = false;
  EXPECT_TRUE(IsReadableAddress(image, 0x10000));
  EXPECT_FALSE(IsReadableAddress(MemoryRegion{}, 0));
}

TEST(MemoryRegion, ABlockMustLieWhollyInsideAPrivateRegion) {
  const MemoryRegion region = Region(0x10000, 0x1000);
  const struct {
    std::uintptr_t begin;
    std::size_t length;
    bool held;
  } cases[] = {
      {0x10000, 0x1000, true},  // the whole region
      {0x10F00, 0x100, true},   // up to its last byte
      {0x10F00, 0x101, false},  // one byte past it
      {0x10000, 0, false},      // nothing to hold
      {0xFFFF, 2, false},       // starts before it
      {0x11000, 1, false},      // starts after it
      {0x10800, kTop, false},   // a length that would wrap around
  };
  for (const auto& block : cases) {
    EXPECT_EQ(HoldsPrivateBlock(region, block.begin, block.length), block.held)
        << std::hex << block.begin << " + " << block.length;
  }
  MemoryRegion mapped = region;
  mapped.private_memory = false;
  EXPECT_FALSE(HoldsPrivateBlock(mapped, 0x10000, 1));
  MemoryRegion reserved = region;
  reserved.committed = false;
  EXPECT_FALSE(HoldsPrivateBlock(reserved, 0x10000, 1));
}

TEST(MemoryRegion, ARegionAtTheTopOfTheAddressSpaceDoesNotWrap) {
  const MemoryRegion top = Region(kTop - 0xFFF, 0x1000);
  EXPECT_TRUE(IsReadableAddress(top, kTop));
  EXPECT_TRUE(HoldsPrivateBlock(top, kTop, 1));
  EXPECT_FALSE(HoldsPrivateBlock(top, kTop, 2));
  EXPECT_FALSE(IsReadableAddress(top, 0));
}

}  // namespace
