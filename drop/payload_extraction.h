// Turns the data object of a drop into the dropped item list: the paths of
// dropped files, or else the links found in the first text format that has any.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "drop/text_block.h"
#include "win32/stg_medium.h"

// Tries the dropped file list, then "UniformResourceLocatorW", Unicode text,
// "text/uri-list", "HTML Format", "UniformResourceLocator" and ANSI text, and
// stops at the first that yields an item; later formats are not requested.
// Appends to items and leaves them empty when nothing is usable. Does not keep
// or release data; a null data object yields nothing.
void CollectDroppedItems(IDataObject* data, std::vector<std::string>& items);

// Appends the non-blank paths of a dropped file list (CF_HDROP). A block that
// does not hold a complete list contributes nothing.
void ReadDroppedFileList(IDataObject* data, std::vector<std::string>& items);

// The same for a dropped-file list already locked in memory (size bytes, as
// GlobalSize reports them): the shape is checked before any name is read.
void AppendDroppedFilePaths(const void* block, std::size_t size, std::vector<std::string>& items);

// Appends what one text format holds: its whole trimmed text when that starts
// with a link prefix, otherwise every link found in it. The text is read in
// the format's encoding and always reaches the list as well-formed UTF-8.
void ExtractFormatLinks(IDataObject* data, CLIPFORMAT format, TextEncoding encoding,
                        std::vector<std::string>& items);

// The identifier of a clipboard format registered by name.
CLIPFORMAT RegisteredFormat(const wchar_t* name);

// Asks data for format as one global memory block (lindex -1). True, with the
// medium taken over, only when both QueryGetData and GetData answer S_OK: a
// source's S_FALSE means the format is absent. The medium may still be of
// another kind than asked for (see HoldsGlobalMemory).
bool FetchGlobalMemory(IDataObject* data, CLIPFORMAT format, ScopedStgMedium& medium);

// A source that answers with another kind of medium is not read as memory.
bool HoldsGlobalMemory(const STGMEDIUM& medium);

// The trimmed UTF-8 text of a global memory medium. UTF-16: every unit of the
// block less the trailing U+0000 units. UTF-8 and ANSI: the bytes up to the
// first NUL, or the whole block when it holds none; UTF-8 with ill-formed
// sequences replaced by U+FFFD, ANSI converted from the system's code page.
// Empty when the medium is not global memory or cannot be locked.
std::string ReadGlobalText(const STGMEDIUM& medium, TextEncoding encoding);

// Text in the system's ANSI code page to UTF-8, as the shell converts narrow
// text for a wide caller. Empty when the conversion fails.
std::string AnsiToUtf8(std::string_view text);

// The same text as UTF-16. Empty when the conversion fails.
std::wstring AnsiToWide(std::string_view text);
