// The drop target that reports drags over a window to the application as
// method calls on the channel "desktop_drop".
#pragma once

#include <windows.h>
#include <oleidl.h>

#include "engine/binary_messenger.h"

// Registers a new drop target on window that sends "entered", "updated",
// "exited" and "performOperation" through messenger, replacing any target the
// window had. Returns the target with one reference for the caller, or null
// when window or messenger is null or registration fails even after
// initialising OLE on this thread. The caller revokes the registration and
// releases its reference before the messenger goes away.
IDropTarget* InstallUrlDropTarget(HWND window, flutter::BinaryMessenger* messenger) noexcept;

// Tells a target that InstallUrlDropTarget made, after its registration is
// revoked and before the messenger goes, that it is detached: from then on
// every method sends nothing and answers S_OK with DROPEFFECT_NONE (a drag
// source may still hold a reference), and drops still in line are never
// sent. Cancels the reads of drops and the virtual-file copies still running
// and waits for their workers at most 2 s in all, serving calls into this thread's apartment
// meanwhile. Also disconnects it from callers in other processes. The
// caller still releases its reference.
void DetachUrlDropTarget(IDropTarget* target) noexcept;
