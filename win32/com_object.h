// IUnknown for a COM object of one interface: QueryInterface gives out
// IUnknown and that interface, the count is interlocked, and the last Release
// deletes the object. Objects with more interfaces, or with work to do in
// Release, write their own.
#pragma once

#include <unknwn.h>

template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, __uuidof(Interface))) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(::InterlockedIncrement(&reference_count_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    const LONG count = ::InterlockedDecrement(&reference_count_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

 protected:
  // Only Release destroys the object.
  virtual ~ComObject() = default;

 private:
  LONG reference_count_ = 1;
};
