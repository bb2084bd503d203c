// Replaces the program's global operator new and delete, so a test can make
// large allocations fail, count what is still allocated (to see that a run of
// calls gives back everything it took) and see one object freed. It is an
// object library, so allocation_hook.cpp is always linked into the test
// program itself.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocations made with operator new minus those freed with operator delete.
std::int64_t LiveAllocations();

// While alive, every operator new of at least the given size throws
// std::bad_alloc (the nothrow forms return null).
class FailingLargeAllocations {
 public:
  explicit FailingLargeAllocations(std::size_t from_size);
  ~FailingLargeAllocations();
  FailingLargeAllocations(const FailingLargeAllocations&) = delete;
  FailingLargeAllocations& operator=(const FailingLargeAllocations&) = delete;
};

// Notes whether the object at address is later freed with operator delete.
class FreeWatch {
 public:
  explicit FreeWatch(const void* address);
  ~FreeWatch();
  bool freed() const;
  FreeWatch(const FreeWatch&) = delete;
  FreeWatch& operator=(const FreeWatch&) = delete;
};
