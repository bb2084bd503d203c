/*
 * Provides COM objects that work for a set amount and then return STG_E_READFAULT. The stream
 * counts the bytes it has handed out; the storage forwards its calls to a real one, except that
 * its listings are wrapped in an enumerator that counts elements. The two functions at the end
 * build these objects and are the only way in, since the classes are local to this file.
 */
#include "tests/support/faulty_media.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "win32/com_object.h"

namespace {

// A read-only stream over bytes held in memory. Reads move position_ towards good_, and good_
// never exceeds the number of bytes, which is what keeps the copy in Read within bounds.
class FailingStream final : public ComObject<IStream> {
 public:
  FailingStream(std::string bytes, std::size_t good) : bytes_(std::move(bytes)), good_(good) {}

  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG size, ULONG* read) noexcept override {
    if (read != nullptr) *read = 0;
    // The read that reaches the limit still succeeds with fewer bytes; the next one fails. With
    // good_ at 10 and reads of 8, the caller gets 8 bytes, then 2, then STG_E_READFAULT. The
    // failure is an error code, so it can't be taken for an ordinary end of stream.
    if (position_ >= good_) return STG_E_READFAULT;
    const std::size_t count = std::min<std::size_t>(size, good_ - position_);
    std::memcpy(into, bytes_.data() + position_, count);
    position_ += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) noexcept override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) noexcept override {
    // The one supported move is back to the start, after which the good bytes can be read again up
    // to the same limit. Asking for the current position or the end is refused.
    if (origin != STREAM_SEEK_SET || move.QuadPart != 0) return STG_E_INVALIDFUNCTION;
    position_ = 0;
    if (position != nullptr) position->QuadPart = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) noexcept override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) noexcept override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) noexcept override {
    if (stat == nullptr) return E_POINTER;
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    // Reports the full length, including the bytes past good_, so a reader is promised more than
    // it will receive.
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) noexcept override { return E_NOTIMPL; }

 private:
  std::string bytes_;
  std::size_t good_;
  std::size_t position_ = 0;
};

// Passes on elements from a real enumerator until left_ runs out. If the real one has fewer
// elements than that, its own end is reported first and the listing finishes without a failure.
class FailingListing final : public ComObject<IEnumSTATSTG> {
 public:
  FailingListing(ComPtr<IEnumSTATSTG> inner, ULONG listed)
      : inner_(std::move(inner)), left_(listed) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG count, STATSTG* elements, ULONG* fetched) noexcept override {
    if (fetched != nullptr) *fetched = 0;
    // An error rather than S_FALSE, which would tell the caller that the listing was complete.
    if (left_ == 0) return STG_E_READFAULT;
    ULONG got = 0;
    // The request is cut to what is left: with 3 allowed and 2 asked for each time, the calls give
    // 2, then 1, then the failure. The local count is needed because `fetched` may be null while
    // left_ must still go down by what was delivered.
    const HRESULT result = inner_->Next(std::min(count, left_), elements, &got);
    left_ -= got;
    if (fetched != nullptr) *fetched = got;
    return result;
  }
  // Skip and Reset fail from the start, even while elements are left, so a caller can't rewind to
  // get a fresh allowance.
  HRESULT STDMETHODCALLTYPE Skip(ULONG) noexcept override { return STG_E_READFAULT; }
  HRESULT STDMETHODCALLTYPE Reset() noexcept override { return STG_E_READFAULT; }
  HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG**) noexcept override { return E_NOTIMPL; }

 private:
  ComPtr<IEnumSTATSTG> inner_;
  ULONG left_;
};

// Changes only EnumElements. Streams and storages opened through it come straight from the inner
// storage, so the listing of a nested storage doesn't fail unless it is wrapped itself.
class FailingListingStorage final : public ComObject<IStorage> {
 public:
  FailingListingStorage(ComPtr<IStorage> inner, ULONG listed)
      : inner_(std::move(inner)), listed_(listed) {}

  HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                         IEnumSTATSTG** listing) noexcept override {
    IEnumSTATSTG* inner = nullptr;
    const HRESULT result = inner_->EnumElements(reserved1, reserved2, reserved3, &inner);
    if (FAILED(result)) return result;
    *listing = new (std::nothrow) FailingListing(ComPtr<IEnumSTATSTG>::Adopt(inner), listed_);
    return *listing != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                         DWORD reserved2, IStream** stream) noexcept override {
    return inner_->CreateStream(name, mode, reserved1, reserved2, stream);
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode,
                                       DWORD reserved2, IStream** stream) noexcept override {
    return inner_->OpenStream(name, reserved1, mode, reserved2, stream);
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                          DWORD reserved2, IStorage** storage) noexcept override {
    return inner_->CreateStorage(name, mode, reserved1, reserved2, storage);
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode,
                                        SNB exclude, DWORD reserved,
                                        IStorage** storage) noexcept override {
    return inner_->OpenStorage(name, priority, mode, exclude, reserved, storage);
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD count, const IID* excluded, SNB names,
                                   IStorage* to) noexcept override {
    return inner_->CopyTo(count, excluded, names, to);
  }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* name, IStorage* to,
                                          const OLECHAR* new_name, DWORD flags) noexcept override {
    return inner_->MoveElementTo(name, to, new_name, flags);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) noexcept override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() noexcept override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* name) noexcept override {
    return inner_->DestroyElement(name);
  }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* old_name,
                                          const OLECHAR* new_name) noexcept override {
    return inner_->RenameElement(old_name, new_name);
  }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* name, const FILETIME* created,
                                            const FILETIME* accessed,
                                            const FILETIME* written) noexcept override {
    return inner_->SetElementTimes(name, created, accessed, written);
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) noexcept override {
    return inner_->SetClass(clsid);
  }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) noexcept override {
    return inner_->SetStateBits(bits, mask);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) noexcept override {
    return inner_->Stat(stat, flags);
  }

 private:
  ComPtr<IStorage> inner_;
  ULONG listed_;
};

}  // namespace

ComPtr<IStream> StreamFailingAfter(std::string bytes, std::size_t good) {
  // A limit beyond the data is cut to its length, so all bytes can be read and the following read
  // still fails. The length is taken in its own statement because the bytes are moved away in the
  // next.
  const std::size_t readable = std::min(good, bytes.size());
  return ComPtr<IStream>::Adopt(new (std::nothrow) FailingStream(std::move(bytes), readable));
}

ComPtr<IStorage> StorageListingFailingAfter(ComPtr<IStorage> inner, ULONG listed) {
  return ComPtr<IStorage>::Adopt(new (std::nothrow)
                                     FailingListingStorage(std::move(inner), listed));
}
