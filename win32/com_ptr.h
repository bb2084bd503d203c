// One counted reference to a COM object, released when the holder goes.
#pragma once

#include <unknwn.h>

#include <type_traits>
#include <utility>

template <typename Interface>
class ComPtr {
  static_assert(std::is_base_of_v<IUnknown, Interface>, "ComPtr holds COM interfaces only");

 public:
  ComPtr() noexcept = default;
  ~ComPtr() { Reset(); }

  // Adopts a reference the caller already owns (no AddRef).
  static ComPtr Adopt(Interface* object) noexcept {
    ComPtr held;
    held.object_ = object;
    return held;
  }
  ComPtr(const ComPtr& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  Interface* get() const noexcept { return object_; }
  Interface* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Hands the reference to the caller, who must release it.
  [[nodiscard]] Interface* Detach() noexcept { return std::exchange(object_, nullptr); }

  void Reset() noexcept {
    if (Interface* object = std::exchange(object_, nullptr)) object->Release();
  }

 private:
  Interface* object_ = nullptr;
};
