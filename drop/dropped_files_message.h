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
// the paths (an empty list when the list is empty or malformed, so the
// application always learns that the drop ended). The list is read with the
// same checked reader as an OLE drop's. `receiver` is the window the message
// reached; the drop handle is finished on every path.
void DeliverDroppedFiles(HDROP drop, HWND receiver, HWND view, DropEvents& events) noexcept;
