/*
 * Presents an open file as the byte array under a compound file, so that a storage built on it is
 * written straight into that file. Each read and write carries its own offset and does not depend
 * on where the file pointer stands. The handle is borrowed: nothing here closes it, and it must
 * stay open while the object is in use.
 */
#include "drop/file_lock_bytes.h"

#include <new>

#include "win32/com_object.h"

namespace {

class FileLockBytes final : public ComObject<ILockBytes> {
 public:
  explicit FileLockBytes(HANDLE file) noexcept : file_(file) {}

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* into, ULONG count,
                                   ULONG* read) noexcept override {
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    // Reading at or past the end gives no bytes, which is not an error.
    if (!::ReadFile(file_, into, count, &done, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
      return STG_E_READFAULT;
    }
    // The caller may pass null for the count. At the end of the file done is 0 and the call still
    // succeeds.
    if (read != nullptr) *read = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* from, ULONG count,
                                    ULONG* written) noexcept override {
    OVERLAPPED at = At(offset);
    DWORD done = 0;
    // A short write is a fault even when WriteFile succeeds, and the count is then left unset.
    if (!::WriteFile(file_, from, count, &done, &at) || done != count) return STG_E_WRITEFAULT;
    if (written != nullptr) *written = done;
    return S_OK;
  }
  // This object holds no buffer of its own; the system's file cache is not forced to disk.
  HRESULT STDMETHODCALLTYPE Flush() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) noexcept override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size.QuadPart);
    // Sets the length without moving the file pointer, which SetEndOfFile would require, and can
    // both grow and cut the file. Any failure is reported as a full medium.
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
    // The flag about names can be ignored, since pwcsName stays null and leaves the caller nothing
    // to free. The zeroed lock field agrees with LockRegion, which supports no locks.
    statistics->type = STGTY_LOCKBYTES;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file_, &size)) return STG_E_ACCESSDENIED;
    statistics->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    return S_OK;
  }

 private:
  static OVERLAPPED At(ULARGE_INTEGER offset) noexcept {
    OVERLAPPED at{};
    // The 64-bit offset is split into halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = offset.LowPart;
    at.OffsetHigh = offset.HighPart;
    return at;
  }

  HANDLE file_;
};

}  // namespace

ComPtr<ILockBytes> CreateFileLockBytes(HANDLE file) noexcept {
  // Without memory this new gives null rather than throwing out of a noexcept function, and
  // WriteStorage tests the result before using it.
  return ComPtr<ILockBytes>::Adopt(new (std::nothrow) FileLockBytes(file));
}
