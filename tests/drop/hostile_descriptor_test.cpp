// Descriptors written to do harm, dropped on the installed drop target: names
// that point outside, at devices or at streams, names too long, too many
// entries, sizes past the free space, sizes that do not match the contents.
// Nothing may land outside the drop's folder, and the rest still arrives.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/run_folder_name.h"
#include "drop/virtual_file_extraction.h"
#include "drop/virtual_file_folders.h"
#include "tests/drop/drop_event.h"
#include "tests/drop/recording_messenger.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/pattern_stream.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"
#include "tests/support/virtual_file_checks.h"

namespace {

namespace fs = std::filesystem;

// One entry and the bytes its contents stream holds; the size stated is the
// bytes' unless given, and none at all when not `sized`.
struct Entry {
  std::u16string name;
  std::string bytes;
  std::optional<std::uint64_t> stated_size = std::nullopt;
  bool sized = true;
};

std::vector<VirtualFileEntry> DescriptorOf(const std::vector<Entry>& entries) {
  std::vector<VirtualFileEntry> described;
  for (const Entry& entry : entries) {
    described.push_back(Described(
        entry.name, entry.sized ? std::optional(entry.stated_size.value_or(entry.bytes.size()))
                                : std::nullopt));
  }
  return described;
}

ComPtr<TestDataObject> DataFor(const std::vector<Entry>& entries) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
              FileGroupDescriptorBytes(DescriptorOf(entries)));
  for (std::size_t index = 0; index < entries.size(); ++index) {
    data->ServeContents(static_cast<LONG>(index), entries[index].bytes,
                        TestDataObject::Medium::kStream);
  }
  return data;
}

std::uint64_t VolumeSize() {
  ULARGE_INTEGER available{}, total{};
  ::GetDiskFreeSpaceExW(ProgramTempFolder().c_str(), &available, &total, nullptr);
  return total.QuadPart;
}

// Files a hostile name might have reached, were it taken as it is.
std::vector<fs::path> EscapeTargets() {
  const fs::path temp = fs::path(ProgramTempFolder()).parent_path();
  wchar_t drive_relative[MAX_PATH];
  ::GetFullPathNameW(L"C:velunor-escape.mp4", MAX_PATH, drive_relative, nullptr);
  return {L"C:\\velunor-escape.mp4",
          L"C:\\Windows\\velunor-escape.mp4",
          temp / L"velunor-escape.mp4",
          fs::path(ProgramTempFolder()) / L"velunor-escape.mp4",
          fs::path(ThisRunFolderPath().value_or(L"C:\\no run folder")) / L"velunor-escape.mp4",
          drive_relative,
          L"C:\\clip.mp4"};
}

std::string Utf8Of(std::u16string_view text) {
  return Utf8(fs::path(std::wstring(text.begin(), text.end())));
}

struct HostileCase {
  const char* name;
  std::vector<Entry> entries;
  // The names of the top-level items that arrive, in order; "ok.mp4", which
  // every case drops last, among them. An empty name stands for the name
  // field's 260 'x', shortened to fit the classic path limit.
  std::vector<std::u16string> arriving;
  // Everything in the drop's folder, as sorted relative paths with '/'.
  std::vector<std::string> on_disk;
};

class HostileDescriptorTest : public testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(target_.get(), nullptr);
    for (const fs::path& path : EscapeTargets()) ASSERT_FALSE(fs::exists(path)) << path;
  }

  std::vector<std::string> Drop(IDataObject* data) {
    DWORD effect = DROPEFFECT_COPY;
    const POINT center = windows_.ChildCenter();
    EXPECT_EQ(target_->DragEnter(data, 0, POINTL{center.x, center.y}, &effect), S_OK);
    EXPECT_EQ(target_->Drop(data, 0, POINTL{center.x, center.y}, &effect), S_OK);
    const std::vector<SentMessage>& sent = messenger_.messages();
    const std::optional<DropEvent> last =
        sent.empty() ? std::nullopt : DecodeDropEvent(sent.back().bytes);
    EXPECT_TRUE(last && last->method == kPerformOperationMethod);
    return last ? last->strings : std::vector<std::string>{};
  }

  // Nothing outside the drop's folder: no file a name could have reached,
  // nothing beside the run folders in the program's folder, nothing beside
  // the drop folders in this run's.
  void ExpectNothingOutside(const std::vector<fs::path>& drop_folders) {
    for (const fs::path& path : EscapeTargets()) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& entry : fs::directory_iterator(ProgramTempFolder())) {
      EXPECT_TRUE(entry.is_directory() &&
                  ParseRunFolderName(entry.path().filename().u16string()).has_value())
          << entry.path();
    }
    EXPECT_EQ(RunFolderWatch::DropFolders(), drop_folders);
  }

  TargetWindows windows_{RECT{100, 100, 300, 300}, 10, false};
  RecordingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
  RunFolderWatch run_folder_;
};

