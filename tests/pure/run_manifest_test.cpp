// The run's record of what it created: written, read back, and refused
// whole when anything in it is not what the player writes.
#include "drop/run_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run folder and its manifest differ only in the last digit, so mixing them up shows. The
// other two ids need more than 32 bits, and one fills all 64, so a shortened id would not compare
// equal.
constexpr FileId kRun{0x43000000, 0xA724BE};
constexpr FileId kManifest{0x43000000, 0xA724BF};
constexpr FileId kAlbum{0x43000000, 0x1'0000'0001};
constexpr FileId kSong{0x43000000, 0xFFFF'FFFF'FFFF'FFFF};

// Carries the ids of both the folder and the manifest; the tests put entry lines after it to form
// a text.
std::string Header() { return ManifestHeader(kRun, kManifest); }

// An intent line adds an entry without an id, a made line for the same kind and path fills the id
// in, and a not-made line takes the entry out. Five intents less the taken name leave four
// entries.
TEST(RunManifest, ReadsBackEntriesInTheirOrderWithTheirIds) {
  const std::string text =
      Header() + ManifestIntentLine(ManifestEntryKind::kFolder, "1") +
      ManifestMadeLine(ManifestEntryKind::kFolder, kAlbum, "1") +
      ManifestIntentLine(ManifestEntryKind::kFile, "1\\caf\xC3\xA9 01.flac") +
      // A second copy running at the same time writes between them.
      ManifestIntentLine(ManifestEntryKind::kFolder, "2") +
      ManifestMadeLine(ManifestEntryKind::kFile, kSong, "1\\caf\xC3\xA9 01.flac") +
      // The name was taken: what is there is not the run's.
      ManifestIntentLine(ManifestEntryKind::kFile, "1\\taken.mp4") +
      ManifestNotMadeLine(ManifestEntryKind::kFile, "1\\taken.mp4") +
      // The run ended after this line and before the creation.
      ManifestIntentLine(ManifestEntryKind::kFile, "2\\clip.mp4");
  const std::optional<RunManifest> manifest = ParseRunManifest(text);
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->run_folder, kRun);
  EXPECT_EQ(manifest->manifest, kManifest);
  ASSERT_EQ(manifest->entries.size(), 4u);
  // The order is that of the intents: the song stands before folder 2 although its made line comes
  // after that folder's intent. Folder 2 and the clip have no made line, so they keep no id.
  const struct {
    ManifestEntryKind kind;
    const char* path;
    std::optional<FileId> id;
  } expected[] = {{ManifestEntryKind::kFolder, "1", kAlbum},
                  {ManifestEntryKind::kFile, "1\\caf\xC3\xA9 01.flac", kSong},
                  {ManifestEntryKind::kFolder, "2", std::nullopt},
                  {ManifestEntryKind::kFile, "2\\clip.mp4", std::nullopt}};
  for (std::size_t index = 0; index < 4; ++index) {
    EXPECT_EQ(manifest->entries[index].kind, expected[index].kind) << index;
    EXPECT_EQ(manifest->entries[index].path, expected[index].path) << index;
    EXPECT_EQ(manifest->entries[index].id, expected[index].id) << index;
  }
}

TEST(RunManifest, ALineCutShortByTheEndOfTheRunIsLeftOut) {
  // This made line has no intent before it and still gives an entry.
  std::string text = Header() + ManifestMadeLine(ManifestEntryKind::kFolder, kAlbum, "1");
  const std::string last = ManifestMadeLine(ManifestEntryKind::kFile, kSong, "1\\a.mp4");
  // Only the last character is missing, so the line is complete but for its ending. It must be
  // dropped without spoiling the entries before it.
  text += last.substr(0, last.size() - 1);
  const std::optional<RunManifest> manifest = ParseRunManifest(text);
  ASSERT_TRUE(manifest.has_value());
  ASSERT_EQ(manifest->entries.size(), 1u);
  EXPECT_EQ(manifest->entries[0].path, "1");
}

