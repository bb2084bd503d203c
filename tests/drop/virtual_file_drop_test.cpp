// Real OLE drags of virtual files onto the installed drop target: a
// descriptor and contents as global memory, streams and storages, with and
// without asynchronous extraction, files and folders; the written bytes and
// times are read back from disk.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/url_drop_target.h"
#include "drop/virtual_file_folders.h"
#include "tests/drop/drop_event.h"
#include "tests/drop/recording_messenger.h"
#include "tests/support/virtual_file_checks.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/message_pump.h"
#include "tests/support/pattern_stream.h"
#include "tests/support/scripted_drop_source.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"

namespace {

using velunor_test::PumpMessagesUntil;

constexpr RECT kArea{400, 150, 700, 450};
// A moment from 2023, as a file time.
constexpr std::uint64_t kWriteTime = 133'200'000'000'000'000ull;

std::vector<DropEvent> Events(const RecordingMessenger& messenger) {
  std::vector<DropEvent> events;
  for (const SentMessage& message : messenger.messages()) {
    if (const auto event = DecodeDropEvent(message.bytes)) events.push_back(*event);
  }
  return events;
}

// The items of the last "performOperation", if one was sent.
std::optional<std::vector<std::string>> PerformedItems(const RecordingMessenger& messenger) {
  const std::vector<DropEvent> events = Events(messenger);
  if (events.empty() || events.back().method != kPerformOperationMethod) return std::nullopt;
  return events.back().strings;
}

DescribedFile Described(std::u16string name, std::optional<std::uint64_t> size = std::nullopt,
                        bool directory = false) {
  DescribedFile file;
  file.name = std::move(name);
  file.size = size;
  file.directory = directory;
  return file;
}

class VirtualFileDragTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows_.child(), nullptr);
    ASSERT_NE(target_.get(), nullptr);
  }

  // A real drag from the area's middle, dropped there.
  DragOutcome Drag() {
    const POINT center = windows_.ChildCenter();
    return RunRealDrag(data_.get(), {center, POINT{center.x + 5, center.y + 5}}, DRAGDROP_S_DROP);
  }

  // Waits, answering messages, for the drop's "performOperation".
  std::vector<std::string> AwaitItems() {
    std::optional<std::vector<std::string>> items;
    EXPECT_TRUE(
        PumpMessagesUntil([&] { return (items = PerformedItems(messenger_)).has_value(); }, 20000));
    return items.value_or(std::vector<std::string>{});
  }

  TargetWindows windows_{kArea, 10, true};
  RecordingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
  ComPtr<TestDataObject> data_ = TestDataObject::Create();
  RunFolderWatch run_folder_;
};

struct MediumCase {
  const char* name;
  TestDataObject::Medium medium;
  bool asynchronous;
  bool wide;
};

class VirtualFileMediumTest : public VirtualFileDragTest,
                              public testing::WithParamInterface<MediumCase> {};

