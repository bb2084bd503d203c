#include "drop/file_lock_bytes.h"

#include <new>

namespace {

class FileLockBytes final : public ILockBytes {
 public:
  explicit FileLockBytes(HANDLE file) noexcept : file_(file) {}
  FileLockBytes(const FileLockBytes&) = delete;
  FileLockBytes& operator=(const FileLockBytes&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_ILockBytes)) {
      AddRef();
      *object = static_cast<ILockBytes*>(this);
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

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* into, ULONG count,
                                   ULONG* read) noexcept override {
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    // Reading at or past the end gives no bytes, which is not an error.
    if (!::ReadFile(file_, into, count, &done, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
      return STG_E_READFAULT;
    }
    if (read != nullptr) *read = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* from, ULONG count,
                                    ULONG* written) noexcept override {
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    if (!::WriteFile(file_, from, count, &done, &at) || done != count) return STG_E_WRITEFAULT;
    if (written != nullptr) *written = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Flush() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) noexcept override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    return ::SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end)
               ? S_OK
               : STG_E_MEDIUMFULL;
  }
  // The storage is opened for this writer alone: no ranges are locked.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* statistics, DWORD) noexcept override {
    if (statistics == nullptr) return STG_E_INVALIDPOINTER;
    *statistics = STATSTG{};
    statistics->type = STGTY_LOCKBYTES;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size)) return STG_E_ACCESSDENIED;
    statistics->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    return S_OK;
  }

 private:
  ~FileLockBytes() = default;

  static OVERLAPPED At(ULARGE_INTEGER offset) noexcept {
    OVERLAPPED at{};
    at.Offset = offset.LowPart;
    at.OffsetHigh = offset.HighPart;
    return at;
  }

  HANDLE file_;
  LONG reference_count_ = 1;
};

}  // namespace

ComPtr<ILockBytes> CreateFileLockBytes(HANDLE file) noexcept {
  return ComPtr<ILockBytes>::Adopt(new (std::nothrow) FileLockBytes(file));
}
