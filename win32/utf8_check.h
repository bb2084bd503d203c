// The one check of UTF-8 text that arrives from outside (dropped text, the
// application's strings). Pure code with no Windows types; builds in every
// tree, so that every layer above may use it.
#pragma once

#include <cstddef>
#include <string_view>

// The length of the well-formed sequence at the start of text (which must
// not be empty), or, as a negative number, the length of the ill-formed part
// to replace there: the maximal part that could have begun a well-formed
// sequence, or 1 for a stray byte.
std::ptrdiff_t Utf8SequenceAt(std::string_view text);

// The length of the well-formed prefix of text.
std::size_t ValidUtf8Prefix(std::string_view text);

// True when text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
