#include "drop/link_rules.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

// VELUNOR_LINK_NO_SIMD builds the portable byte-at-a-time path alone (tested natively).
#if (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)) && !defined(VELUNOR_LINK_NO_SIMD)
#include <emmintrin.h>
#define VELUNOR_LINK_SSE2 1
#endif

namespace {

// Byte classes for finding a link's end: terminators end it; an ampersand
// is noted, since only a link holding one can hold "&amp;".
constexpr unsigned char kEndsLink = 1;
constexpr unsigned char kAmpersand = 2;

constexpr std::array<unsigned char, 256> MakeByteClasses() {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte <= 0x20; ++byte) table[byte] = kEndsLink;
  for (unsigned char byte : {'"', '\'', ')', '<', '>', ']'}) table[byte] = kEndsLink;
  table['&'] = kAmpersand;
  return table;
}

constexpr std::array<unsigned char, 256> kByteClass = MakeByteClasses();

constexpr bool IsTrailingPunctuation(char byte) {
  return byte == '.' || byte == ',' || byte == ';';
}

constexpr std::string_view kAmpEntity = "&amp;";

// Four bytes as one number, in memory order, for comparing short runs.
constexpr std::uint32_t Quad(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

inline std::uint32_t LoadQuad(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

struct LinkEnd {
  std::size_t end;     // the first terminator at or after the start, or the text's size
  bool has_ampersand;  // whether an '&' lies before it
};

inline LinkEnd FindLinkEnd(const char* data, std::size_t from, std::size_t size) {
  std::size_t i = from;
  bool ampersand = false;
#ifdef VELUNOR_LINK_SSE2
  // Sixteen bytes at a time: a byte ends the link when it is at most 0x20
  // (unsigned) or one of the six listed characters.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  const __m128i right_paren = _mm_set1_epi8(')');
  const __m128i less = _mm_set1_epi8('<');
  const __m128i greater = _mm_set1_epi8('>');
  const __m128i right_bracket = _mm_set1_epi8(']');
  const __m128i amp = _mm_set1_epi8('&');
  while (size - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, apostrophe)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, right_paren), _mm_cmpeq_epi8(v, less)));
    hit = _mm_or_si128(hit,
                       _mm_or_si128(_mm_cmpeq_epi8(v, greater), _mm_cmpeq_epi8(v, right_bracket)));
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(hit));
    const unsigned amps = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp)));
    if (ends != 0) {
      const unsigned at = static_cast<unsigned>(std::countr_zero(ends));
      ampersand = ampersand || (amps & ((1u << at) - 1)) != 0;
      return {i + at, ampersand};
    }
    ampersand = ampersand || amps != 0;
    i += 16;
  }
#endif
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  unsigned seen = 0;
  for (; i < size; ++i) {
    const unsigned char byte_class = kByteClass[bytes[i]];
    if (byte_class == kEndsLink) break;
    seen |= byte_class;
  }
  return {i, ampersand || seen != 0};
}

// The end of the link [begin, end) once its trailing '.', ',' and ';' go.
inline std::size_t StripTrailingPunctuation(const char* data, std::size_t begin, std::size_t end) {
  while (end > begin && IsTrailingPunctuation(data[end - 1])) --end;
  return end;
}

// The size of link once "&amp;" is decoded. The entity cannot overlap
// itself, so counting its occurrences left to right counts the decodings.
inline std::size_t DecodedSize(std::string_view link) {
  std::size_t size = link.size();
  for (std::size_t at = link.find(kAmpEntity); at != std::string_view::npos;
       at = link.find(kAmpEntity, at + kAmpEntity.size())) {
    size -= kAmpEntity.size() - 1;
  }
  return size;
}

// Appends the decoded link whose decoded size is known.
inline void AppendCleanLink(std::string_view link, std::size_t decoded_size, DroppedItems& items) {
  if (decoded_size == link.size()) {
    items.emplace_back(link);
  } else {
    items.push_back(UnescapeAmp(link));
  }
}

// A link found by the scan, before it is appended: [start, end) of the text
// and its size once decoded.
struct LinkSpan {
  std::size_t start;
  std::size_t end;
  std::size_t size;
};

constexpr std::size_t kNoPrefix = static_cast<std::size_t>(-1);

