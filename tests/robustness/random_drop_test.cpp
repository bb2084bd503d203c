// Thousands of random drops from a fixed seed: random data objects (random
// subsets of the seven formats the drop reads and of others it ignores,
// random bytes and sizes, broken dropped-file lists, lone surrogates,
// embedded NULs) go through CollectDroppedItems and through the drop target
// installed on a real window, and every drop must keep the invariants.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/link_rules.h"
#include "drop/payload_extraction.h"
#include "tests/robustness/decoding_messenger.h"
#include "link_reference.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"

namespace {

constexpr std::uint64_t kSeed = 0x7E57'D20B'5EED'0001;
constexpr int kDrops = 4000;
// Every this many drops, a text whose scan would cut far more than the
// output bound if nothing stopped it.
constexpr int kBoundProbeEvery = 1000;

using Answer = TestDataObject::Answer;

// Only the engine's raw output is used, so the drops are the same with any
// standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Next() { return engine_(); }
  // A number in [0, bound).
  std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : Next() % bound; }
  // A number in [low, high].
  std::size_t Between(std::size_t low, std::size_t high) { return low + Below(high - low + 1); }
  bool PerMille(unsigned chance) { return Below(1000) < chance; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }

 private:
  std::mt19937_64 engine_;
};

struct ReadFormat {
  CLIPFORMAT id;
  TextEncoding encoding;
  const char* name;
  bool wide() const { return encoding == TextEncoding::kUtf16; }
};

// The formats a drop reads, in the order it reads them.
const std::array<ReadFormat, 7>& ReadFormats() {
  static const std::array<ReadFormat, 7> formats = {{
      {CF_HDROP, TextEncoding::kUtf16, "CF_HDROP"},
      {RegisteredFormat(L"UniformResourceLocatorW"), TextEncoding::kUtf16,
       "UniformResourceLocatorW"},
      {CF_UNICODETEXT, TextEncoding::kUtf16, "CF_UNICODETEXT"},
      {RegisteredFormat(L"text/uri-list"), TextEncoding::kUtf8, "text/uri-list"},
      {RegisteredFormat(L"HTML Format"), TextEncoding::kUtf8, "HTML Format"},
      {RegisteredFormat(L"UniformResourceLocator"), TextEncoding::kAnsi, "UniformResourceLocator"},
      {CF_TEXT, TextEncoding::kAnsi, "CF_TEXT"},
  }};
  return formats;
}

bool IsReadFormat(CLIPFORMAT id) {
  for (const ReadFormat& format : ReadFormats()) {
    if (format.id == id) return true;
  }
  return false;
}

// Past the end of every block the data object serves lie 0xCD bytes; no
// generated text holds that byte (narrow) or a unit with that byte (wide),
// so an item that does was read from beyond its block.
constexpr unsigned char kPoison = 0xCD;

constexpr std::array<std::string_view, 6> kPrefixes = {"http://", "https://", "rtsp://",
                                                       "rtmp://", "file://",  "magnet:"};

bool IsTerminator(unsigned char byte) {
  return byte <= 0x20 || byte == '"' || byte == '\'' || byte == ')' || byte == '<' || byte == '>' ||
         byte == ']';
}

bool IsTrailingBlank(unsigned char byte) {
  return byte == 0 || byte == ' ' || byte == '\r' || byte == '\n' || byte == '\t';
}

std::string Trimmed(std::string text) {
  while (!text.empty() && IsTrailingBlank(static_cast<unsigned char>(text.back()))) {
    text.pop_back();
  }
  return text;
}

std::size_t PrefixAt(std::string_view text, std::size_t at) {
  for (std::string_view prefix : kPrefixes) {
    if (text.substr(at, prefix.size()) == prefix) return prefix.size();
  }
  return 0;
}

std::size_t CountPrefixes(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (PrefixAt(text, at) != 0) ++count;
  }
  return count;
}

// UTF-16 to UTF-8 as the plain conversion does it: an unpaired surrogate
// becomes U+FFFD.
std::string Utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | code >> 18));
      out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::u16string UnitsOf(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return units;
}

