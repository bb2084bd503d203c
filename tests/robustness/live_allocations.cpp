/*
 * Wraps malloc and free in the global operator new and delete and keeps one atomic count of the
 * blocks outstanding. The throwing and nothrow forms each add one once malloc succeeds, delete
 * takes one off for a non-null block, and LiveAllocations reads the balance.
 */
#include "tests/robustness/live_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> live_allocations{0};

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which would pass for exhausted memory, so a zero size asks for 1
  // byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++live_allocations;
  return block;
}

void* AllocateOrNull(std::size_t size) noexcept {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++live_allocations;
  return block;
}

void Free(void* block) noexcept {
  // Deleting null is legal and was never counted in.
  if (block == nullptr) return;
  --live_allocations;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

std::int64_t LiveAllocations() { return live_allocations.load(); }
