// Media of virtual files that break part of the way through, as a source
// does when a phone is unplugged or an archive turns out damaged.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>

#include "win32/com_ptr.h"

// A stream of bytes whose reads fail once `good` bytes have been read.
ComPtr<IStream> StreamFailingAfter(std::string bytes, std::size_t good);

// A storage that lists its first `listed` elements, then fails the listing;
// everything else goes to `inner`.
ComPtr<IStorage> StorageListingFailingAfter(ComPtr<IStorage> inner, ULONG listed);