// Pieces a text is made of, chosen to meet the link rules' edges often.
void AppendPiece(Random& random, std::u16string& units) {
  static constexpr std::array<std::string_view, 9> kNearMisses = {
      "http:/", "HTTP://", "rtmps://", "magnet", "https:", "file:/", "ftp://", "Https://", "rtsp:"};
  static constexpr std::array<std::string_view, 5> kEntities = {"&amp;", "&amp", "&", "&amp;amp;",
                                                                "&AMP;"};
  static constexpr std::string_view kEnds = "\"')<>]";
  static constexpr std::string_view kWordBytes =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/?=#%_-+:~@!$*";
  const auto ascii = [&units](std::string_view text) {
    for (char c : text) units.push_back(static_cast<unsigned char>(c));
  };
  const std::size_t kind = random.Below(100);
  if (kind < 18) {
    ascii(random.Pick(kPrefixes));
  } else if (kind < 22) {
    ascii(random.Pick(kNearMisses));
  } else if (kind < 30) {
    units.push_back(static_cast<char16_t>(random.Between(1, 0x20)));
  } else if (kind < 36) {
    units.push_back(static_cast<unsigned char>(kEnds[random.Below(kEnds.size())]));
  } else if (kind < 42) {
    units.push_back(u".,;"[random.Below(3)]);
  } else if (kind < 46) {
    ascii(random.Pick(kEntities));
  } else if (kind < 49) {
    units.push_back(u'\0');
  } else if (kind < 52) {
    ascii("\r\n");
  } else if (kind < 56) {
    units.push_back(u"([{}|\\^`"[random.Below(8)]);
  } else if (kind < 80) {
    for (std::size_t n = random.Between(1, 12); n > 0; --n) {
      units.push_back(static_cast<unsigned char>(kWordBytes[random.Below(kWordBytes.size())]));
    }
  } else if (kind < 88) {
    // Bytes 0x80 to 0xFF in a narrow text; Latin-1 letters in a wide one.
    for (std::size_t n = random.Between(1, 4); n > 0; --n) {
      char16_t unit;
      do {
        unit = static_cast<char16_t>(random.Between(0x80, 0xFF));
      } while (unit == kPoison);
      units.push_back(unit);
    }
  } else if (kind < 92) {
    // A lone high or low surrogate; narrow texts keep only its low byte.
    units.push_back(static_cast<char16_t>(random.Between(0xD800, 0xDFFF)));
  } else if (kind < 95) {
    units.push_back(static_cast<char16_t>(random.Between(0xD800, 0xDBFF)));
    units.push_back(static_cast<char16_t>(random.Between(0xDC00, 0xDFFF)));
  } else {
    char16_t unit;
    do {
      unit = static_cast<char16_t>(random.Between(0x100, 0xFFFD));
    } while ((unit >= 0xD800 && unit <= 0xDFFF) || (unit >> 8) == kPoison ||
             (unit & 0xFF) == kPoison);
    units.push_back(unit);
  }
}

std::size_t RandomTextLength(Random& random) {
  const std::size_t size_class = random.Below(1000);
  if (size_class < 100) return 0;
  if (size_class < 550) return random.Between(1, 64);
  if (size_class < 800) return random.Between(65, 1024);
  if (size_class < 920) return random.Between(1025, 16384);
  if (size_class < 995) return random.Between(16385, 256 << 10);
  return random.Between(1 << 20, 3 << 20);  // huge, but bounded
}

std::u16string RandomTextUnits(Random& random) {
  std::u16string units;
  if (random.PerMille(150)) {
    const std::string_view prefix = random.Pick(kPrefixes);
    units.assign(prefix.begin(), prefix.end());
  }
  const std::size_t length = RandomTextLength(random);
  while (units.size() < length) AppendPiece(random, units);
  if (random.PerMille(200)) {
    for (std::size_t n = random.Between(1, 4); n > 0; --n)
      units.push_back(u" \r\n\t"[random.Below(4)]);
  }
  return units;
}

// The block bytes of a wide text: units, maybe U+0000 terminators, maybe a
// stray odd byte.
std::string WideBlock(Random& random, const std::u16string& units) {
  std::string bytes = WideBytes(units);
  if (random.PerMille(700)) bytes.append(2 * random.Between(1, 3), '\0');
  if (random.PerMille(150)) bytes.push_back(static_cast<char>(random.Between(1, 0x7F)));
  return bytes;
}

