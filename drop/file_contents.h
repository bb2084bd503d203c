// The contents of one virtual file ("FileContents", asked for by the entry's
// index), written into a new file: from global memory or a stream through the
// bounded copy, from a storage as a compound file copied element by element.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct ContentsTarget {
  // The new, empty file, open for reading and writing.
  HANDLE file = INVALID_HANDLE_VALUE;
  // The size the descriptor states, if any.
  std::optional<std::uint64_t> stated_size;
  // The most bytes the file may take.
  std::uint64_t bound = 0;
};

// Asks data for the contents of entry `index` in any of the three media and
// writes them into target.file. Returns the bytes the file takes on disk, or
// nothing when the contents could not be had or written whole: a stream that
// ends before its stated size, a call to the source's stream or storage that
// fails, a storage listing that ends in an error. What was written then stays
// in the file for the caller to remove. The medium is released before
// returning; buffer is the copy's one chunk.
std::optional<std::uint64_t> WriteFileContents(IDataObject* data, CLIPFORMAT contents_format,
                                               LONG index, const ContentsTarget& target,
                                               std::span<std::byte> buffer,
                                               const std::atomic<bool>& cancel);
