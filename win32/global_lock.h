// A global memory block held locked for the lifetime of the object.
#pragma once

#include <windows.h>

#include <cstddef>

class ScopedGlobalLock {
 public:
  // A null handle or a discarded block gives a failed lock: data() is null
  // and nothing is unlocked later.
  explicit ScopedGlobalLock(HGLOBAL block) noexcept : block_(block), data_(::GlobalLock(block)) {}
  ~ScopedGlobalLock() {
    if (data_ != nullptr) ::GlobalUnlock(block_);
  }

  ScopedGlobalLock(const ScopedGlobalLock&) = delete;
  ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;

  explicit operator bool() const noexcept { return data_ != nullptr; }
  const void* data() const noexcept { return data_; }
  // The block's size as the allocator reports it; nothing may be read past it.
  std::size_t size() const noexcept { return data_ != nullptr ? ::GlobalSize(block_) : 0; }

 private:
  HGLOBAL block_;
  void* data_;
};