// The block bytes of a narrow text: the low byte of every unit (never the
// poison), maybe a NUL terminator.
std::string NarrowBlock(Random& random, const std::u16string& units) {
  std::string bytes;
  bytes.reserve(units.size() + 1);
  for (char16_t unit : units) {
    unsigned char byte = static_cast<unsigned char>(unit & 0xFF);
    if (byte == kPoison) byte = 'c';
    bytes.push_back(static_cast<char>(byte));
  }
  if (random.PerMille(700)) bytes.push_back('\0');
  return bytes;
}

enum class ListShape {
  kComplete,  // a whole list: its names are what the drop must yield
  kBroken,    // not a whole list: the drop must not read it
  kUnknown,   // names reinterpreted at another width: anything but a crash
};

struct RandomList {
  std::string bytes;
  ListShape shape;
  std::vector<std::string> items;  // for a complete list, what it yields
};

std::u16string RandomName(Random& random) {
  std::u16string name;
  const std::size_t kind = random.Below(100);
  if (kind < 8) return std::u16string(random.Between(1, 6), u' ');  // only blanks
  if (kind < 12) return u"\t \r\n";
  static constexpr std::array<std::u16string_view, 8> kWords = {
      u"Музыка", u"音楽", u"موسيقى", u"\U0001F3AC\U0001F3B5", u"clip", u"a b", u"ñandú", u"..."};
  if (random.PerMille(150)) name += u"   ";  // leading blanks stay
  name += u"C:\\";
  const std::size_t parts = random.PerMille(50) ? random.Between(30, 300) : random.Between(1, 4);
  for (std::size_t p = 0; p < parts; ++p) {
    if (p != 0) name += u'\\';
    name += kWords[random.Below(kWords.size())];
    if (random.PerMille(100)) name.push_back(static_cast<char16_t>(random.Between(0xD800, 0xDFFF)));
    for (std::size_t n = random.Between(0, 8); n > 0; --n) {
      name.push_back(static_cast<char16_t>(random.Between('a', 'z')));
    }
  }
  name += u".mp4";
  if (random.PerMille(200)) {
    for (std::size_t n = random.Between(1, 3); n > 0; --n)
      name.push_back(u" \t\r\n"[random.Below(4)]);
  }
  return name;
}

std::string NarrowName(Random& random) {
  std::string name = random.PerMille(100) ? "  " : "";
  name += "C:\\media\\";
  for (std::size_t n = random.Between(1, 40); n > 0; --n) {
    name.push_back(static_cast<char>(random.Between(' ' + 1, '~')));
  }
  if (random.PerMille(200)) name += "  ";
  return name;
}

RandomList RandomFileList(Random& random) {
  RandomList list;
  const bool wide = random.PerMille(850);
  std::string names;
  const std::size_t count = random.Between(0, 5);
  for (std::size_t i = 0; i < count; ++i) {
    std::string yielded;
    if (wide) {
      const std::u16string name = RandomName(random);
      names += WideBytes(name) + std::string(2, '\0');
      yielded = Trimmed(Utf8(name));
    } else {
      const std::string name = NarrowName(random);
      names += name + std::string(1, '\0');
      yielded = Trimmed(name);
    }
    if (!yielded.empty()) list.items.push_back(std::move(yielded));
  }
  const std::string terminator(wide ? 2 : 1, '\0');
  const std::size_t variant = random.Below(100);
  std::uint32_t offset = 20;
  std::string pad;
  if (variant >= 60 && variant < 65) {
    pad.assign(random.Between(1, 7), 'P');
    offset += static_cast<std::uint32_t>(pad.size());
  }
  const std::string whole = DroppedFileListHeader(offset, wide) + pad + names + terminator;
  list.shape = ListShape::kComplete;
  if (variant < 65) {
    list.bytes = whole;
  } else if (variant < 70) {
    list.bytes = whole + std::string(1, 'x');  // an odd stray byte after the list
  } else if (variant < 80) {
    list.bytes = whole.substr(0, random.Below(whole.size()));  // truncated anywhere
    list.shape = ListShape::kBroken;
  } else if (variant < 85) {
    // Names said to start at or past the end of the block.
    const std::uint32_t past = static_cast<std::uint32_t>(whole.size() + random.Below(64));
    list.bytes =
        DroppedFileListHeader(random.PerMille(200) ? 0xFFFFFFF0u : past, wide) + names + terminator;
    list.shape = ListShape::kBroken;
  } else if (variant < 90) {
    // Names said to start inside the header.
    list.bytes = DroppedFileListHeader(static_cast<std::uint32_t>(random.Below(20)), wide) + names +
                 terminator;
    list.shape = ListShape::kBroken;
  } else if (variant < 95) {
    // Every name ended, the list not.
    list.bytes = DroppedFileListHeader(20, wide) + names;
    list.shape = ListShape::kBroken;
  } else {
    // The names read at the other width.
    list.bytes = DroppedFileListHeader(20, !wide) + names + terminator;
    list.shape = ListShape::kUnknown;
  }
  if (list.shape != ListShape::kComplete) list.items.clear();
  return list;
}

