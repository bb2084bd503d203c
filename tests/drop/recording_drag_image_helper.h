// A stand-in for the system's drag-image helper: an in-process COM server
// (velunor_recording_drag_image_helper.dll) that records every call it gets.
// Tests register it as the machine-wide server of the helper's class for the
// time of a test. VELUNOR_DRAG_IMAGE_HELPER, read at each call, makes it fail:
// "fail_creation" refuses to make the object, "fail_calls" answers every
// call with E_FAIL after recording it.
#pragma once

#include <windows.h>

enum class DragImageCallKind : int { kDragEnter = 1, kDragOver, kDragLeave, kDrop, kShow };

struct DragImageCall {
  DragImageCallKind kind;
  HWND window;    // DragEnter only
  POINT point;    // DragEnter, DragOver and Drop
  DWORD effect;   // DragEnter, DragOver and Drop
  BOOL has_data;  // DragEnter and Drop: a data object was passed
};

extern "C" {
// Copies up to `capacity` of the calls recorded so far; returns how many
// there are in all.
__declspec(dllexport) int VelunorDragImageCalls(DragImageCall* calls, int capacity);
__declspec(dllexport) void VelunorClearDragImageCalls();
}