TEST_P(VirtualFileMediumTest, FilesAndFoldersArriveWithTheirBytesAndTimes) {
  const MediumCase& c = GetParam();
  const std::string intro(70'000, 'i');
  const std::string clip(3 * 1024 * 1024 + 17, 'c');
  const std::string second = "second disc";
  DescribedFile album = Described(u"Album", std::nullopt, true);
  album.last_write_time = kWriteTime;
  DescribedFile clip_entry = Described(u"clip \u00E9t\u00E9.mp4");
  clip_entry.last_write_time = kWriteTime + 10'000'000;
  clip_entry.creation_time = kWriteTime - 10'000'000;
  // A storage's stated size would be that of its compound file, which the
  // test does not know; the other media state their sizes.
  const auto stated = [&](const std::string& bytes) -> std::optional<std::uint64_t> {
    if (c.medium == TestDataObject::Medium::kStorage) return std::nullopt;
    return bytes.size();
  };
  const std::vector<DescribedFile> files = {
      album,
      Described(u"Album\\01 Intro.flac", stated(intro)),
      Described(u"Album\\Disc 2\\01.flac", stated(second)),
      clip_entry,
      Described(u"empty.txt", stated("")),
  };
  data_->Serve(RegisteredFormat(c.wide ? L"FileGroupDescriptorW" : L"FileGroupDescriptor"),
               FileGroupDescriptorBytes(files, c.wide));
  data_->ServeContents(1, intro, c.medium);
  data_->ServeContents(2, second, c.medium);
  data_->ServeContents(3, clip, c.medium);
  data_->ServeContents(4, "", c.medium);
  if (c.asynchronous) data_->OfferAsyncCapability(true);

  const DragOutcome outcome = Drag();
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const std::vector<std::string> items = AwaitItems();

  ASSERT_EQ(items.size(), 3u);
  const std::filesystem::path folder = PathFromUtf8(items[0]).parent_path();
  EXPECT_TRUE(run_folder_.IsNewDropFolder(folder)) << folder;
  EXPECT_EQ(items[0], Utf8(folder / "Album"));
  EXPECT_EQ(items[1], Utf8(folder / L"clip \u00E9t\u00E9.mp4"));
  EXPECT_EQ(items[2], Utf8(folder / "empty.txt"));

  // Compared whole, reported by size: the contents run to megabytes.
  const auto expect_contents = [&](const std::filesystem::path& path, const std::string& bytes) {
    if (c.medium == TestDataObject::Medium::kStorage) {
      const std::string contents = ReadStorageStream(path, {L"Contents"});
      const std::string part = ReadStorageStream(path, {L"Inner", L"Part"});
      EXPECT_TRUE(contents == bytes) << path << ": " << contents.size() << " bytes";
      EXPECT_TRUE(part == std::string(bytes.rbegin(), bytes.rend()))
          << path << ": " << part.size() << " bytes";
    } else {
      const std::string written = FileBytes(path);
      EXPECT_TRUE(written == bytes) << path << ": " << written.size() << " bytes";
    }
  };
  expect_contents(folder / "Album" / "01 Intro.flac", intro);
  expect_contents(folder / "Album" / "Disc 2" / "01.flac", second);
  expect_contents(PathFromUtf8(items[1]), clip);
  expect_contents(folder / "empty.txt", "");
  EXPECT_EQ(FolderEntries(folder),
            (std::vector<std::string>{"Album", "Album/01 Intro.flac", "Album/Disc 2",
                                      "Album/Disc 2/01.flac", "clip \xC3\xA9t\xC3\xA9.mp4",
                                      "empty.txt"}));
  EXPECT_EQ(LastWriteTime(folder / "Album"), kWriteTime);
  EXPECT_EQ(LastWriteTime(PathFromUtf8(items[1])), clip_entry.last_write_time);

  // Folders are never asked for contents; each file is asked once.
  EXPECT_EQ(data_->fetched_contents(), (std::vector<LONG>{1, 2, 3, 4}));
  EXPECT_TRUE(data_->all_requests_well_formed());
  EXPECT_TRUE(PumpMessagesUntil([&] { return data_->media_released() == data_->media_served(); }));
  EXPECT_EQ(data_->extra_releases(), 0);
  if (c.asynchronous) {
    EXPECT_EQ(data_->operations_started(), 1);
    EXPECT_EQ(data_->operations_ended(), 1);
    EXPECT_EQ(data_->end_result(), S_OK);
    EXPECT_EQ(data_->end_effect(), static_cast<DWORD>(DROPEFFECT_COPY));
  } else {
    EXPECT_EQ(data_->operations_started(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Media, VirtualFileMediumTest,
    testing::Values(MediumCase{"GlobalMemory", TestDataObject::Medium::kGlobalMemory, false, true},
                    MediumCase{"GlobalMemoryAsync", TestDataObject::Medium::kGlobalMemory, true,
                               true},
                    MediumCase{"Stream", TestDataObject::Medium::kStream, false, true},
                    MediumCase{"StreamAsync", TestDataObject::Medium::kStream, true, true},
                    MediumCase{"Storage", TestDataObject::Medium::kStorage, false, true},
                    MediumCase{"StorageAsync", TestDataObject::Medium::kStorage, true, true},
                    MediumCase{"NarrowDescriptor", TestDataObject::Medium::kStream, false, false}),
    [](const testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.name); });

}  // namespace
