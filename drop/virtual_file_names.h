// Names for files that another program describes: made safe to create inside
// the drop's folder on Windows, whatever the descriptor says. Pure code over
// UTF-16 names, with no Windows types.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest name of one file or folder most file systems allow.
inline constexpr std::size_t kMaxNameUnits = 255;
// No name is made shorter than this, whatever a caller asks for.
inline constexpr std::size_t kMinNameUnits = 24;
// The longest ending from the last dot that shortening keeps as an extension.
inline constexpr std::size_t kMaxExtensionUnits = 16;

// A descriptor's name as components of a path inside the drop's folder:
// '/' counts as '\'; a drive ("C:"), a root ("\"), a UNC share
// ("\\server\share") or a device prefix ("\\?\", "\\.\", "\??\", with what
// they name) is dropped; each component is made safe with SafeName, and those
// left empty (among them "", "." and "..") are dropped. The first component
// is shortened to first_max_units, the others to kMaxNameUnits. Empty when
// nothing is left.
std::vector<std::u16string> SafeRelativePath(std::u16string_view name,
                                             std::size_t first_max_units = kMaxNameUnits);

// One component made safe: control characters (U+0000 to U+001F, U+007F to
// U+009F), unpaired surrogates and < > : " / \ | ? * become '_'; trailing dots
// and spaces go; a name too long is shortened keeping its extension; a
// reserved device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$,
// with any extension) gets a leading '_'. Empty when nothing is left.
// max_units is raised to kMinNameUnits when below it.
std::u16string SafeName(std::u16string_view name, std::size_t max_units = kMaxNameUnits);

// The name cut to at most max_units units: the part before the extension (the
// last dot's ending, when it is not the whole name and has at most
// kMaxExtensionUnits units) is cut, without splitting a surrogate pair, and
// loses its trailing dots and spaces. A name that fits is returned as it is.
std::u16string ShortenName(std::u16string_view name, std::size_t max_units);

// "name (number).ext": the number before the extension, the part before it
// cut so that the whole fits in max_units.
std::u16string NumberedName(std::u16string_view name, unsigned number, std::size_t max_units);

// True when Windows would take the name for a device: its part before the
// first dot, less trailing spaces, is a reserved name, in any case.
bool IsReservedDeviceName(std::u16string_view name);

// True for a name that may be created as it is inside the drop's folder: not
// empty, at most max_units units, none of the characters SafeName replaces, no
// trailing dot or space, not a reserved device name. Every name SafeName
// returns passes.
bool IsSafeName(std::u16string_view name, std::size_t max_units = kMaxNameUnits);
