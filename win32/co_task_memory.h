// Memory that COM allocated for the caller (CoTaskMemAlloc), such as the
// name in a STATSTG, freed once with CoTaskMemFree.
#pragma once

#include <windows.h>
#include <objbase.h>

#include "win32/unique_handle.h"

struct CoTaskMemoryTraits {
  using Handle = wchar_t*;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle text) noexcept { ::CoTaskMemFree(text); }
};
using UniqueCoTaskString = UniqueHandle<CoTaskMemoryTraits>;
