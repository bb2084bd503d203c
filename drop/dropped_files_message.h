// Drops that arrive as WM_DROPFILES, the shell's older protocol: the shell
// falls back to it when OLE cannot reach the view, for example from an
// unelevated Explorer to an elevated player, or when no OLE target could be
// installed on the view.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "drop/drop_events.h"

// Reports the drop as an OLE drop is reported: "entered", then "updated" at
// the drop point in the view's client pixels, then "performOperation" with
// the paths (an empty list for an empty list), and finishes the drop handle.
// The message's handle is trusted only when it is a global memory block of
// this process holding a list as the system's drop paths write one
// (GlobalBlockKindOf, IsSystemDroppedFileList: a fixed block, which only its
// bytes tell from any block of the process heap, must hold a non-empty list
// exactly as long as the block); any other handle is neither read as a drop
// nor freed, and nothing is reported. `receiver` is the window the message
// reached.
void DeliverDroppedFiles(HDROP drop, HWND receiver, HWND view, DropEvents& events) noexcept;

// For a window that cannot report drops: finishes a drop handle that passes
// the same check, and leaves any other alone.
void DiscardDroppedFiles(HDROP drop) noexcept;
