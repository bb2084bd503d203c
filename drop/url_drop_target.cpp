#include "drop/url_drop_target.h"

#include <shlobj.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drop/drop_events.h"
#include "drop/payload_extraction.h"
#include "drop/virtual_file_extraction.h"
#include "drop/virtual_file_transfer.h"
#include "win32/com_initialization.h"
#include "win32/com_ptr.h"

namespace {

class UrlDropTarget final : public IDropTarget {
 public:
  UrlDropTarget(HWND target_window, flutter::BinaryMessenger* messenger)
      : target_window_(target_window), events_(messenger) {}

  UrlDropTarget(const UrlDropTarget&) = delete;
  UrlDropTarget& operator=(const UrlDropTarget&) = delete;

  // Registration needs OLE on this thread; the target keeps it initialised
  // for as long as it lives.
  void InitializeOle() noexcept { ole_.emplace(); }

  // The system's drag-image helper draws the dragged item's image and a
  // description while the drag is over the window. Decoration only: without
  // it, or when one of its calls fails, drops work the same.
  void CreateDragImageHelper() noexcept {
    IDropTargetHelper* helper = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IDropTargetHelper, reinterpret_cast<void**>(&helper)))) {
      drag_image_ = ComPtr<IDropTargetHelper>::Adopt(helper);
    }
  }

  void Detach() noexcept {
    events_.Detach();
    virtual_files_.Cancel();
    drag_image_.Reset();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_IDropTarget)) {
      AddRef();
      *object = static_cast<IDropTarget*>(this);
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
    if (count == 0) {
      // Normally revoked already by the owner; a failure here is expected.
      ::RevokeDragDrop(target_window_);
      delete this;
    }
    return static_cast<ULONG>(count);
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point,
                                      DWORD* effect) noexcept override {
    if (events_.detached()) return Refuse(effect);
    events_.Entered(ClientPoint(point));
    AcceptAsCopy(effect);
    if (drag_image_) {
      POINT screen{point.x, point.y};
      drag_image_->DragEnter(target_window_, data, &screen, DROPEFFECT_COPY);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) noexcept override {
    if (events_.detached()) return Refuse(effect);
    events_.Updated(ClientPoint(point));
    AcceptAsCopy(effect);
    if (drag_image_) {
      POINT screen{point.x, point.y};
      drag_image_->DragOver(&screen, DROPEFFECT_COPY);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override {
    if (events_.detached()) return S_OK;
    events_.Exited();
    if (drag_image_) drag_image_->DragLeave();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point,
                                 DWORD* effect) noexcept override {
    // Before anything that may dispatch sent messages: one of them may close
    // the window, and with it the last other reference.
    AddRef();
    const ComPtr<IDropTarget> alive = ComPtr<IDropTarget>::Adopt(this);
    if (events_.detached()) return Refuse(effect);
    // The drop's place in line, also before anything that may dispatch sent
    // messages: a drop that arrives meanwhile (in another drop's nested loop)
    // ends after this one.
    const DropOrder::Place place = events_.BeginDrop();
    events_.Updated(ClientPoint(point));
    AcceptAsCopy(effect);
    // A source in another process is read on a worker, and the drop answers
    // at once: a source that stops answering holds neither this thread nor
    // the drops after it. The drag image goes without the data object, which
    // the helper would read on this thread.
    if (virtual_files_.ExtractElsewhere(data, place)) {
      if (drag_image_) drag_image_->DragLeave();
      return S_OK;
    }
    // An object of this thread's apartment runs on this thread whoever calls
    // it: it is read here.
    std::vector<std::string> items;
    try {
      CollectDroppedItems(data, items);
    } catch (const std::exception&) {
      // Out of memory: the drop still ends, with what was found (or nothing).
    }
    std::optional<VirtualFileDrop> virtual_files;
    if (items.empty()) {
      try {
        virtual_files = ReadVirtualFileDrop(data);
      } catch (const std::exception&) {
      }
    }
    if (!virtual_files) {
      virtual_files_.EndDrop(place, std::move(items));
      EndDragImage(data, point);
      return S_OK;
    }
    // Files that exist only inside the source: copying them may take a while,
    // so the drag image goes first.
    EndDragImage(data, point);
    if (virtual_files_.Transfer(data, std::move(*virtual_files), place, items) ==
        VirtualFileTransfers::Outcome::kContinues) {
      return S_OK;
    }
    // The window may have closed while the copy ran.
    if (events_.detached()) return Refuse(effect);
    virtual_files_.EndDrop(place, std::move(items));
    return S_OK;
  }

 private:
  // Only Release destroys the target.
  ~UrlDropTarget() = default;

  static void AcceptAsCopy(DWORD* effect) noexcept {
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
  }

  static HRESULT Refuse(DWORD* effect) noexcept {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }

  void EndDragImage(IDataObject* data, POINTL point) noexcept {
    if (!drag_image_) return;
    POINT screen{point.x, point.y};
    drag_image_->Drop(data, &screen, DROPEFFECT_COPY);
  }

  // The screen point in the window's client pixels, or as it is when the
  // conversion fails.
  POINT ClientPoint(POINTL screen_point) const noexcept {
    POINT point{screen_point.x, screen_point.y};
    if (!::ScreenToClient(target_window_, &point)) point = POINT{screen_point.x, screen_point.y};
    return point;
  }

  // First, so that it ends last: after everything else, once nothing is
  // registered.
  std::optional<ScopedOleInitialization> ole_;
  HWND target_window_;
  DropEvents events_;
  VirtualFileTransfers virtual_files_{events_};
  ComPtr<IDropTargetHelper> drag_image_;
  LONG reference_count_ = 1;
};

}  // namespace

IDropTarget* InstallUrlDropTarget(HWND window, flutter::BinaryMessenger* messenger) noexcept {
  if (window == nullptr || messenger == nullptr) return nullptr;
  ::RevokeDragDrop(window);

  UrlDropTarget* created = nullptr;
  try {
    created = new UrlDropTarget(window, messenger);
  } catch (const std::exception&) {
    return nullptr;
  }
  ComPtr<IDropTarget> target = ComPtr<IDropTarget>::Adopt(created);
  if (FAILED(::RegisterDragDrop(window, target.get()))) {
    created->InitializeOle();
    if (FAILED(::RegisterDragDrop(window, target.get()))) return nullptr;
  }
  created->CreateDragImageHelper();
  return target.Detach();
}

void DetachUrlDropTarget(IDropTarget* target) noexcept {
  if (target == nullptr) return;
  static_cast<UrlDropTarget*>(target)->Detach();
  // A drag source in another process may still hold the target through
  // OLE's proxy; its next call now fails at the proxy instead of reaching us.
  ::CoDisconnectObject(target, 0);
}
