// Rules for trusting an address that arrived from outside: what the system
// reports of the region of this process's address space around it (as
// VirtualQuery describes one) must show readable memory this process owns.
// Pure code with no Windows types; builds in every tree.
#pragma once

#include <cstddef>
#include <cstdint>

struct MemoryRegion {
  std::uintptr_t base = 0;
  std::size_t size = 0;
  // Pages backed by memory (not free, not only reserved).
  bool committed = false;
  // Readable without a fault: neither inaccessible nor a guard page.
  bool readable = false;
  // Allocated by this process, not an image or a mapped view.
  bool private_memory = false;
};

// True when the address lies in the region and the region is committed and
// readable, so that reading at the address cannot fault.
bool IsReadableAddress(const MemoryRegion& region, std::uintptr_t address);

// True when the length bytes from begin (at least one) lie wholly inside the
// region, and the region is committed, readable and private.
bool HoldsPrivateBlock(const MemoryRegion& region, std::uintptr_t begin, std::size_t length);
