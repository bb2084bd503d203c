// Files and folders a test makes under names that something else could take
// first (a planted link, another program's file): made new without
// following a link at the name, and removed only while the name still holds
// exactly what was made, through a handle, never by name alone.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "win32/unique_handle.h"

namespace velunor_test {

// A file's or folder's volume and index.
struct MadeIdentity {
  DWORD volume = 0;
  ULONGLONG index = 0;
  bool operator==(const MadeIdentity&) const = default;
};

std::optional<MadeIdentity> IdentityOf(HANDLE object);

// A file made new at `path`; invalid when anything is there already.
UniqueFileHandle CreateNewFile(const std::wstring& path, DWORD access, DWORD sharing,
                               SECURITY_ATTRIBUTES* attributes = nullptr);

// The identity of the file made new at `path` (then closed); none when
// anything was there already.
std::optional<MadeIdentity> MakeNewFile(const std::wstring& path);

// The identity of the folder made new at `path`; none when anything was
// there already.
std::optional<MadeIdentity> MakeNewFolder(const std::wstring& path);

// Removes the object at `path` when it is no link and is still the one
// `made` names (a folder only when empty). False when it stays.
bool RemoveIfStillMade(const std::wstring& path, const MadeIdentity& made);

// Removes an object through a handle opened with DELETE.
bool RemoveThroughHandle(HANDLE object);

}  // namespace velunor_test
