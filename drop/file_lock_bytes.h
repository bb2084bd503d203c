// The bytes under a compound file, kept in a file the player already has
// open: a storage copied from a drag source is written through the handle
// that created its file, never by reopening the file by its path.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "win32/com_ptr.h"

// A byte array over the file (opened for reading and writing). The handle is
// not owned and must outlive every reference. Null when out of memory.
ComPtr<ILockBytes> CreateFileLockBytes(HANDLE file) noexcept;