struct ServedFormat {
  CLIPFORMAT id;
  std::string bytes;
  Answer answer;
};

struct DropPlan {
  std::vector<ServedFormat> served;
  // For each read format, where it stands in `served`, if it is served.
  std::array<std::optional<std::size_t>, 7> read_at{};
  ListShape list_shape = ListShape::kComplete;
  std::vector<std::string> list_items;
  bool bound_probe = false;
};

Answer RandomAnswer(Random& random) {
  const std::size_t kind = random.Below(100);
  if (kind < 80) return Answer::kServe;
  if (kind < 84) return Answer::kQueryGetDataSaysFalse;
  if (kind < 88) return Answer::kQueryGetDataFails;
  if (kind < 92) return Answer::kGetDataFails;
  if (kind < 96) return Answer::kUnlockableBlock;
  return Answer::kForeignMedium;
}

CLIPFORMAT RandomOtherFormat(Random& random) {
  static const std::array<CLIPFORMAT, 7> others = {
      CF_OEMTEXT,
      CF_DIB,
      CF_LOCALE,
      RegisteredFormat(L"FileNameW"),
      RegisteredFormat(L"Shell IDList Array"),
      RegisteredFormat(L"text/html"),
      RegisteredFormat(L"Velunor random other"),
  };
  CLIPFORMAT id;
  do {
    id = random.PerMille(300) ? static_cast<CLIPFORMAT>(random.Between(0xC000, 0xFFFF))
                              : random.Pick(others);
  } while (IsReadFormat(id));
  return id;
}

DropPlan RandomPlan(Random& random, bool bound_probe) {
  DropPlan plan;
  plan.bound_probe = bound_probe;
  if (bound_probe) {
    // A run of prefixes with nothing between them: every prefix starts a
    // link that runs to the end, about 126 MiB of links in all.
    std::u16string units = u"x";
    for (int i = 0; i < 6000; ++i) units += u"http://";
    const std::size_t which = random.PerMille(500) ? 2 : 6;
    const ReadFormat& format = ReadFormats()[which];
    plan.served.push_back(
        {format.id, format.wide() ? WideBytes(units) : NarrowBlock(random, units), Answer::kServe});
  } else {
    for (std::size_t index = 0; index < ReadFormats().size(); ++index) {
      if (!random.PerMille(450)) continue;
      const ReadFormat& format = ReadFormats()[index];
      ServedFormat served{format.id, {}, RandomAnswer(random)};
      if (index == 0) {
        RandomList list = RandomFileList(random);
        served.bytes = std::move(list.bytes);
        plan.list_shape = list.shape;
        plan.list_items = std::move(list.items);
      } else {
        const std::u16string units = RandomTextUnits(random);
        served.bytes = format.wide() ? WideBlock(random, units) : NarrowBlock(random, units);
      }
      plan.served.push_back(std::move(served));
    }
    for (std::size_t n = random.Between(0, 3); n > 0; --n) {
      const std::u16string units = RandomTextUnits(random);
      plan.served.push_back(
          {RandomOtherFormat(random), NarrowBlock(random, units), RandomAnswer(random)});
    }
    // Offered in any order; the drop reads in its own.
    for (std::size_t i = plan.served.size(); i > 1; --i) {
      std::swap(plan.served[i - 1], plan.served[random.Below(i)]);
    }
  }
  for (std::size_t at = 0; at < plan.served.size(); ++at) {
    for (std::size_t index = 0; index < ReadFormats().size(); ++index) {
      if (plan.served[at].id == ReadFormats()[index].id) plan.read_at[index] = at;
    }
  }
  return plan;
}

const ServedFormat* ReadFormatServed(const DropPlan& plan, std::size_t index) {
  return plan.read_at[index] ? &plan.served[*plan.read_at[index]] : nullptr;
}

