/*
 * Registers one static drop target on the window and reads the answer from the result code. S_OK
 * means the place was free, so the probe is revoked and the answer is false;
 * DRAGDROP_E_ALREADYREGISTERED means another target holds it.
 */
#include "tests/support/drop_target_probe.h"

namespace {

// A drop target that accepts nothing; it only probes whether a window has one.
class ProbeTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) noexcept override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives for the whole program.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 2; }
  // The counts are constants and nothing is deleted, because the one instance is the static in
  // HasDropTarget, which OLE only borrows.
  ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL,
                                      DWORD* effect) noexcept override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) noexcept override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) noexcept override {
    *effect = DROPEFFECT_NONE;
    return S_OK;
  }
};

}  // namespace

bool HasDropTarget(HWND window, HRESULT(WINAPI* register_function)(HWND, IDropTarget*)) {
  static ProbeTarget probe;
  const HRESULT result = register_function(window, &probe);
  if (result == S_OK) {
    ::RevokeDragDrop(window);
    return false;
  }
  // Other failures, such as an invalid window handle, also read as false.
  return result == DRAGDROP_E_ALREADYREGISTERED;
}
