/*
 * Serves a class factory for the system's drag-image helper class, whose objects note each call
 * and its arguments instead of drawing anything. COM enters through DllGetClassObject, which hands
 * out one static factory, and the factory makes a new helper for each CreateInstance. All helpers
 * write to one list that belongs to the DLL, so the records outlive the objects and stay until
 * they are cleared. A test reads and clears that list through the two plain exported functions. An
 * environment variable, read afresh on each use, decides whether creation or the calls fail.
 */
#include "tests/drop/recording_drag_image_helper.h"

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/com_object.h"

namespace {

// The list is a function-local static, built on first use, so it does not depend on the order in
// which globals are initialised.
std::vector<DragImageCall>& Calls() {
  static std::vector<DragImageCall> calls;
  return calls;
}

std::wstring Mode() {
  wchar_t value[64] = {};
  const DWORD length = GetEnvironmentVariableW(L"VELUNOR_DRAG_IMAGE_HELPER", value, 64);
  // On success the length leaves out the terminator; when the buffer is too small it is the size
  // needed, which is 64 or more here. An unset, empty or overlong value therefore gives an empty
  // mode, which makes nothing fail.
  return length > 0 && length < 64 ? std::wstring(value, length) : std::wstring();
}

HRESULT Answer() { return Mode() == L"fail_calls" ? E_FAIL : S_OK; }

class RecordingHelper final : public ComObject<IDropTargetHelper> {
 public:
  HRESULT STDMETHODCALLTYPE DragEnter(HWND window, IDataObject* data, POINT* point,
                                      DWORD effect) noexcept override {
    Calls().push_back({DragImageCallKind::kDragEnter, window, At(point), effect, data != nullptr});
    return Answer();
  }
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override {
    // DragLeave has no arguments, so the remaining fields get fixed empty values.
    Calls().push_back({DragImageCallKind::kDragLeave, nullptr, POINT{}, 0, FALSE});
    return Answer();
  }
  HRESULT STDMETHODCALLTYPE DragOver(POINT* point, DWORD effect) noexcept override {
    Calls().push_back({DragImageCallKind::kDragOver, nullptr, At(point), effect, FALSE});
    return Answer();
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, POINT* point, DWORD effect) noexcept override {
    Calls().push_back({DragImageCallKind::kDrop, nullptr, At(point), effect, data != nullptr});
    return Answer();
  }
  HRESULT STDMETHODCALLTYPE Show(BOOL) noexcept override {
    Calls().push_back({DragImageCallKind::kShow, nullptr, POINT{}, 0, FALSE});
    return Answer();
  }

 private:
  // A null point is recorded as (-1, -1) instead of being dereferenced.
  static POINT At(const POINT* point) { return point != nullptr ? *point : POINT{-1, -1}; }
};

class Factory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: its count means nothing.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id,
                                           void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Aggregation is refused after the out pointer has been cleared, so the caller sees null on
    // this and later failures.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    RecordingHelper* helper = new (std::nothrow) RecordingHelper();
    if (helper == nullptr) return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference, and the Release after it gives up the one from
    // creation. On success the caller is left as the sole owner; if the interface is not
    // supported, that Release lets the helper go.
    const HRESULT result = helper->QueryInterface(id, object);
    helper->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    DllGetClassObject(REFCLSID clsid, REFIID id, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // In the "fail_creation" mode the answer is the same as for an unknown class, so COM gets no
  // factory at all.
  if (!IsEqualCLSID(clsid, CLSID_DragDropHelper) || Mode() == L"fail_creation") {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory.QueryInterface(id, object);
}

// Stays loaded: tests read its records after the helper is gone.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

int VelunorDragImageCalls(DragImageCall* calls, int capacity) {
  const int count = static_cast<int>(Calls().size());
  // A null buffer asks just for the count. With 5 calls recorded and a capacity of 3, the oldest 3
  // are copied and 5 is returned, so the caller can tell that its buffer was too small.
  if (calls != nullptr) std::copy_n(Calls().begin(), std::min(count, capacity), calls);
  return count;
}

void VelunorClearDragImageCalls() { Calls().clear(); }
