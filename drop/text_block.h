// Reading dropped memory blocks safely: the text a wide or narrow block
// holds, its trailing blanks, and the shape check of a dropped-file list.
// Pure code over (pointer, size) pairs, with no Windows types: the caller
// locks the global block and passes its size (GlobalSize). Nothing here reads
// a byte at or past block + size. Builds in every tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// IsValidUtf8, the check RepairUtf8 repairs against.
#include "win32/utf8_check.h"

// True for the bytes removed from the end of a dropped text or file name:
// NUL, space, CR, LF and TAB.
bool IsTrailingBlank(unsigned char byte);

// text without its trailing NUL, space, CR, LF and TAB bytes; leading bytes stay.
std::string_view TrimTrailingBlanks(std::string_view text);
void TrimTrailingBlanks(std::string& text);

// A narrow block's text: its bytes up to the first NUL byte, or all of its
// bytes when it holds no NUL.
std::string_view NarrowBlockText(const void* block, std::size_t size);

// How many UTF-16 units of a wide block make its text: size / 2 (an odd last
// byte is dropped), less the trailing U+0000 units. Units after an inner
// U+0000 count. The block need not be aligned.
std::size_t WideBlockUnitCount(const void* block, std::size_t size);

// How a dropped text block is encoded: UTF-16, UTF-8 ("text/uri-list",
// "HTML Format"), or the system's ANSI code page (CF_TEXT,
// "UniformResourceLocator").
enum class TextEncoding { kUtf16, kUtf8, kAnsi };

// Converts count code units to UTF-8: UTF-16 units, which start at data
// (2-byte aligned for a locked global block, possibly unaligned in native
// tests), or ANSI bytes.
using ToUtf8Function = std::string (*)(const void* data, std::size_t count);

// The trimmed UTF-8 text of a locked block of size bytes. UTF-16: the units
// of WideBlockUnitCount converted with to_utf8 (not called when there are
// none). UTF-8 and ANSI: the bytes of NarrowBlockText; UTF-8 with every
// ill-formed sequence replaced (RepairUtf8), ANSI converted with to_utf8 (not
// called when there are none). Then TrimTrailingBlanks.
std::string ReadBlockText(const void* block, std::size_t size, TextEncoding encoding,
                          ToUtf8Function to_utf8);

// Replaces each ill-formed part of text by U+FFFD: one for every maximal part
// that could have begun a well-formed sequence, one for every other stray
// byte. ASCII bytes are never replaced or moved, so the places of links and
// of their terminators stay.
void RepairUtf8(std::string& text);

// The layout of a dropped-file list: a 20-byte header (offset of the names,
// little-endian 32 bits, at 0; a point at 4 and 8; a flag at 12; the wide
// flag, nonzero for UTF-16 names, at 16), then the names, each ended by a
// NUL (unit), the list ended by an empty name.
inline constexpr std::size_t kDroppedFileListHeaderSize = 20;

struct DroppedFileListShape {
  bool wide = false;
  std::size_t names_offset = 0;
  // The names before the empty one that ends the list.
  std::size_t name_count = 0;
};

// Checks that a block holds a complete dropped-file list before anything
// reads it as one: the header lies within the block, the names start inside
// the block and not inside the header, and the ending empty name (for a
// non-empty list, the double terminator) lies within the block, counted in
// whole units for wide names. Returns the list's shape, or nothing when the
// block is not a complete list.
std::optional<DroppedFileListShape> CheckDroppedFileList(const void* block, std::size_t size);

// How the global block holding a dropped-file list was allocated: movable
// (only the global allocator makes such a handle) or fixed (a fixed global
// block is a block of the process heap like any other).
enum class DropBlockKind { kMovable, kFixed };

// True when the block holds a list as the system's drop paths make one:
// complete (CheckDroppedFileList), the names right after the header, the
// point's flag and the wide flag each 0 or 1. A fixed block, which nothing
// but its bytes tells from any other heap block, must also name at least one
// file and end exactly where the list ends, as the paths allocate it.
bool IsSystemDroppedFileList(const void* block, std::size_t size, DropBlockKind kind);

// The drop point a dropped-file list's header records: client coordinates of
// the window dropped on, or screen coordinates when non_client is set.
struct DroppedFileListPoint {
  long x = 0;
  long y = 0;
  bool non_client = false;
};

// Nothing when the block is too small to hold the header.
std::optional<DroppedFileListPoint> ReadDroppedFileListPoint(const void* block, std::size_t size);

// Where one name of a dropped-file list lies in its block: the offset of its
// first byte and its length in the list's units (bytes for narrow names,
// UTF-16 units for wide ones), its terminator not counted.
struct DroppedFileName {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The first shape.name_count names of the list in the block, in order, found
// in one walk from shape.names_offset. Meant for the shape that
// CheckDroppedFileList returned for the same block. With any other shape the
// walk still stops at the end of the block or of the list (its empty name),
// with the names complete so far.
std::vector<DroppedFileName> DroppedFileNames(const void* block, std::size_t size,
                                              const DroppedFileListShape& shape);
