#include "drop/url_drop_target.h"

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/payload_extraction.h"
#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "engine/standard_method_codec.h"
#include "win32/com_initialization.h"
#include "win32/com_ptr.h"

namespace {

class UrlDropTarget final : public IDropTarget {
 public:
  UrlDropTarget(HWND target_window, flutter::BinaryMessenger* messenger)
      : target_window_(target_window),
        event_channel_(messenger, std::string(kDropChannel),
                       &flutter::StandardMethodCodec::GetInstance()) {}

  UrlDropTarget(const UrlDropTarget&) = delete;
  UrlDropTarget& operator=(const UrlDropTarget&) = delete;

  // Registration needs OLE on this thread; the target keeps it initialised
  // for as long as it lives.
  void InitializeOle() noexcept { ole_.emplace(); }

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

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL point,
                                      DWORD* effect) noexcept override {
    SendPositionEvent(kDragEnteredMethod, point);
    AcceptAsCopy(effect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) noexcept override {
    SendPositionEvent(kDragUpdatedMethod, point);
    AcceptAsCopy(effect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override {
    try {
      event_channel_.InvokeMethod(std::string(kDragExitedMethod), nullptr);
    } catch (const std::exception&) {
      // Out of memory: the event is lost, the drag goes on.
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point,
                                 DWORD* effect) noexcept override {
    SendPositionEvent(kDragUpdatedMethod, point);
    SendDroppedItems(data);
    AcceptAsCopy(effect);
    return S_OK;
  }

 private:
  // Only Release destroys the target.
  ~UrlDropTarget() = default;

  static void AcceptAsCopy(DWORD* effect) noexcept {
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
  }

  void SendPositionEvent(std::string_view method, POINTL screen_point) noexcept {
    POINT point{screen_point.x, screen_point.y};
    if (!::ScreenToClient(target_window_, &point)) point = POINT{screen_point.x, screen_point.y};
    try {
      flutter::EncodableList position{flutter::EncodableValue(static_cast<double>(point.x)),
                                      flutter::EncodableValue(static_cast<double>(point.y))};
      event_channel_.InvokeMethod(std::string(method),
                                  std::make_unique<flutter::EncodableValue>(std::move(position)));
    } catch (const std::exception&) {
      // Out of memory: the event is lost, the drag goes on.
    }
  }

  // The application learns that the drop ended from "performOperation", so it
  // is sent even when collecting ran out of memory: then with an empty list.
  void SendDroppedItems(IDataObject* data) noexcept {
    try {
      std::vector<std::string> items;
      CollectDroppedItems(data, items);
      flutter::EncodableList list;
      list.reserve(items.size());
      for (std::string& item : items) list.emplace_back(std::move(item));
      event_channel_.InvokeMethod(std::string(kPerformOperationMethod),
                                  std::make_unique<flutter::EncodableValue>(std::move(list)));
      return;
    } catch (const std::exception&) {
    }
    try {
      event_channel_.InvokeMethod(
          std::string(kPerformOperationMethod),
          std::make_unique<flutter::EncodableValue>(flutter::EncodableList{}));
    } catch (const std::exception&) {
    }
  }

  // First, so that it ends last: after the channel, once nothing is registered.
  std::optional<ScopedOleInitialization> ole_;
  HWND target_window_;
  flutter::MethodChannel event_channel_;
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
  if (SUCCEEDED(::RegisterDragDrop(window, target.get()))) return target.Detach();
  created->InitializeOle();
  if (SUCCEEDED(::RegisterDragDrop(window, target.get()))) return target.Detach();
  return nullptr;
}