ComPtr<TestDataObject> DataObjectFor(const DropPlan& plan) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  for (const ServedFormat& served : plan.served)
    data->Serve(served.id, served.bytes, served.answer);
  return data;
}

// The text a text format's block holds, before trimming: wide blocks give all
// their units less the trailing U+0000 ones, narrow blocks their bytes up to
// the first NUL; ANSI blocks converted from the system's code page as the
// shell converts them, UTF-8 blocks as they stand (the drop replaces their
// ill-formed sequences, which CheckCollected allows for).
std::string BlockText(const std::string& bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf16) {
    std::u16string units = UnitsOf(bytes);
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return Utf8(units);
  }
  const std::string narrow = bytes.substr(0, bytes.find('\0'));
  if (encoding == TextEncoding::kUtf8 || narrow.empty()) return narrow;
  const int count = static_cast<int>(narrow.size());
  std::u16string units(
      static_cast<std::size_t>(::MultiByteToWideChar(CP_ACP, 0, narrow.data(), count, nullptr, 0)),
      u'\0');
  ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), count, reinterpret_cast<wchar_t*>(units.data()),
                        static_cast<int>(units.size()));
  return Utf8(units);
}

// The ASCII bytes of text, in order: what replacing ill-formed sequences
// leaves as it was.
std::string AsciiOf(std::string_view text) {
  std::string ascii;
  for (char byte : text) {
    if (static_cast<unsigned char>(byte) < 0x80) ascii += byte;
  }
  return ascii;
}

bool FetchesMedium(Answer answer) {
  return answer != Answer::kQueryGetDataSaysFalse && answer != Answer::kQueryGetDataFails;
}

struct Outcome {
  std::vector<std::string> items;
  std::vector<CLIPFORMAT> queried;
  std::vector<CLIPFORMAT> fetched;
};

std::string FormatNames(const std::vector<CLIPFORMAT>& ids) {
  std::string names;
  for (CLIPFORMAT id : ids) {
    std::string name = std::to_string(id);
    for (const ReadFormat& format : ReadFormats()) {
      if (format.id == id) name = format.name;
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  return "[" + names + "]";
}

// The media a data object handed out all came back, each once, and the object
// is held by nobody but the test.
void ExpectEverythingReturned(TestDataObject& data) {
  EXPECT_TRUE(data.all_requests_well_formed());
  EXPECT_EQ(data.media_released(), data.media_served());
  EXPECT_EQ(data.extra_releases(), 0);
  EXPECT_EQ(data.reference_count(), 1u);
}

bool HasWidePoison(std::string_view item) {
  // U+CD00 to U+CDFF, which only bytes past a wide block can make.
  for (std::size_t i = 0; i + 1 < item.size(); ++i) {
    const auto lead = static_cast<unsigned char>(item[i]);
    const auto next = static_cast<unsigned char>(item[i + 1]);
    if (lead == 0xEC && next >= 0xB4 && next <= 0xB7) return true;
  }
  return false;
}

void CheckScannedItems(const std::vector<std::string>& items, const std::string& text,
                       TextEncoding encoding) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    total += item.size() + kLinkItemCost;
    SCOPED_TRACE("item " + std::to_string(i));
    ASSERT_NE(PrefixAt(item, 0), 0u) << item.substr(0, 80);
    for (char byte : item) {
      ASSERT_FALSE(IsTerminator(static_cast<unsigned char>(byte))) << item.substr(0, 80);
    }
    const char last = item.back();
    ASSERT_TRUE(last != '.' && last != ',' && last != ';') << item.substr(0, 80);
    // A byte read past a narrow block would be the poison, which ANSI
    // turns into U+00CD; in UTF-8 it becomes U+FFFD, like any stray byte.
    if (encoding == TextEncoding::kUtf16) {
      ASSERT_FALSE(HasWidePoison(item));
    } else if (encoding == TextEncoding::kAnsi) {
      ASSERT_EQ(item.find("\xC3\x8D"), std::string::npos);
    }
  }
  // Every prefix in the text starts one item, until the items cut so far
  // pass the bound (their bytes and a fixed cost each): the last item is the
  // one that passed it.
  const std::size_t prefixes = CountPrefixes(text);
  if (total <= kLinkScanOutputLimit) {
    EXPECT_EQ(items.size(), prefixes);
  } else {
    EXPECT_LE(items.size(), prefixes);
    EXPECT_LE(total - items.back().size() - kLinkItemCost, kLinkScanOutputLimit);
  }
}

