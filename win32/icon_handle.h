// Owner of an icon loaded without LR_SHARED, which its loader must destroy.
#pragma once

#include <windows.h>

#include "win32/unique_handle.h"

struct IconHandleTraits {
  using Handle = HICON;
  static Handle None() noexcept { return nullptr; }
  static void Close(Handle icon) noexcept { ::DestroyIcon(icon); }
};
using UniqueIcon = UniqueHandle<IconHandleTraits>;
