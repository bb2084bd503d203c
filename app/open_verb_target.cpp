/*
 * Receives the shell's file selections over COM and passes them to the inbox. The class factory
 * gives each drop target the shared inbox and the identity that callers must match. A drop first
 * checks its caller, then reads and checks the file list, then delivers it as one unit. A foreign
 * caller gets an error, while an unusable list or a closed inbox gives success with no drop
 * effect.
 */
#include "app/open_verb_target.h"

#include <oleidl.h>

#include <cstring>
#include <exception>
#include <utility>

#include "app/forwarding_protocol.h"
#include "app/launch_rules.h"
#include "drop/payload_extraction.h"
#include "drop/text_block.h"
#include "win32/caller_impersonation.h"
#include "win32/com_object.h"
#include "win32/global_lock.h"
#include "win32/stg_medium.h"
#include "win32/unique_handle.h"
#include "win32/utf16_text.h"

namespace {

bool OffersFileList(IDataObject* data) {
  FORMATETC request{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data != nullptr && data->QueryGetData(&request) == S_OK;
}

class OpenVerbDropTarget final : public ComObject<IDropTarget> {
 public:
  OpenVerbDropTarget(std::shared_ptr<OpenedItemsInbox> inbox, InstanceIdentity identity)
      : inbox_(std::move(inbox)), identity_(std::move(identity)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL,
                                      DWORD* effect) noexcept override {
    if (effect == nullptr) return E_INVALIDARG;
    // Remembered because DragOver receives no data object and can only repeat this answer.
    effect_ = OffersFileList(data) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    *effect = effect_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) noexcept override {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = effect_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override { return S_OK; }

  // Takes the files and returns: nothing waits for them to open.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL,
                                 DWORD* effect) noexcept override {
    if (effect == nullptr) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    // Comes before the data object is touched, so a refused caller's data is never read. A direct
    // call within this process has no caller to compare and goes on.
    if (IdentifyComCaller(identity_) == ComCaller::kOther) return E_ACCESSDENIED;
    std::optional<std::vector<std::wstring>> files = ReadOpenedFileList(data);
    // The effect is still DROPEFFECT_NONE here, which tells the source that nothing was taken
    // although the call itself succeeded.
    if (!files || !inbox_->Deliver(std::move(*files))) return S_OK;
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }

 private:
  std::shared_ptr<OpenedItemsInbox> inbox_;
  InstanceIdentity identity_;
  DWORD effect_ = DROPEFFECT_NONE;
};

class OpenVerbClassFactory final : public ComObject<IClassFactory> {
 public:
  OpenVerbClassFactory(std::shared_ptr<OpenedItemsInbox> inbox, InstanceIdentity identity)
      : inbox_(std::move(inbox)), identity_(std::move(identity)) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID interface_id,
                                           void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    try {
      const ComPtr<OpenVerbDropTarget> target =
          ComPtr<OpenVerbDropTarget>::Adopt(new OpenVerbDropTarget(inbox_, identity_));
      // The caller's reference comes from this query, and an interface the target lacks is
      // reported through its result.
      return target->QueryInterface(interface_id, object);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
  }

  // The player's life is its window's, not its objects'.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) noexcept override { return S_OK; }

 private:
  // Copied into each target and never moved from, so one factory can make many targets.
  std::shared_ptr<OpenedItemsInbox> inbox_;
  InstanceIdentity identity_;
};

}  // namespace

ComPtr<IClassFactory> MakeOpenVerbClassFactory(std::shared_ptr<OpenedItemsInbox> inbox,
                                               InstanceIdentity identity) noexcept {
  try {
    return ComPtr<IClassFactory>::Adopt(
        new OpenVerbClassFactory(std::move(inbox), std::move(identity)));
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::vector<std::wstring>> ReadOpenedFileList(IDataObject* data) noexcept {
  try {
    if (data == nullptr) return std::nullopt;
    // Declared before the lock, so on every return the lock goes first and the medium after it.
    ScopedStgMedium medium;
    if (!FetchGlobalMemory(data, CF_HDROP, medium) || !HoldsGlobalMemory(medium.get())) {
      return std::nullopt;
    }
    const ScopedGlobalLock lock(medium.get().hGlobal);
    if (!lock) return std::nullopt;
    // The list comes from another process: its shape and size are checked
    // before any name is read.
    const std::optional<DroppedFileListShape> shape =
        CheckDroppedFileList(lock.data(), lock.size());
    // The count is limited before it sizes the reservation below, so a foreign list cannot ask for
    // an arbitrary amount of memory.
    if (!shape || shape->name_count == 0 || shape->name_count > kMaxOpenItems) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(lock.data());
    std::vector<std::wstring> files;
    files.reserve(shape->name_count);
    for (const DroppedFileName& name : DroppedFileNames(lock.data(), lock.size(), *shape)) {
      if (name.length > kMaxOpenItemUnits) return std::nullopt;
      std::wstring file;
      if (shape->wide) {
        // Copied unit by unit: a wide name may start at an odd offset.
        file.resize(name.length);
        // The offset counts bytes and the length counts units: a name of 5 units at offset 20
        // takes the 10 bytes from 20 to 29.
        std::memcpy(file.data(), bytes + name.offset, name.length * sizeof(wchar_t));
      } else {
        // In a list that is not wide the length counts single bytes, and the text becomes UTF-16
        // before the checks below.
        file = AnsiToWide(
            std::string_view(reinterpret_cast<const char*>(bytes + name.offset), name.length));
      }
      // Files only: a name that reads as a link is no path.
      const std::u16string item = ToU16(file);
      // One unfit name drops the names already gathered too, so a selection is never opened in
      // part.
      if (!IsForwardableItem(item) || IsLaunchLink(item)) return std::nullopt;
      files.push_back(std::move(file));
    }
    return files;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Takes on the caller's identity for the length of the call, reads it from the thread's token and
// compares it with the given one. Each failure after the call context is established counts as
// kOther, so an unreadable caller is refused.
ComCaller IdentifyComCaller(const InstanceIdentity& identity) noexcept {
  const ScopedComClientImpersonation impersonation;
  // This code is itself a failure code, so it must be tested before FAILED, or direct calls would
  // be refused.
  if (impersonation.result() == RPC_E_CALL_COMPLETE) return ComCaller::kNoCallContext;
  if (FAILED(impersonation.result())) return ComCaller::kOther;
  HANDLE token = nullptr;
  // TRUE has the right to open the token checked against the process's own identity, not that of
  // the impersonated caller.
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return ComCaller::kOther;
  const UniqueKernelHandle owned(token);
  const std::optional<InstanceIdentity> caller = IdentityOfToken(token);
  return caller && *caller == identity ? ComCaller::kThisInstance : ComCaller::kOther;
}
