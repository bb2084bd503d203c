/*
 * Makes files and folders that must be new and ties each to its volume and file index, so that a
 * later removal can tell it from something else under the same name. The making functions return
 * that identity; RemoveIfStillMade opens the name again, compares, and deletes through the same
 * handle. A link is opened as itself and gets no identity, so it never matches.
 */
#include "tests/support/made_files.h"

namespace velunor_test {

namespace {

// The object at `path` itself, a link included.
UniqueFileHandle OpenItself(const std::wstring& path, DWORD access) {
  // Backup semantics let CreateFileW open a folder; the reparse flag keeps it from following a
  // link.
  return UniqueFileHandle(::CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

std::optional<MadeIdentity> IdentityOf(HANDLE object) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (object == nullptr || object == INVALID_HANDLE_VALUE ||
      !::GetFileInformationByHandle(object, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::nullopt;
  }
  // The index comes in two halves: high 1 and low 2 give 0x100000002.
  return MadeIdentity{info.dwVolumeSerialNumber,
                      (ULONGLONG{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

UniqueFileHandle CreateNewFile(const std::wstring& path, DWORD access, DWORD sharing,
                               SECURITY_ATTRIBUTES* attributes) {
  return UniqueFileHandle(::CreateFileW(path.c_str(), access, sharing, attributes, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
}

std::optional<MadeIdentity> MakeNewFile(const std::wstring& path) {
  const UniqueFileHandle file = CreateNewFile(path, GENERIC_WRITE, FILE_SHARE_READ);
  return IdentityOf(file.get());
}

std::optional<MadeIdentity> MakeNewFolder(const std::wstring& path) {
  if (!::CreateDirectoryW(path.c_str(), nullptr)) return std::nullopt;
  return IdentityOf(OpenItself(path, FILE_READ_ATTRIBUTES).get());
}

bool RemoveThroughHandle(HANDLE object) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return ::SetFileInformationByHandle(object, FileDispositionInfo, &disposition,
                                      sizeof(disposition)) != FALSE;
}

bool RemoveIfStillMade(const std::wstring& path, const MadeIdentity& made) {
  const UniqueFileHandle object = OpenItself(path, DELETE | FILE_READ_ATTRIBUTES);
  // A failed open gives no identity, which never equals `made`, so nothing is removed then.
  return IdentityOf(object.get()) == made && RemoveThroughHandle(object.get());
}

}  // namespace velunor_test
