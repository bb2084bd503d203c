/*
 * Routes every replaced form of operator new and delete through Allocate and Free, which keep one
 * atomic count of live blocks. Two process-wide settings steer them: the size from which
 * allocations fail, and one address whose release sets a flag. The scoped classes set these on
 * construction and reset them on destruction, so two objects of the same class must not overlap.
 */
#include "tests/support/allocation_hook.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::int64_t> live_allocations{0};
std::atomic<std::size_t> failing_from{std::numeric_limits<std::size_t>::max()};
std::atomic<const void*> watched_address{nullptr};
std::atomic<bool> watched_freed{false};

void* Allocate(std::size_t size) {
  if (size >= failing_from.load()) throw std::bad_alloc();
  // malloc(0) may return null, but operator new must return a valid pointer even for size 0.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++live_allocations;
  return block;
}

void Free(void* block) noexcept {
  // Deleting null is legal and was never counted, so it must not lower the count.
  if (block == nullptr) return;
  if (block == watched_address.load()) watched_freed = true;
  --live_allocations;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

std::int64_t LiveAllocations() { return live_allocations.load(); }

FailingLargeAllocations::FailingLargeAllocations(std::size_t from_size) {
  failing_from = from_size;
}

FailingLargeAllocations::~FailingLargeAllocations() {
  failing_from = std::numeric_limits<std::size_t>::max();
}

FreeWatch::FreeWatch(const void* address) {
  // Cleared before the address is set, so a free noticed straight afterwards is not wiped out.
  watched_freed = false;
  watched_address = address;
}

FreeWatch::~FreeWatch() { watched_address = nullptr; }

bool FreeWatch::freed() const { return watched_freed.load(); }
