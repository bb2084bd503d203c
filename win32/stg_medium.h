// Ownership of a storage medium that a successful IDataObject::GetData filled:
// released exactly once with ReleaseStgMedium.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <ole2.h>

#include <utility>

class ScopedStgMedium {
 public:
  ScopedStgMedium() noexcept = default;
  // Takes over a medium that GetData filled; a medium from a failed GetData
  // must not be passed, as there is nothing to release.
  explicit ScopedStgMedium(const STGMEDIUM& filled) noexcept : medium_(filled), held_(true) {}
  ~ScopedStgMedium() { Reset(); }

  ScopedStgMedium(ScopedStgMedium&& other) noexcept
      : medium_(other.medium_), held_(std::exchange(other.held_, false)) {}
  ScopedStgMedium& operator=(ScopedStgMedium&& other) noexcept {
    if (this != &other) {
      Reset();
      medium_ = other.medium_;
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  ScopedStgMedium(const ScopedStgMedium&) = delete;
  ScopedStgMedium& operator=(const ScopedStgMedium&) = delete;

  const STGMEDIUM& get() const noexcept { return medium_; }

  void Reset() noexcept {
    if (held_) {
      held_ = false;
      ::ReleaseStgMedium(&medium_);
    }
    medium_ = STGMEDIUM{};
  }

 private:
  STGMEDIUM medium_{};
  bool held_ = false;
};
