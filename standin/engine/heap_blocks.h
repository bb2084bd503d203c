// Blocks of the process heap that a test may name in a forged message: with
// VELUNOR_STANDIN_HEAP_BLOCKS=1 the first engine allocates them from the
// process heap (HeapAlloc, as any code of the process does), fills them with
// bytes that look like a dropped-file list to a loose check, and writes each
// address to the trace. When the engine shuts down each is checked: still
// allocated and unchanged, or not (read and freed by someone).
#pragma once

namespace standin {

// A "HeapBlock" line per block: "name", "address", "size".
void AllocateHeapBlocksIfAsked();

// A "HeapBlockChecked" line per block allocated: "name" and "intact". Intact
// blocks are freed; others are left alone (freeing them again would corrupt
// the heap).
void CheckHeapBlocks();

}  // namespace standin