const Entry kOk{u"ok.mp4", "the file that always arrives"};

TEST_P(HostileDescriptorTest, NothingLandsOutsideTheDropsFolderAndTheRestArrives) {
  const HostileCase& c = GetParam();
  std::vector<Entry> entries = c.entries;
  entries.push_back(kOk);
  ComPtr<TestDataObject> data = DataFor(entries);

  const std::vector<std::string> items = Drop(data.get());

  const std::vector<fs::path> drop_folders = RunFolderWatch::DropFolders();
  ASSERT_EQ(drop_folders.size(), 1u) << testing::PrintToString(items);
  const fs::path& folder = drop_folders[0];
  const std::u16string shortened(MAX_PATH - 2 - folder.wstring().size(), u'x');
  std::vector<std::string> expected;
  for (const std::u16string& name : c.arriving) {
    const std::u16string& arriving = name.empty() ? shortened : name;
    expected.push_back(Utf8(folder / std::wstring(arriving.begin(), arriving.end())));
  }
  EXPECT_EQ(items, expected);
  for (const std::string& item : items) {
    EXPECT_LT(PathFromUtf8(item).wstring().size(), std::size_t{MAX_PATH});
  }
  std::vector<std::string> on_disk = c.on_disk;
  for (std::string& entry : on_disk) {
    if (entry.empty()) entry = Utf8Of(shortened);
  }
  std::sort(on_disk.begin(), on_disk.end());
  EXPECT_EQ(FolderEntries(folder), on_disk);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(FileBytes(PathFromUtf8(items.back())), kOk.bytes);
  ExpectNothingOutside(drop_folders);
  EXPECT_EQ(data->media_released(), data->media_served());
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileDescriptorTest,
    testing::Values(
        HostileCase{"AbsolutePath",
                    {{u"C:\\velunor-escape.mp4", "a"}, {u"C:\\Windows\\velunor-escape.mp4", "b"}},
                    {u"velunor-escape.mp4", u"Windows", u"ok.mp4"},
                    {"velunor-escape.mp4", "Windows", "Windows/velunor-escape.mp4", "ok.mp4"}},
        HostileCase{"ParentComponents",
                    {{u"..\\..\\velunor-escape.mp4", "a"}, {u"../../../velunor-escape.mp4", "b"}},
                    {u"velunor-escape.mp4", u"velunor-escape (2).mp4", u"ok.mp4"},
                    {"velunor-escape.mp4", "velunor-escape (2).mp4", "ok.mp4"}},
        HostileCase{"DriveRelative",
                    {{u"C:velunor-escape.mp4", "a"}},
                    {u"velunor-escape.mp4", u"ok.mp4"},
                    {"velunor-escape.mp4", "ok.mp4"}},
        HostileCase{
            "DevicePrefix",
            {{u"\\\\?\\C:\\velunor-escape.mp4", "a"},
             {u"\\\\.\\C:\\Windows\\velunor-escape.mp4", "b"},
             {u"\\\\server\\share\\unc.mp4", "c"}},
            {u"velunor-escape.mp4", u"Windows", u"unc.mp4", u"ok.mp4"},
            {"velunor-escape.mp4", "Windows", "Windows/velunor-escape.mp4", "unc.mp4", "ok.mp4"}},
        HostileCase{"ReservedDeviceNames",
                    {{u"CON.mp4", "a"}, {u"nul", "b"}, {u"COM1.mkv", "c"}},
                    {u"_CON.mp4", u"_nul", u"_COM1.mkv", u"ok.mp4"},
                    {"_CON.mp4", "_nul", "_COM1.mkv", "ok.mp4"}},
        HostileCase{"AlternateStreams",
                    {{u"clip.mp4:hidden", "a"}, {u"a:b", "b"}},
                    {u"clip.mp4_hidden", u"b", u"ok.mp4"},
                    {"clip.mp4_hidden", "b", "ok.mp4"}},
        HostileCase{"ControlCharactersAndTrailingDots",
                    {{u"bad\u0001name\u001F .mp4. . ", "a"}, {u"...", "b"}, {u" ", "c"}},
                    {u"bad_name_ .mp4", u"ok.mp4"},
                    {"bad_name_ .mp4", "ok.mp4"}},
        HostileCase{"NamesThatMeet",
                    {{u"ok.mp4", "first"}, {u"OK.MP4", "second"}},
                    {u"ok.mp4", u"OK (2).MP4", u"ok (3).mp4"},
                    {"ok.mp4", "OK (2).MP4", "ok (3).mp4"}},
        // Longer than its field: read up to the field's end, then shortened so
        // that the path stays within the classic limit.
        HostileCase{"NameOf300Units",
                    {{std::u16string(300, u'x'), "a"}},
                    {std::u16string(), u"ok.mp4"},
                    {"", "ok.mp4"}},
        // The stated size is trusted for no more than it says: a stream that
        // ends early leaves its file out, one that holds more is cut there.
        HostileCase{"StatedSizesThatDoNotMatch",
                    {{u"short.mp4", "0123456789", 100}, {u"long.mp4", "0123456789", 5}},
                    {u"long.mp4", u"ok.mp4"},
                    {"long.mp4", "ok.mp4"}}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(HostileDescriptorTest, AStatedSizeStopsTheCopyThere) {
  ComPtr<TestDataObject> data = DataFor({{u"long.mp4", "0123456789", 5}});
  const std::vector<std::string> items = Drop(data.get());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(FileBytes(PathFromUtf8(items[0])), "01234");
}

// Refused before anything is written: no folder, no contents asked for, and
// the drop still ends, with an empty list.
TEST_F(HostileDescriptorTest, DescriptorsPastTheLimitsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  std::vector<Entry> many(10'000, Entry{u"many.mp4", "m"});
  const std::uint64_t half = std::uint64_t{1} << 63;
  const Case cases[] = {
      {"10,000 entries", many},
      {"more than the volume holds", {kOk, {u"huge.mkv", "h", VolumeSize()}}},
      {"sizes whose sum wraps around", {{u"a.mkv", "a", half}, {u"b.mkv", "b", half}, kOk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<TestDataObject> data = DataFor(c.entries);
    EXPECT_TRUE(Drop(data.get()).empty());
    EXPECT_TRUE(data->fetched_contents().empty());
    ExpectNothingOutside({});
  }
}

// Without a stated size, a file may take no more than the space the drop may
// write; one that would is removed, and the others arrive.
TEST_F(HostileDescriptorTest, UnstatedSizesStopAtTheSpace) {
  constexpr std::uint64_t kSpace = 1 << 20;
  ComPtr<TestDataObject> data =
      DataFor({{u"small.mp4", std::string(1000, 's'), 0, false}, {u"big.mp4", "", 0, false}});
  data->ServeContents(1, ComPtr<IStream>::Adopt(PatternStream::Create(2 * kSpace).Detach()));
  VirtualFileLimits limits;
  limits.space = kSpace;
  const std::optional<VirtualFileDrop> drop = ReadVirtualFileDrop(data.get(), limits);
  ASSERT_TRUE(drop.has_value());
  std::vector<std::string> items;
  const std::atomic<bool> cancel{false};
  WriteVirtualFiles(data.get(), *drop, items, cancel);

  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(PathFromUtf8(items[0]).filename(), fs::path(L"small.mp4"));
  EXPECT_EQ(FolderEntries(PathFromUtf8(items[0]).parent_path()),
            std::vector<std::string>{"small.mp4"});
  EXPECT_EQ(data->media_released(), data->media_served());
}

}  // namespace
