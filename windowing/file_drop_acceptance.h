// The top-level window's acceptance of WM_DROPFILES, the shell's fallback
// when OLE cannot reach the view. An elevated process must also let the
// fallback's messages through its message filter, or an unelevated shell
// cannot deliver them.
#pragma once

#include <windows.h>

// Whether this process runs elevated, from its token.
bool IsProcessElevated() noexcept;

// Where the elevation is read from. Replaceable so that tests see both
// branches: under Wine as root every process reports itself elevated.
// Returns the previous function.
using ElevationCheck = bool (*)() noexcept;
ElevationCheck ReplaceElevationCheck(ElevationCheck check) noexcept;

// Makes the window accept dropped files; when the process is elevated, also
// allows WM_DROPFILES and the shell's list message (0x0049) in through the
// window's message filter, and nothing else. Each filter call is made
// whatever the other gave; false when one of them failed.
bool AcceptFileDrops(HWND window) noexcept;