TEST(RunManifest, AnythingTheRunDoesNotWriteMakesItUnreadable) {
  const std::string made = ManifestMadeLine(ManifestEntryKind::kFile, kSong, "1\\a.mp4");
  // A header cut by one character is refused, unlike a cut entry line at the end. The entry lines
  // go wrong by an empty line, an unknown sign or kind, a doubled space, a device number of seven
  // digits instead of eight, lower-case hex, a missing path or a carriage return. A not-made line
  // needs an open intent of the same kind and path.
  const std::vector<std::string> texts = {
      "",
      Header().substr(0, Header().size() - 1),
      "velunor-player-run-manifest 2\n" + Header().substr(Header().find('\n') + 1),
      ManifestHeader(kRun, kManifest).replace(0, 1, "V"),
      Header() + "\n",
      Header() + "- F 1\\a.mp4\n",
      Header() + "+ X 1\\a.mp4\n",
      Header() + "+ F\n",
      Header() + "+  F 1\\a.mp4\n",
      Header() + "= F 4300000 00000000FFFFFFFF 1\\a.mp4\n",
      Header() + "= F 43000000 00000000ffffffff 1\\a.mp4\n",
      Header() + "= F 43000000 00000000FFFFFFFF\n",
      Header() + made.substr(0, made.size() - 1) + "\r\n",
      // Only what was about to be made can turn out not made.
      Header() + ManifestNotMadeLine(ManifestEntryKind::kFile, "1\\a.mp4"),
      Header() + made + ManifestNotMadeLine(ManifestEntryKind::kFile, "1\\a.mp4"),
      Header() + ManifestIntentLine(ManifestEntryKind::kFolder, "1\\a.mp4") +
          ManifestNotMadeLine(ManifestEntryKind::kFile, "1\\a.mp4"),
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(ParseRunManifest(text), std::nullopt) << text;
  }
}

TEST(RunManifest, PathsThatLeaveTheRunsFolderOrCouldNotBeMadeAreRefused) {
  // Refused are empty parts, parts that are only dots, drive and server paths, forward slashes, a
  // dot or blank at the end of a name, control bytes, reserved characters and ill-formed UTF-8. ED
  // A0 80 is an encoded surrogate.
  for (const char* path : {"",         "\\",
                           "1\\",      "\\1",
                           "1\\\\a",   ".",
                           "..",       "1\\..\\..\\x",
                           "1\\.\\a",  "C:\\Users\\x",
                           "C:x",      "\\\\server\\share",
                           "1/../x",   "1\\a.",
                           "1\\a ",    "1\\a\x01",
                           "1\\a\x7F", "1\\a*b",
                           "1\\\xC3",  "1\\\xED\xA0\x80",
                           "1\\a|b",   "1\\a?b",
                           "1\\\"a\"", "1\\<a>"}) {
    EXPECT_FALSE(IsManifestPath(path)) << path;
    // The same path inside an otherwise good text must make the whole text unreadable, so the
    // parser has to apply the path rules itself.
    EXPECT_EQ(ParseRunManifest(Header() + ManifestIntentLine(ManifestEntryKind::kFile, path)),
              std::nullopt)
        << path;
  }
  // Dots are fine at the start or in the middle of a name, as in .hidden and a..b.
  for (const char* path : {"1", "12\\Album\\01 Intro.flac", "1\\.hidden", "1\\a..b",
                           "1\\caf\xC3\xA9", "1\\_CON.mp4"}) {
    EXPECT_TRUE(IsManifestPath(path)) << path;
  }
}

TEST(RunManifest, AReadingAskedToStopGivesNothing) {
  std::string text = Header();
  // The text has to be long enough for the parser to ask at least twice before it is done.
  for (std::uint64_t index = 0; index < 10000; ++index) {
    text += ManifestMadeLine(ManifestEntryKind::kFile, FileId{1, index},
                             "1\\" + std::to_string(index) + ".mp4");
  }
  unsigned asked = 0;
  // The first question is answered with no and the second with yes; the count of 2 below shows
  // that nothing is asked after that.
  EXPECT_EQ(ParseRunManifest(text, [&] { return ++asked > 1; }), std::nullopt);
  EXPECT_EQ(asked, 2u);
  // The same text is read whole when never told to stop, so the empty result above came from the
  // callback and not from the text.
  const std::optional<RunManifest> whole = ParseRunManifest(text, [] { return false; });
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->entries.size(), 10000u);
}

}  // namespace
