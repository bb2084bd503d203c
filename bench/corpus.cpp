/*
 * Builds synthetic texts in memory, each fully determined by its kind, size and seed.
 * GenerateCorpus seeds one Random and passes it by reference to the builder for that kind, which
 * appends to a string until the wanted size is reached. The sentence, link and markup helpers
 * share that generator, and each value they draw moves it on. The bytes therefore depend on the
 * order and number of draws: adding, removing or swapping one changes whatever random text
 * follows.
 */
#include "corpus.h"

namespace {

// SplitMix64: small, fast and the same everywhere (unlike the standard
// library's distributions).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // The state steps by a fixed odd constant and wraps modulo 2^64, which is defined for unsigned
    // arithmetic. The lines below only mix a copy, so the sequence depends on the seed alone.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound).
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }
  // Uses up one draw whatever the percentage: 0 is never true, 100 always is.
  bool Percent(unsigned percent) { return Below(100) < percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    // N comes from the array itself, so adding or removing an entry changes which item a given
    // draw selects, and with it the generated text.
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// No word may form a link prefix with what follows it (no "magnet", no "//").
constexpr std::string_view kWords[] = {
    "the",        "music",   "player",  "plays",  "every",    "song",    "from",    "your",
    "library",    "and",     "album",   "artist", "track",    "while",   "window",  "shows",
    "cover",      "art",     "of",      "a",      "long",     "evening", "quiet",   "river",
    "light",      "over",    "hills",   "we",     "listened", "to",      "records", "until",
    "morning",    "café",    "naïve",   "Größe",  "Straße",   "déjà",    "vu",      "日本語",
    "音楽",       "Привет",  "мир",     "música", "canción",  "élan",    "über",    "fjord",
    "smørrebrød", "χαίρετε", "σας",     "שלום",   "مرحبا",    "नमस्ते",    "한국어",  "노래",
    "playlist",   "volume",  "shuffle", "repeat", "stream",   "chapter", "verse",   "chorus"};

constexpr std::string_view kHosts[] = {
    "www.example.com",  "media.example.org", "cdn.example.net",   "music.example.co.uk",
    "video.example.io", "files.example.de",  "stream.example.tv", "static.example.jp"};

void AppendNumber(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void AppendHex(std::string& out, Random& random, std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digits; ++i) out.push_back(kHex[random.Below(16)]);
}

// Puts single spaces between words and none at the end, so callers can add punctuation directly. A
// count of 0 appends nothing.
void AppendWords(std::string& out, Random& random, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.push_back(' ');
    out += random.Pick(kWords);
  }
}

void AppendSentence(std::string& out, Random& random) {
  // Of the ten values, 0 gives a "Note: " opening, 1 a time of day, and the other eight no opening
  // at all.
  const std::size_t kind = random.Below(10);
  if (kind == 0) {
    out += "Note: ";
  } else if (kind == 1) {
    out += "At ";
    AppendNumber(out, random.Below(24));
    out += ":";
    // Starting at 10 keeps the minutes at two digits (10 to 59) without padding. The hour has none
    // either, as in "At 7:42 ".
    AppendNumber(out, 10 + random.Below(50));
    out += " ";
  }
  // Between 4 and 17 words.
  AppendWords(out, random, 4 + random.Below(14));
  if (random.Percent(25)) {
    out += ", ";
    AppendWords(out, random, 2 + random.Below(8));
  }
  if (random.Percent(8)) {
    out += " (";
    AppendWords(out, random, 1 + random.Below(4));
    out += ")";
  }
  if (random.Percent(6)) {
    out += "; ratio 3:";
    AppendNumber(out, random.Below(9) + 1);
  }
  // The second draw happens only when the first fails, so about 85% of sentences end in a full
  // stop and 7.5% each in a question or exclamation mark. The trailing space separates the next
  // sentence.
  out += random.Percent(85) ? ". " : (random.Percent(50) ? "? " : "! ");
}

void AppendWebLink(std::string& out, Random& random) {
  out += random.Percent(80) ? "https://" : "http://";
  out += random.Pick(kHosts);
  out += "/watch?v=";
  AppendHex(out, random, 11);
  // The ampersand is escaped because this link is placed inside an HTML attribute; a reader has to
  // unescape it to get the real address.
  out += "&amp;list=PL";
  AppendHex(out, random, 16);
  if (random.Percent(50)) {
    out += "&amp;index=";
    AppendNumber(out, random.Below(200));
  }
}

void AppendMagnet(std::string& out, Random& random) {
  out += "magnet:?xt=urn:btih:";
  AppendHex(out, random, 40);
  out += "&amp;dn=";
  out += random.Pick(kWords);
  out += "+";
  out += random.Pick(kWords);
  out += "&amp;tr=udp%3A%2F%2Ftracker.example.org%3A1337";
}

