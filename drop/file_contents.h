// The contents of one virtual file ("FileContents", asked for by the entry's
// index), written to a new file: from global memory or a stream through the
// bounded copy, from a storage as a compound file copied element by element.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ContentsTarget {
  // The new file's full path; it must not exist yet.
  std::wstring path;
  // The size the descriptor states, if any.
  std::optional<std::uint64_t> stated_size;
  // The most bytes the file may take.
  std::uint64_t bound = 0;
};

// Asks data for the contents of entry `index` in any of the three media and
// writes them to a new file at target.path. Returns the bytes the file takes
// on disk, or nothing when the contents could not be had or written whole, in
// which case no file is left. The medium is released before returning;
// buffer is the copy's one chunk.
std::optional<std::uint64_t> WriteFileContents(IDataObject* data, CLIPFORMAT contents_format,
                                               LONG index, const ContentsTarget& target,
                                               std::span<std::byte> buffer,
                                               const std::atomic<bool>& cancel);
