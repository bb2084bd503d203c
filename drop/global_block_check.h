// Whether a handle that arrived in a message is a global memory block of this
// process, before anything reads or frees it: a handle in a forged message
// may be a small number, a pointer into the sender's address space, or an
// address of ours that no global allocation made.
#pragma once

#include <windows.h>

#include <optional>

#include "drop/text_block.h"

// The kind of global block the handle is when it is readable memory of ours
// whose global block has a size, locks, maps back to the same handle from its
// data, and lies whole in committed, readable, private pages; nothing
// otherwise. A fixed block passes these checks as any block of the process
// heap does: only its contents can tell it from one (IsSystemDroppedFileList).
std::optional<DropBlockKind> GlobalBlockKindOf(HGLOBAL block) noexcept;
