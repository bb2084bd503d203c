/*
 * Finds links in text and converts or checks encodings, all by visiting one byte or unit at a
 * time. Text comes in through AppendTextOrLinks, which takes it whole if it starts with a prefix
 * and otherwise has AppendLinksFromText try every position and pass each match to CutOutLinkAt.
 * Results are appended to the caller's items, and the scan adds up their cost against a limit. The
 * UTF-16, Latin-1 and UTF-8 functions stand apart from this and share no state with it.
 */
#include "link_reference.h"

#include <cstdint>
#include <cstring>

namespace reference {
namespace {

// The order in which the scan tries the prefixes.
constexpr std::string_view kScanOrder[] = {"https://", "http://", "rtsp://",
                                           "rtmp://",  "file://", "magnet:"};

bool IsTerminator(unsigned char byte) {
  return byte <= 0x20 || byte == '"' || byte == '\'' || byte == ')' || byte == '<' || byte == '>' ||
         byte == ']';
}

bool IsTrailingPunctuation(char byte) { return byte == '.' || byte == ',' || byte == ';'; }

// One pass over the input, so what it writes is not decoded again: &amp;amp; gives &amp;. Near the
// end compare sees fewer than five bytes and cannot match.
std::string UnescapeAmp(const std::string& link) {
  if (link.find("&amp;") == std::string::npos) return link;
  std::string out;
  std::size_t i = 0;
  while (i < link.size()) {
    if (link.compare(i, 5, "&amp;") == 0) {
      out.push_back('&');
      i += 5;
    } else {
      out.push_back(link[i]);
      i += 1;
    }
  }
  return out;
}

}  // namespace

bool StartsWithLinkPrefix(std::string_view text) {
  for (std::string_view prefix :
       {"http://", "https://", "rtsp://", "rtmp://", "file://", "magnet:"}) {
    if (text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Position must not lie beyond the end of text, or substr throws. Punctuation goes before
// decoding, so a link ending in &amp; loses its semicolon and keeps &amp undecoded.
void CutOutLinkAt(std::string_view text, std::size_t position, DroppedItems& items) {
  std::size_t end = position;
  while (end < text.size() && !IsTerminator(static_cast<unsigned char>(text[end]))) ++end;
  std::string link(text.substr(position, end - position));
  while (!link.empty() && IsTrailingPunctuation(link.back())) link.pop_back();
  items.push_back(UnescapeAmp(link));
}

std::size_t AppendLinksFromText(std::string_view text, DroppedItems& items,
                                std::size_t output_limit) {
  std::size_t appended = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (std::string_view prefix : kScanOrder) {
      if (i + prefix.size() <= text.size() && text.substr(i, prefix.size()) == prefix) {
        // Checked before a cut, so the total may pass the limit by one item, and a limit of 0
        // still lets the first link through.
        if (appended > output_limit) return appended;
        CutOutLinkAt(text, i, items);
        appended += items.back().size() + kLinkItemCost;
        // One prefix per position is enough, and i then moves on by a single byte, so links inside
        // this link are found too.
        break;
      }
    }
  }
  return appended;
}

void AppendTextOrLinks(std::string_view text, DroppedItems& items) {
  if (text.empty()) return;
  if (StartsWithLinkPrefix(text)) {
    items.emplace_back(text);
    return;
  }
  AppendLinksFromText(text, items);
}

std::string Utf16ToUtf8(const void* units, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(units);
  // Two single bytes, low one first, make a unit, so the data needs no alignment; count is in
  // units, not bytes.
  auto unit_at = [bytes](std::size_t i) {
    return static_cast<std::uint32_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  };
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = unit_at(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && unit_at(i + 1) >= 0xDC00 &&
        unit_at(i + 1) <= 0xDFFF) {
      // D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 = 0x1F3B5; the extra step of i skips the low
      // half.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string Latin1ToUtf8(const void* bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<const unsigned char*>(bytes)[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t c = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    const std::uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    // Overlong C0 80 decodes to 0, below the 0x80 due to two bytes, and is refused.
    if (c < shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace reference
