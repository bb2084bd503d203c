#include "drop/link_rules.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::array<bool, 256> MakeTerminatorTable() {
  std::array<bool, 256> table{};
  for (int byte = 0; byte <= 0x20; ++byte) table[byte] = true;
  for (unsigned char byte : {'"', '\'', ')', '<', '>', ']'}) table[byte] = true;
  return table;
}

constexpr std::array<bool, 256> kTerminator = MakeTerminatorTable();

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

// The index of the first terminator byte at or after from, or size.
inline std::size_t FindLinkEnd(const char* data, std::size_t from, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = from;
  while (size - i >= 4) {
    if (kTerminator[bytes[i]]) return i;
    if (kTerminator[bytes[i + 1]]) return i + 1;
    if (kTerminator[bytes[i + 2]]) return i + 2;
    if (kTerminator[bytes[i + 3]]) return i + 3;
    i += 4;
  }
  while (i < size && !kTerminator[bytes[i]]) ++i;
  return i;
}

// The end of the link [begin, end) once its trailing '.', ',' and ';' go.
inline std::size_t StripTrailingPunctuation(const char* data, std::size_t begin, std::size_t end) {
  while (end > begin && IsTrailingPunctuation(data[end - 1])) --end;
  return end;
}

// Appends the decoded link; returns its size.
inline std::size_t AppendCleanLink(std::string_view link, DroppedItems& items) {
  if (link.find(kAmpEntity) == std::string_view::npos) {
    items.emplace_back(link);
  } else {
    items.push_back(UnescapeAmp(link));
  }
  return items.back().size();
}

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

bool IsLinkTerminator(unsigned char byte) { return kTerminator[byte]; }

std::size_t LinkPrefixLengthAt(std::string_view text, std::size_t position) {
  if (position >= text.size()) return 0;
  const std::string_view rest = text.substr(position);
  // "https://" before "http://" only so that the longer one is reported; at
  // one position at most one of the six can match.
  if (rest.starts_with("https://")) return 8;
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
  const std::size_t end = FindLinkEnd(text.data(), position, text.size());
  const std::size_t clean_end = StripTrailingPunctuation(text.data(), position, end);
  AppendCleanLink(text.substr(position, clean_end - position), items);
}

std::size_t AppendLinksFromText(std::string_view text, DroppedItems& items,
                                std::size_t output_limit) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t appended = 0;
  // The last link cut: links that begin inside it end where it ends, so its
  // end is found once, however many prefixes it holds.
  std::size_t run_end = 0;
  std::size_t run_clean_end = 0;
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
      run_end = FindLinkEnd(data, colon + 1, size);
      run_clean_end = StripTrailingPunctuation(data, start, run_end);
    }
    appended += AppendCleanLink(text.substr(start, run_clean_end - start), items);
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
