// A drop source for real OLE drags on this thread: it moves the cursor along
// a path, one point every two checks (OLE sees a move one check later), then
// ends the drag with the result it was given.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <cstddef>
#include <vector>

class ScriptedDropSource final : public IDropSource {
 public:
  ScriptedDropSource(std::vector<POINT> path, HRESULT ending);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override;
  // Lives on the caller's stack; the count is kept only to be honest about it.
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed,
                                              DWORD key_state) noexcept override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) noexcept override;

 private:
  std::vector<POINT> path_;
  HRESULT ending_;
  std::size_t step_ = 0;
  LONG reference_count_ = 1;
};

struct DragOutcome {
  HRESULT result;
  DWORD effect;
};

// Runs one real drag of data along path (it starts at the path's first point),
// the source allowing allowed_effects.
DragOutcome RunRealDrag(IDataObject* data, const std::vector<POINT>& path, HRESULT ending,
                        DWORD allowed_effects = DROPEFFECT_COPY | DROPEFFECT_MOVE);
