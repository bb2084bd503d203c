// A plain transcription of the link rules, byte by byte and without any
// shortcut, kept to check the fast code in drop/ against it item for item.
// Quadratic on texts with deeply nested prefixes: for tests only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "drop/link_rules.h"

namespace reference {

bool StartsWithLinkPrefix(std::string_view text);
void CutOutLinkAt(std::string_view text, std::size_t position, DroppedItems& items);
std::size_t AppendLinksFromText(std::string_view text, DroppedItems& items,
                                std::size_t output_limit = kLinkScanOutputLimit);
void AppendTextOrLinks(std::string_view text, DroppedItems& items);

// UTF-16 to UTF-8 as the system conversion does it with no flags: an
// unpaired surrogate becomes U+FFFD. Units are read unaligned.
std::string Utf16ToUtf8(const void* units, std::size_t count);

// Each byte as the code point of the same number (ISO 8859-1), in UTF-8: a
// stand-in for a code-page conversion in native tests.
std::string Latin1ToUtf8(const void* bytes, std::size_t count);

// Whether text decodes as UTF-8 into scalar values, checked code point by
// code point (shortest form, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace reference
