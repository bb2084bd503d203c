// Reading file group descriptors: the fields each flag brings, wide and
// narrow names, names that fill their field, and blocks that lie about their
// count. Every block lives in a heap allocation of exactly its size, so a read
// past it is caught by AddressSanitizer in the native sanitizer build.
#include "drop/file_group_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_group_descriptor_bytes.h"

namespace {

// Well above the true counts in these tests, so the limit stays out of the way unless a test sets
// its own or the block claims a huge count.
constexpr std::size_t kNoLimit = 1u << 20;

std::u16string Latin1ToUtf16(std::string_view bytes) {
  std::u16string units;
  // The cast keeps byte E9 at U+00E9; where char is signed, converting it directly would give
  // FFE9.
  for (char byte : bytes) units.push_back(static_cast<unsigned char>(byte));
  return units;
}

// The block is freed on return, so the entries that the tests look at afterwards must not point
// into it. For empty input the pointer is still not null, and the size of 0 alone tells the reader
// to stay away.
DescriptorReading Read(const std::string& bytes, bool wide = true,
                       std::size_t max_entries = kNoLimit) {
  std::unique_ptr<unsigned char[]> block(new unsigned char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  return ReadFileGroupDescriptor(block.get(), bytes.size(), wide, max_entries, &Latin1ToUtf16);
}

TEST(FileGroupDescriptor, ReadsWhatEachFlagGives) {
  VirtualFileEntry folder = Described(u"Album");
  folder.directory = true;
  folder.last_write_time = 0x01D9'0000'1234'5678;
  VirtualFileEntry song = Described(u"Album\\01 \u00C9t\u00E9.flac");
  // The size is stored in two halves, here 1 and 2; dropping or swapping one gives another number.
  // The times 1, 2 and 3 show up exchanged fields in the same way.
  song.size = 0x1'0000'0002ull;
  song.creation_time = 1;
  song.last_access_time = 2;
  song.last_write_time = 3;
  const VirtualFileEntry unsized = Described(u"clip.mp4");

  const DescriptorReading reading = Read(FileGroupDescriptorBytes({folder, song, unsized}));
  ASSERT_EQ(reading.status, DescriptorStatus::kRead);
  ASSERT_EQ(reading.entries.size(), 3u);
  EXPECT_EQ(reading.entries[0].name, u"Album");
  EXPECT_TRUE(reading.entries[0].directory);
  // A missing size has to read as none, not as 0, while a time that was not given reads as 0.
  EXPECT_EQ(reading.entries[0].size, std::nullopt);
  EXPECT_EQ(reading.entries[0].last_write_time, folder.last_write_time);
  EXPECT_EQ(reading.entries[0].creation_time, 0u);
  EXPECT_EQ(reading.entries[1].name, song.name);
  EXPECT_FALSE(reading.entries[1].directory);
  EXPECT_EQ(reading.entries[1].size, 0x1'0000'0002ull);
  EXPECT_EQ(reading.entries[1].creation_time, 1u);
  EXPECT_EQ(reading.entries[1].last_access_time, 2u);
  EXPECT_EQ(reading.entries[1].last_write_time, 3u);
  EXPECT_EQ(reading.entries[2].size, std::nullopt);
}

TEST(FileGroupDescriptor, IgnoresFieldsTheFlagsDoNotGive) {
  VirtualFileEntry sized_folder = Described(u"x");
  sized_folder.directory = true;
  sized_folder.size = 10;
  std::string bytes = FileGroupDescriptorBytes({sized_folder});
  // The count fills bytes 0 to 3, so this is the low byte of the first entry's flags. The
  // attributes and the size stay in the block, and the reader must not take them up without their
  // flags.
  bytes[4] = 0;  // no flag at all
  const DescriptorReading reading = Read(bytes);
  ASSERT_EQ(reading.entries.size(), 1u);
  EXPECT_FALSE(reading.entries[0].directory);
  EXPECT_EQ(reading.entries[0].size, std::nullopt);
}

// Narrow names pass through Latin1ToUtf16, which Read hands over as a function, so the accented
// letter shows that the conversion was used.
TEST(FileGroupDescriptor, NarrowNamesGoThroughTheConversion) {
  const DescriptorReading reading =
      Read(FileGroupDescriptorBytes({Described(u"caf\u00E9.mp3"), Described(u"b")}, false), false);
  ASSERT_EQ(reading.status, DescriptorStatus::kRead);
  ASSERT_EQ(reading.entries.size(), 2u);
  EXPECT_EQ(reading.entries[0].name, u"caf\u00E9.mp3");
  EXPECT_EQ(reading.entries[1].name, u"b");
}

TEST(FileGroupDescriptor, ANameThatFillsItsFieldStopsThere) {
  for (const bool wide : {true, false}) {
    // Longer than the field, so the field is filled without a terminating null. The second entry
    // shows that the reader neither ran on into it nor lost its place.
    const std::u16string long_name(300, u'n');
    const DescriptorReading reading =
        Read(FileGroupDescriptorBytes({Described(long_name), Described(u"next")}, wide), wide);
    ASSERT_EQ(reading.entries.size(), 2u);
    EXPECT_EQ(reading.entries[0].name, std::u16string(kFileDescriptorNameUnits, u'n'));
    EXPECT_EQ(reading.entries[1].name, u"next");
  }
  // The last entry's full field ends at the block's end.
  const DescriptorReading last =
      Read(FileGroupDescriptorBytes({Described(std::u16string(260, u'z'))}));
  ASSERT_EQ(last.entries.size(), 1u);
  // There is no null to stop at, so a reader that looked for one would leave the allocation.
  EXPECT_EQ(last.entries[0].name.size(), kFileDescriptorNameUnits);
}

TEST(FileGroupDescriptor, RefusesCountsTheLimitOrTheBlockDoesNotAllow) {
  const std::string three =
      FileGroupDescriptorBytes({Described(u"a"), Described(u"b"), Described(u"c")});
  // The limit itself is allowed. One entry more refuses the block as a whole, and no first entries
  // are handed back.
  EXPECT_EQ(Read(three, true, 3).status, DescriptorStatus::kRead);
  EXPECT_EQ(Read(three, true, 2).status, DescriptorStatus::kTooManyEntries);
  EXPECT_TRUE(Read(three, true, 2).entries.empty());
  // Read as narrow, the same bytes hold more than three entries' worth.
  EXPECT_EQ(Read(three, false).status, DescriptorStatus::kRead);

  // One byte short cuts the last entry; three bytes or none cannot hold the count.
  EXPECT_EQ(Read(three.substr(0, three.size() - 1)).status, DescriptorStatus::kMalformed);
  EXPECT_EQ(Read(three.substr(0, 3)).status, DescriptorStatus::kMalformed);
  EXPECT_EQ(Read("").status, DescriptorStatus::kMalformed);

  std::string lying = FileGroupDescriptorBytes({Described(u"a")});
  lying[0] = lying[1] = lying[2] = lying[3] = '\xFF';
  // The count reads as 4,294,967,295 and the limit is just as high, so the size of the block alone
  // has to refuse it. A needed size worked out in 32 bits would wrap around. With the usual limit
  // in the next check, the limit answers first.
  EXPECT_EQ(Read(lying, true, 0xFFFFFFFFu).status, DescriptorStatus::kMalformed);
  EXPECT_EQ(Read(lying).status, DescriptorStatus::kTooManyEntries);

  // A count of 0 is a readable block without entries, unlike the empty input above.
  const DescriptorReading empty = Read(FileGroupDescriptorBytes({}));
  EXPECT_EQ(empty.status, DescriptorStatus::kRead);
  EXPECT_TRUE(empty.entries.empty());
}

}  // namespace
