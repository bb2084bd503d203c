// Turns the data object of a drop into the dropped item list: the paths of
// dropped files, or else the links found in the first text format that has any.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <string>
#include <string_view>
#include <vector>

// Tries the dropped file list, then "UniformResourceLocatorW", Unicode text,
// "text/uri-list", "HTML Format", "UniformResourceLocator" and ANSI text, and
// stops at the first that yields an item; later formats are not requested.
// Appends to items and leaves them empty when nothing is usable. Does not keep
// or release data; a null data object yields nothing.
void CollectDroppedItems(IDataObject* data, std::vector<std::string>& items);

// Appends the non-blank paths of a dropped file list (CF_HDROP). A block that
// does not hold a complete list contributes nothing.
void ReadDroppedFileList(IDataObject* data, std::vector<std::string>& items);

// Appends what one text format holds: its whole trimmed text when that starts
// with a link prefix, otherwise every link found in it. wide is true for
// UTF-16 formats; narrow formats are taken byte for byte as UTF-8.
void ExtractFormatLinks(IDataObject* data, CLIPFORMAT format, bool wide,
                        std::vector<std::string>& items);

// The trimmed UTF-8 text of a global memory medium. Wide: every UTF-16 unit of
// the block less the trailing U+0000 units. Narrow: the bytes up to the first
// NUL, or the whole block when it holds none. Empty when the medium is not
// global memory or cannot be locked.
std::string ReadGlobalText(const STGMEDIUM& medium, bool wide);

// Plain UTF-16 to UTF-8 conversion: an unpaired surrogate becomes U+FFFD.
// Empty when the conversion fails, also for a text too long for the system call.
std::string WideToUtf8(std::wstring_view text);