void AppendHtmlBlock(std::string& out, Random& random) {
  out += "<div class=\"track\" style=\"padding: 4px; color: #333\">\n<h3>";
  AppendWords(out, random, 2 + random.Below(4));
  out += "</h3>\n<p>";
  AppendSentence(out, random);
  out += "<a href=\"";
  AppendWebLink(out, random);
  out += "\">";
  AppendWords(out, random, 1 + random.Below(4));
  out += "</a> ";
  AppendSentence(out, random);
  out += "</p>\n<img src=\"https://";
  out += random.Pick(kHosts);
  out += "/img/";
  AppendHex(out, random, 2);
  out += "/";
  AppendHex(out, random, 2);
  out += "/";
  AppendNumber(out, random.Below(100000));
  out += ".jpg\" alt=\"cover\" width=\"120\" height=\"120\">\n";
  if (random.Percent(15)) {
    // Single quotes here, double quotes around the other links, so both ways of ending an
    // attribute value occur.
    out += "<a href='";
    AppendMagnet(out, random);
    out += "'>torrent</a>\n";
  }
  if (random.Percent(10)) {
    out += "<a href=\"rtsp://cam-";
    AppendNumber(out, random.Below(100));
    out += ".example.org:554/live/ch";
    AppendNumber(out, random.Below(8));
    out += "\">live</a>\n";
  }
  if (random.Percent(20)) {
    out += "<p>See also http://";
    out += random.Pick(kHosts);
    out += "/notes/";
    AppendNumber(out, random.Below(5000));
    // This link stands in running text with no quotes around it; a comma and a space follow its
    // number directly.
    out += ", ";
    AppendSentence(out, random);
    out += "</p>\n";
  }
  out += "</div>\n";
}

// Blocks are added whole and the closing markup comes after the loop, so the result is longer than
// size. A size of 0 still yields the header and an empty page.
std::string Html(std::size_t size, Random& random) {
  std::string out =
      "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000000\r\n"
      "StartFragment:0000000141\r\nEndFragment:0000000000\r\n"
      "SourceURL:https://www.example.com/music/library?page=1&amp;sort=artist\r\n"
      "<html><head><meta charset=\"utf-8\"><title>Bibliothèque — 音楽</title>"
      "<style>body{font-family: Arial, sans-serif; margin: 0} a:hover{color: #c00}</style>"
      "</head><body>\n<!--StartFragment-->\n";
  while (out.size() < size) AppendHtmlBlock(out, random);
  out += "<!--EndFragment-->\n</body></html>";
  return out;
}

std::string Prose(std::size_t size, Random& random) {
  std::string out;
  while (out.size() < size) {
    // Each paragraph has 3 to 8 sentences and is finished even when size is passed midway.
    const std::size_t sentences = 3 + random.Below(6);
    for (std::size_t i = 0; i < sentences; ++i) AppendSentence(out, random);
    out += "\r\n\r\n";
  }
  return out;
}

std::string UriList(std::size_t size, Random& random) {
  std::string out = "# Playlist exported by the player\r\n";
  while (out.size() < size) {
    // One draw picks the link type by ranges: 60% https tracks, 10% radio streams, 5% rtsp, 5%
    // rtmp, 15% local files and 5% magnets. A draw of 72, for example, falls below 75 and gives
    // rtsp.
    const std::size_t kind = random.Below(100);
    if (kind < 60) {
      out += "https://";
      out += random.Pick(kHosts);
      out += "/library/artist-";
      AppendNumber(out, random.Below(1000));
      out += "/album-";
      AppendNumber(out, random.Below(1000));
      out += "/track-";
      AppendNumber(out, random.Below(30));
      out += ".mp3";
    } else if (kind < 70) {
      out += "http://radio.example.net:8000/stream/";
      AppendNumber(out, random.Below(1000));
    } else if (kind < 75) {
      out += "rtsp://cam-";
      AppendNumber(out, random.Below(100));
      out += ".example.org:554/live/ch";
      AppendNumber(out, random.Below(8));
    } else if (kind < 80) {
      out += "rtmp://live.example.tv/app/stream";
      AppendNumber(out, random.Below(10000));
    } else if (kind < 95) {
      out += "file:///C:/Users/Me/Music/";
      // The word goes in as raw UTF-8, so some file links mix unescaped non-ASCII letters with
      // "%20" escapes.
      out += random.Pick(kWords);
      out += "%20";
      AppendNumber(out, random.Below(100));
      out += "/Track%20";
      AppendNumber(out, random.Below(30));
      out += ".flac";
    } else {
      out += "magnet:?xt=urn:btih:";
      AppendHex(out, random, 40);
      // A bare ampersand, since this list is plain text and not markup.
      out += "&dn=";
      out += random.Pick(kWords);
    }
    out += "\r\n";
  }
  return out;
}

std::string HttpRun(std::size_t size) {
  std::string out = "see ";
  while (out.size() < size) out += "http://";
  out.resize(size);
  return out;
}

}  // namespace

std::string_view CorpusName(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::kHtml:
      return "html";
    case CorpusKind::kProse:
      return "prose";
    case CorpusKind::kUriList:
      return "uri-list";
    case CorpusKind::kHttpRun:
      return "http-run";
  }
  // Reached only by a value outside the named kinds.
  return "unknown";
}

std::size_t CorpusDefaultSize(CorpusKind kind) {
  return kind == CorpusKind::kHttpRun ? std::size_t{1} << 20 : std::size_t{8} << 20;
}

std::string GenerateCorpus(CorpusKind kind, std::size_t size, std::uint64_t seed) {
  // Mixing in the kind gives each text its own sequence from one seed: a seed ending in hex 52
  // stays as it is for kHtml (0) and ends in 53 for kProse (1). Reordering the enumerators would
  // therefore change the generated texts. The run draws nothing, so the seed has no effect on it.
  Random random(seed ^ static_cast<std::uint64_t>(kind));
  switch (kind) {
    case CorpusKind::kHtml:
      return Html(size, random);
    case CorpusKind::kProse:
      return Prose(size, random);
    case CorpusKind::kUriList:
      return UriList(size, random);
    case CorpusKind::kHttpRun:
      return HttpRun(size);
  }
  return {};
}
