/*
 * Walks UTF-8 text sequence by sequence: the lead byte sets the length and the second byte's
 * range, and the prefix scan adds up lengths until a negative one stops it.
 */
#include "win32/utf8_check.h"

#include <cstdint>
#include <cstring>

std::ptrdiff_t Utf8SequenceAt(std::string_view text) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes 80 to BF, C0 and C1 (overlong only), and F5 upward begin no sequence.
    return -1;
  }
  std::size_t at = 1;
  // E2 82 41 stops with at == 2 and gives -2, as does text ending after E2 82.
  for (; at < length && at < text.size(); ++at) {
    const unsigned char low = at == 1 ? second_low : 0x80;
    const unsigned char high = at == 1 ? second_high : 0xBF;
    if (byte(at) < low || byte(at) > high) break;
  }
  return at == length ? static_cast<std::ptrdiff_t>(length) : -static_cast<std::ptrdiff_t>(at);
}

std::size_t ValidUtf8Prefix(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Eight ASCII bytes at a time, the common case.
    if (text.size() - at >= 8) {
      std::uint64_t word = 0;
      // Copied because the address may be unaligned; the mask test works in either byte order.
      std::memcpy(&word, text.data() + at, sizeof(word));
      if ((word & 0x8080808080808080ull) == 0) {
        at += 8;
        continue;
      }
    }
    // The loop condition keeps this substring non-empty, as Utf8SequenceAt requires.
    const std::ptrdiff_t length = Utf8SequenceAt(text.substr(at));
    if (length < 0) return at;
    at += static_cast<std::size_t>(length);
  }
  return at;
}

bool IsValidUtf8(std::string_view text) { return ValidUtf8Prefix(text) == text.size(); }
