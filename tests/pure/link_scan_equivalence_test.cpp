// The fast scan gives exactly the items of the plain reference, item for
// item, on generated corpora and on random texts made of link fragments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "drop/link_rules.h"
#include "link_reference.h"

namespace {

using Items = std::vector<std::string>;

// Runs the fast scan and the reference with the same text and limit, and compares the item counts,
// then the items, then the returned byte totals. The ASSERT macros leave only this helper, so a
// caller that loops has to ask HasFatalFailure itself.
void ExpectSameItems(const std::string& text, std::size_t limit = kLinkScanOutputLimit) {
  Items fast;
  Items plain;
  const std::size_t fast_bytes = AppendLinksFromText(text, fast, limit);
  const std::size_t plain_bytes = reference::AppendLinksFromText(text, plain, limit);
  // The counts must match before the loop, which indexes both vectors by the fast one's size.
  ASSERT_EQ(fast.size(), plain.size()) << testing::PrintToString(text);
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(fast[i], plain[i]) << "item " << i << " of " << testing::PrintToString(text);
  }
  EXPECT_EQ(fast_bytes, plain_bytes);

  // The whole-text functions take no limit, so they get vectors of their own and are compared on
  // every call.
  Items fast_whole;
  Items plain_whole;
  AppendTextOrLinks(text, fast_whole);
  reference::AppendTextOrLinks(text, plain_whole);
  ASSERT_EQ(fast_whole, plain_whole) << testing::PrintToString(text);
}

TEST(LinkScanEquivalence, GeneratedCorpora) {
  for (CorpusKind kind : kCorpusKinds) {
    // Smaller than the benchmark's texts: the reference is slow on the run.
    const std::size_t size = kind == CorpusKind::kHttpRun ? 4096 : std::size_t{256} << 10;
    SCOPED_TRACE(std::string(CorpusName(kind)));
    const std::string text = GenerateCorpus(kind, size);
    ExpectSameItems(text);
    // A second pass with a small limit makes both scans agree on where the output ends as well as
    // on what it holds.
    ExpectSameItems(text, 1000);
  }
}

TEST(LinkScanEquivalence, CorporaHaveTheirShape) {
  Items items;
  AppendLinksFromText(GenerateCorpus(CorpusKind::kProse, std::size_t{1} << 20), items);
  // The message is evaluated only when the check fails, so front() is not reached on an empty
  // vector.
  EXPECT_TRUE(items.empty()) << items.front();
  items.clear();
  const std::string list = GenerateCorpus(CorpusKind::kUriList, std::size_t{1} << 20);
  EXPECT_FALSE(StartsWithLinkPrefix(list));
  AppendLinksFromText(list, items);
  EXPECT_GT(items.size(), 10000u);
  items.clear();
  AppendLinksFromText(GenerateCorpus(CorpusKind::kHtml, std::size_t{1} << 20), items);
  EXPECT_GT(items.size(), 3000u);
  EXPECT_EQ(GenerateCorpus(CorpusKind::kHtml, 5000), GenerateCorpus(CorpusKind::kHtml, 5000));
}

// Fragments that make prefixes, near-prefixes, terminators, punctuation and
// entities likely at every position.
const char* const kFragments[] = {
    "http://", "https://", "rtsp://",  "rtmp://", "file://",  "magnet:", "http", "https",
    "http:/",  "https:",   "rtmps://", "magnet",  "HTTP://",  ":",       "//",   "/",
    "s",       "t",        "p",        ":/",      "&amp;",    "&amp",    "&",    "amp;",
    ".",       ",",        ";",        ".;,",     " ",        "\t",      "\r\n", "\0",
    "\x01",    "\"",       "'",        ")",       "(",        "<",       ">",    "]",
    "[",       "x",        "host",     "?a=1",    "\xC3\xA9", "\x80",    "\xFF", "\x7F",
};

TEST(LinkScanEquivalence, RandomTexts) {
  // A fixed seed gives the same texts on every run, so a failing round can be repeated. The shift
  // drops the low 33 bits, since the lowest bits of such a generator repeat after short periods.
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  constexpr std::size_t kFragmentCount = sizeof(kFragments) / sizeof(kFragments[0]);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t pieces = next() % 40;
    for (std::size_t i = 0; i < pieces; ++i) {
      const char* fragment = kFragments[next() % kFragmentCount];
      // "\0" is one byte: append it by length so the NUL is kept.
      text.append(fragment, fragment[0] == '\0' ? 1 : std::char_traits<char>::length(fragment));
    }
    // Rounds 0, 3, 6 and so on draw a limit from 0 to 63, which includes no output at all; the
    // others use the default.
    const std::size_t limit = round % 3 == 0 ? next() % 64 : kLinkScanOutputLimit;
    ExpectSameItems(text, limit);
    // Without this the loop would go on after a mismatch and could print thousands of texts.
    if (HasFatalFailure()) return;
  }
}

TEST(LinkScanEquivalence, RandomBytes) {
  std::uint64_t state = 777;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  // The letters are enough to spell http, https, rtsp, rtmp, rtmps, file and magnet in lower case,
  // so single random bytes can still form a prefix or nearly one.
  const std::string alphabet = "htpsrmfilegna:/&;.,) \x01\x80";
  for (int round = 0; round < 5000; ++round) {
    // Lengths run from 0 to 299; the loop below replaces each of the blanks.
    std::string text(next() % 300, ' ');
    for (char& c : text) c = alphabet[next() % alphabet.size()];
    ExpectSameItems(text);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
