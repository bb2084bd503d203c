// Whether OLE holds a drop target for a window, asked by registering a probe
// target that accepts nothing; the window is left as it was.
#pragma once

#include <windows.h>
#include <ole2.h>

// Registers through register_function (a test may pass the real registration
// from behind a replaced import) and revokes the probe again if it was taken.
bool HasDropTarget(HWND window,
                   HRESULT(WINAPI* register_function)(HWND, IDropTarget*) = &::RegisterDragDrop);
