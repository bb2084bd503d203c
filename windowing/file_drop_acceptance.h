// The top-level window's acceptance of WM_DROPFILES, the shell's fallback
// when OLE cannot reach the view. An elevated process must also let the
// fallback's messages through its message filter, or an unelevated shell
// cannot deliver them.
#pragma once

#include <windows.h>

// Makes the window accept dropped files; when the process is elevated, also
// admits WM_DROPFILES and the shell's list message (0x0049) through the
// window's message filter, and nothing else. Each filter call is made
// whatever the other gave; false when one of them failed.
bool AcceptFileDrops(HWND window) noexcept;