void CheckCollected(const DropPlan& plan, const Outcome& outcome) {
  // Whatever the drop offered, the application gets well-formed UTF-8.
  for (const std::string& item : outcome.items) {
    ASSERT_TRUE(reference::IsValidUtf8(item)) << item.substr(0, 80);
  }
  const auto& formats = ReadFormats();
  // Which format the items must come from: the first that holds something usable.
  std::optional<std::size_t> source;
  bool list_may_yield = false;
  for (std::size_t index = 0; index < formats.size() && !source; ++index) {
    const ServedFormat* served = ReadFormatServed(plan, index);
    if (served == nullptr || served->answer != Answer::kServe) continue;
    if (index == 0) {
      if (plan.list_shape == ListShape::kUnknown) list_may_yield = true;
      if (plan.list_shape == ListShape::kComplete && !plan.list_items.empty()) source = 0;
      continue;
    }
    if (CountPrefixes(BlockText(served->bytes, formats[index].encoding)) != 0) source = index;
  }
  const bool from_list = list_may_yield && !outcome.items.empty() && outcome.queried.size() == 1;
  if (from_list) source = 0;

  // The formats asked for: the read ones in order, up to the source.
  std::vector<CLIPFORMAT> expected_queries;
  std::vector<CLIPFORMAT> expected_fetches;
  const std::size_t last = source ? *source : formats.size() - 1;
  for (std::size_t index = 0; index <= last; ++index) {
    expected_queries.push_back(formats[index].id);
    const ServedFormat* served = ReadFormatServed(plan, index);
    if (served != nullptr && FetchesMedium(served->answer)) {
      expected_fetches.push_back(formats[index].id);
    }
  }
  ASSERT_EQ(FormatNames(outcome.queried), FormatNames(expected_queries));
  ASSERT_EQ(FormatNames(outcome.fetched), FormatNames(expected_fetches));
  ASSERT_EQ(outcome.items.empty(), !source);
  if (!source) return;

  if (*source == 0) {
    if (from_list) {
      for (const std::string& item : outcome.items) {
        ASSERT_FALSE(item.empty());
        ASSERT_FALSE(IsTrailingBlank(static_cast<unsigned char>(item.back())));
      }
    } else {
      ASSERT_EQ(outcome.items, plan.list_items);
    }
    return;
  }
  const TextEncoding encoding = formats[*source].encoding;
  const std::string text = BlockText(ReadFormatServed(plan, *source)->bytes, encoding);
  SCOPED_TRACE(std::string("from ") + formats[*source].name);
  if (PrefixAt(text, 0) != 0) {
    ASSERT_EQ(outcome.items.size(), 1u);
    if (reference::IsValidUtf8(text)) {
      ASSERT_TRUE(outcome.items[0] == Trimmed(text)) << "the whole text, trimmed";
    } else {
      // Only UTF-8 blocks can be ill-formed; their ASCII stays in place.
      ASSERT_EQ(encoding, TextEncoding::kUtf8);
      ASSERT_TRUE(AsciiOf(outcome.items[0]) == AsciiOf(Trimmed(text))) << "the whole text";
    }
    return;
  }
  CheckScannedItems(outcome.items, text, encoding);
}

class RandomDropTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows_.child(), nullptr);
    ASSERT_NE(target_.get(), nullptr);
  }

  // A drag with the same data through the installed target, ending in a drop
  // or, now and then, a leave: a drop must send the items CollectDroppedItems
  // gave for that data.
  void CheckDrag(Random& random, const DropPlan& plan, const std::vector<std::string>& items) {
    ComPtr<TestDataObject> data = DataObjectFor(plan);
    messenger_.Clear();
    const auto point = [&random] {
      return POINTL{static_cast<LONG>(random.Between(0, 4000)) - 2000,
                    static_cast<LONG>(random.Between(0, 4000)) - 2000};
    };
    const auto check_call = [](HRESULT result, const DWORD& effect, bool effect_given) {
      EXPECT_EQ(result, S_OK);
      if (effect_given) {
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
      }
    };
    const bool effect_given = !random.PerMille(50);
    DWORD effect = DROPEFFECT_MOVE | DROPEFFECT_LINK;
    check_call(
        target_->DragEnter(data.get(), MK_LBUTTON, point(), effect_given ? &effect : nullptr),
        effect, effect_given);
    const std::size_t updates = random.Below(4);
    for (std::size_t n = 0; n < updates; ++n) {
      effect = DROPEFFECT_NONE;
      check_call(target_->DragOver(MK_LBUTTON, point(), effect_given ? &effect : nullptr), effect,
                 effect_given);
    }
    const bool leaves = random.PerMille(150);
    if (leaves) {
      EXPECT_EQ(target_->DragLeave(), S_OK);
    } else {
      effect = DROPEFFECT_MOVE;
      check_call(target_->Drop(data.get(), 0, point(), effect_given ? &effect : nullptr), effect,
                 effect_given);
    }

    std::vector<std::string> expected_methods = {kDragEnteredMethod};
    expected_methods.insert(expected_methods.end(), updates, kDragUpdatedMethod);
    if (leaves) {
      expected_methods.push_back(kDragExitedMethod);
    } else {
      expected_methods.insert(expected_methods.end(),
                              {kDragUpdatedMethod, kPerformOperationMethod});
    }
    const std::vector<ReceivedEvent>& events = messenger_.events();
    ASSERT_EQ(MethodNames(events), expected_methods);
    for (const ReceivedEvent& event : events) {
      ASSERT_EQ(event.channel, kDropChannel);
      if (event.method == kDragEnteredMethod || event.method == kDragUpdatedMethod) {
        ASSERT_TRUE(IsPosition(event.arguments));
      }
    }
    if (leaves) {
      EXPECT_EQ(events.back().arguments.kind, standin::ValueKind::kNull);
      // Nothing is read before a drop.
      EXPECT_TRUE(data->queried_formats().empty());
    } else {
      const std::optional<std::vector<std::string>> sent = StringList(events.back().arguments);
      ASSERT_TRUE(sent.has_value());
      ASSERT_TRUE(*sent == items) << "the drop sent other items than CollectDroppedItems gave";
    }
    ExpectEverythingReturned(*data.get());
  }

  TargetWindows windows_{RECT{700, 500, 1000, 800}, 20, false};
  DecodingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
};

TEST_F(RandomDropTest, EveryRandomDropKeepsTheInvariants) {
  Random random(kSeed);
  int bound_probes = 0;
  int empty = 0;
  // Drops whose items came from each read format.
  std::array<int, 7> sources{};
  for (int drop = 0; drop < kDrops; ++drop) {
    SCOPED_TRACE("drop " + std::to_string(drop) + " of seed " + std::to_string(kSeed));
    const bool bound_probe = drop % kBoundProbeEvery == kBoundProbeEvery / 2;
    const DropPlan plan = RandomPlan(random, bound_probe);
    bound_probes += bound_probe ? 1 : 0;

    Outcome outcome;
    {
      ComPtr<TestDataObject> data = DataObjectFor(plan);
      CollectDroppedItems(data.get(), outcome.items);
      outcome.queried = data->queried_formats();
      outcome.fetched = data->fetched_formats();
      ExpectEverythingReturned(*data.get());
    }
    CheckCollected(plan, outcome);
    if (bound_probe) {
      std::size_t total = 0;
      for (const std::string& item : outcome.items) total += item.size() + kLinkItemCost;
      EXPECT_GT(total, kLinkScanOutputLimit);
    }
    CheckDrag(random, plan, outcome.items);
    if (HasFailure()) break;
    if (outcome.items.empty()) {
      ++empty;
    } else {
      ++sources[outcome.queried.size() - 1];
    }
  }
  std::printf("%d drops, %d of them past the output bound; items came from:\n", kDrops,
              bound_probes);
  for (std::size_t index = 0; index < sources.size(); ++index) {
    std::printf("  %-24s %5d\n", ReadFormats()[index].name, sources[index]);
  }
  std::printf("  %-24s %5d\n", "nothing", empty);
  // The mix is wide enough to mean something: every format is the source of
  // some drops, and some drops yield nothing.
  for (std::size_t index = 0; index < sources.size(); ++index) {
    EXPECT_GT(sources[index], kDrops / 100) << ReadFormats()[index].name;
  }
  EXPECT_GT(empty, kDrops / 20);
}

}  // namespace
