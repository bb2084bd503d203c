#include "drop/global_block_check.h"

#include <cstdint>

#include "drop/memory_region.h"
#include "win32/global_lock.h"

namespace {

std::uintptr_t AddressOf(const void* pointer) noexcept {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// The region of this process's address space around the address, as the
// system reports it; an empty region when it reports nothing.
MemoryRegion RegionAt(const void* address) noexcept {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(address, &info, sizeof(info)) != sizeof(info)) return {};
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  MemoryRegion region;
  region.base = AddressOf(info.BaseAddress);
  region.size = info.RegionSize;
  region.committed = info.State == MEM_COMMIT;
  region.readable = (info.Protect & kReadable) != 0 && (info.Protect & PAGE_GUARD) == 0;
  region.private_memory = info.Type == MEM_PRIVATE;
  return region;
}

}  // namespace

std::optional<DropBlockKind> GlobalBlockKindOf(HGLOBAL block) noexcept {
  // Refused before the global functions look behind the value: null, small
  // numbers, and addresses that are free or reserved here, as another
  // process's pointers usually are.
  if (block == nullptr || !IsReadableAddress(RegionAt(block), AddressOf(block))) {
    return std::nullopt;
  }
  const SIZE_T size = ::GlobalSize(block);
  if (size == 0) return std::nullopt;
  const ScopedGlobalLock lock(block);
  if (!lock) return std::nullopt;
  // GlobalLock hands back any address that is not a handle unchanged (stack,
  // VirtualAlloc and private heap addresses among them); only data that the
  // global allocator made maps back to its handle.
  if (::GlobalHandle(lock.data()) != block) return std::nullopt;
  if (!HoldsPrivateBlock(RegionAt(lock.data()), AddressOf(lock.data()), size)) {
    return std::nullopt;
  }
  // A movable handle is not the address of its data; a fixed block's is.
  return lock.data() == block ? DropBlockKind::kFixed : DropBlockKind::kMovable;
}