// Where the link prefix whose ':' stands at colon begins, or kNoPrefix. Every
// prefix holds exactly one ':', so each prefix occurrence is found from its
// colon, and at most one prefix can end its ':' at a given colon.
inline std::size_t PrefixStartForColon(const char* data, std::size_t size, std::size_t colon) {
  const bool slashes = size - colon > 2 && data[colon + 1] == '/' && data[colon + 2] == '/';
  if (slashes && colon >= 4) {
    const std::uint32_t word = LoadQuad(data + colon - 4);
    if (word == Quad("http") || word == Quad("rtsp") || word == Quad("rtmp") ||
        word == Quad("file")) {
      return colon - 4;
    }
    if (colon >= 5 && data[colon - 1] == 's' && LoadQuad(data + colon - 5) == Quad("http")) {
      return colon - 5;
    }
  }
  if (colon >= 6 && data[colon - 2] == 'e' && data[colon - 1] == 't' &&
      LoadQuad(data + colon - 6) == Quad("magn")) {
    return colon - 6;
  }
  return kNoPrefix;
}

}  // namespace

bool IsLinkTerminator(unsigned char byte) { return kByteClass[byte] == kEndsLink; }

std::size_t LinkPrefixLengthAt(std::string_view text, std::size_t position) {
  if (position >= text.size()) return 0;
  const std::string_view rest = text.substr(position);
  // At one position at most one of the six can match.
  for (std::string_view prefix : kLinkPrefixes) {
    if (rest.starts_with(prefix)) return prefix.size();
  }
  return 0;
}

bool StartsWithLinkPrefix(std::string_view text) { return LinkPrefixLengthAt(text, 0) != 0; }

std::string UnescapeAmp(std::string_view link) {
  std::size_t amp = link.find(kAmpEntity);
  if (amp == std::string_view::npos) return std::string(link);
  std::string out;
  out.reserve(link.size() - 4);
  std::size_t copied = 0;
  while (amp != std::string_view::npos) {
    out.append(link, copied, amp - copied);
    out.push_back('&');
    copied = amp + kAmpEntity.size();
    amp = link.find(kAmpEntity, copied);
  }
  out.append(link, copied, std::string_view::npos);
  return out;
}

void CutOutLinkAt(std::string_view text, std::size_t position, DroppedItems& items) {
  if (position > text.size()) position = text.size();
  const std::size_t end = FindLinkEnd(text.data(), position, text.size()).end;
  const std::size_t clean_end = StripTrailingPunctuation(text.data(), position, end);
  const std::string_view link = text.substr(position, clean_end - position);
  AppendCleanLink(link, DecodedSize(link), items);
}

std::size_t AppendLinksFromText(std::string_view text, DroppedItems& items,
                                std::size_t output_limit) {
  const char* data = text.data();
  const std::size_t size = text.size();
  // First the links' places and sizes, so that the list grows only once.
  std::vector<LinkSpan> spans;
  std::size_t appended = 0;
  // The last link cut: links that begin inside it end where it ends, so its
  // end is found once, however many prefixes it holds.
  std::size_t run_end = 0;
  std::size_t run_clean_end = 0;
  bool run_has_ampersand = false;
  std::size_t search = 0;
  while (search < size) {
    const void* hit = std::memchr(data + search, ':', size - search);
    if (hit == nullptr) break;
    const std::size_t colon = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    search = colon + 1;
    const std::size_t start = PrefixStartForColon(data, size, colon);
    if (start == kNoPrefix) continue;
    if (appended > output_limit) break;
    if (start >= run_end) {
      // The prefix's own bytes hold no terminator: look from the colon on.
      const LinkEnd found = FindLinkEnd(data, colon + 1, size);
      run_end = found.end;
      run_has_ampersand = found.has_ampersand;
      run_clean_end = StripTrailingPunctuation(data, start, run_end);
    }
    const std::string_view link = text.substr(start, run_clean_end - start);
    const std::size_t decoded = run_has_ampersand ? DecodedSize(link) : link.size();
    spans.push_back({start, run_clean_end, decoded});
    appended += decoded + kLinkItemCost;
  }
  const std::size_t needed = items.size() + spans.size();
  if (items.capacity() < needed) items.reserve(std::max(needed, 2 * items.capacity()));
  for (const LinkSpan& span : spans) {
    AppendCleanLink(text.substr(span.start, span.end - span.start), span.size, items);
  }
  return appended;
}

namespace {

// Text is a std::string_view (copied into a whole-text item) or a
// std::string rvalue (moved into it).
template <typename Text>
void AppendWholeOrScanned(Text&& text, DroppedItems& items) {
  const std::string_view view(text);
  if (view.empty()) return;
  if (StartsWithLinkPrefix(view)) {
    items.emplace_back(std::forward<Text>(text));
    return;
  }
  AppendLinksFromText(view, items);
}

}  // namespace

void AppendTextOrLinks(std::string_view text, DroppedItems& items) {
  AppendWholeOrScanned(text, items);
}

void AppendOwnedTextOrLinks(std::string&& text, DroppedItems& items) {
  AppendWholeOrScanned(std::move(text), items);
}
