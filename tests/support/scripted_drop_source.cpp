/*
 * Drives a real OLE drag with no hand on the mouse. RunRealDrag puts the cursor on the first point
 * and enters DoDragDrop, whose modal loop keeps asking QueryContinueDrag; each answer moves the
 * cursor on or ends the loop.
 */
#include "tests/support/scripted_drop_source.h"

#include <utility>

ScriptedDropSource::ScriptedDropSource(std::vector<POINT> path, HRESULT ending)
    : path_(std::move(path)), ending_(ending) {}

HRESULT ScriptedDropSource::QueryInterface(REFIID interface_id, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_IDropSource)) {
    AddRef();
    *object = static_cast<IDropSource*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ScriptedDropSource::AddRef() noexcept {
  return static_cast<ULONG>(::InterlockedIncrement(&reference_count_));
}

ULONG ScriptedDropSource::Release() noexcept {
  return static_cast<ULONG>(::InterlockedDecrement(&reference_count_));
}

HRESULT ScriptedDropSource::QueryContinueDrag(BOOL, DWORD) noexcept {
  // With two points, steps 0 and 1 set the first, 2 and 3 the second, and the fifth call returns
  // ending_.
  if (step_ >= 2 * path_.size()) return ending_;
  const POINT& point = path_[step_ / 2];
  ::SetCursorPos(point.x, point.y);
  ++step_;
  return S_OK;
}

HRESULT ScriptedDropSource::GiveFeedback(DWORD) noexcept { return DRAGDROP_S_USEDEFAULTCURSORS; }

// The path must hold at least one point, as front() is read before anything else.
DragOutcome RunRealDrag(IDataObject* data, const std::vector<POINT>& path, HRESULT ending,
                        DWORD allowed_effects) {
  ::SetCursorPos(path.front().x, path.front().y);
  ScriptedDropSource source(path, ending);
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT result = ::DoDragDrop(data, &source, allowed_effects, &effect);
  return DragOutcome{result, effect};
}
