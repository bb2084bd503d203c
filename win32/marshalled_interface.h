// An interface pointer marshalled for another thread of this process
// (CoMarshalInterThreadInterfaceInStream). The receiving thread unmarshals it
// once; a pointer that nobody unmarshals has its marshalled reference
// released when the owner goes.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

#include "win32/com_ptr.h"

class MarshalledInterface {
 public:
  MarshalledInterface() noexcept = default;
  ~MarshalledInterface() { Reset(); }
  MarshalledInterface(MarshalledInterface&& other) noexcept
      : stream_(std::exchange(other.stream_, nullptr)) {}
  MarshalledInterface& operator=(MarshalledInterface&& other) noexcept {
    if (this != &other) {
      Reset();
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  MarshalledInterface(const MarshalledInterface&) = delete;
  MarshalledInterface& operator=(const MarshalledInterface&) = delete;

  // Marshals object on the calling thread; empty when that fails.
  template <typename Interface>
  static MarshalledInterface Marshal(Interface* object) noexcept {
    MarshalledInterface marshalled;
    if (FAILED(::CoMarshalInterThreadInterfaceInStream(__uuidof(Interface), object,
                                                       &marshalled.stream_))) {
      marshalled.stream_ = nullptr;
    }
    return marshalled;
  }

  explicit operator bool() const noexcept { return stream_ != nullptr; }

  // The interface for the calling thread's apartment; null when it cannot be
  // had. Either way the marshalled data is used up.
  template <typename Interface>
  ComPtr<Interface> Unmarshal() noexcept {
    IStream* stream = std::exchange(stream_, nullptr);
    if (stream == nullptr) return {};
    Interface* object = nullptr;
    if (FAILED(::CoGetInterfaceAndReleaseStream(stream, __uuidof(Interface),
                                                reinterpret_cast<void**>(&object)))) {
      return {};
    }
    return ComPtr<Interface>::Adopt(object);
  }

 private:
  void Reset() noexcept {
    if (IStream* stream = std::exchange(stream_, nullptr)) {
      ::CoReleaseMarshalData(stream);
      stream->Release();
    }
  }

  IStream* stream_ = nullptr;
};
