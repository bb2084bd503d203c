// Real OLE drags of virtual files onto the installed drop target: a
// descriptor and contents as global memory, streams and storages, with and
// without asynchronous extraction, files and folders; the written bytes and
// times are read back from disk.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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
#include "tests/support/faulty_media.h"
#include "tests/support/file_group_descriptor_bytes.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/message_pump.h"
#include "tests/support/pattern_stream.h"
#include "tests/support/posted_calls.h"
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
  VirtualFileEntry album = Described(u"Album", std::nullopt, true);
  album.last_write_time = kWriteTime;
  VirtualFileEntry clip_entry = Described(u"clip \u00E9t\u00E9.mp4");
  clip_entry.last_write_time = kWriteTime + 10'000'000;
  clip_entry.creation_time = kWriteTime - 10'000'000;
  // A storage's stated size would be that of its compound file, which the
  // test does not know; the other media state their sizes.
  const auto stated = [&](const std::string& bytes) -> std::optional<std::uint64_t> {
    if (c.medium == TestDataObject::Medium::kStorage) return std::nullopt;
    return bytes.size();
  };
  const std::vector<VirtualFileEntry> files = {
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
    EXPECT_TRUE(PumpMessagesUntil([&] { return data_->operations_ended() == 1; }));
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

// A file that cannot be had whole takes its whole top-level item with it:
// the item is left out, and nothing of it stays on disk; the other items
// arrive.
struct BrokenCase {
  const char* name;
  // Serves the broken file at index; its descriptor entry states its size
  // when it has one.
  std::function<void(TestDataObject& data, LONG index)> serve;
  std::optional<std::uint64_t> stated_size;
};

class BrokenFileTest : public VirtualFileDragTest,
                       public testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFileTest, TakesItsTopLevelItemWithIt) {
  const BrokenCase& c = GetParam();
  const std::string song(300'000, 's');
  data_->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
               FileGroupDescriptorBytes({
                   Described(u"first.mp4", 5),
                   Described(u"Album", std::nullopt, true),
                   Described(u"Album\\01.flac", song.size()),
                   Described(u"Album\\Disc 2\\02.flac", c.stated_size),
                   Described(u"broken.mp4", c.stated_size),
                   Described(u"last.mp4", 4),
               }));
  data_->ServeContents(0, "first", TestDataObject::Medium::kStream);
  data_->ServeContents(2, song, TestDataObject::Medium::kStream);
  c.serve(*data_.get(), 3);
  c.serve(*data_.get(), 4);
  data_->ServeContents(5, "last", TestDataObject::Medium::kStream);

  EXPECT_EQ(Drag().effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const std::vector<std::string> items = AwaitItems();

  ASSERT_EQ(items.size(), 2u);
  const std::filesystem::path folder = PathFromUtf8(items[0]).parent_path();
  EXPECT_EQ(items[0], Utf8(folder / "first.mp4"));
  EXPECT_EQ(items[1], Utf8(folder / "last.mp4"));
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"first.mp4", "last.mp4"}));
  EXPECT_EQ(FileBytes(folder / "last.mp4"), "last");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenFileTest,
    testing::Values(BrokenCase{"StreamFailingMidway",
                               [](TestDataObject& data, LONG index) {
                                 data.ServeContents(
                                     index, StreamFailingAfter(std::string(200'000, 'b'), 70'000));
                               },
                               200'000},
                    BrokenCase{"StreamShorterThanStated",
                               [](TestDataObject& data, LONG index) {
                                 data.ServeContents(index, std::string(1000, 'b'),
                                                    TestDataObject::Medium::kStream);
                               },
                               5000},
                    BrokenCase{"StorageListingFailingAfterOneElement",
                               [](TestDataObject& data, LONG index) {
                                 data.ServeContents(index,
                                                    StorageListingFailingAfter(
                                                        CompoundStorageHolding("broken"), 1));
                               },
                               std::nullopt}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Formats that yield items today keep yielding exactly those: the
// descriptor is not even asked for.
TEST_F(VirtualFileDragTest, AFileListOrALinkBesideVirtualFilesGivesWhatItGivesToday) {
  struct Case {
    const char* name;
    CLIPFORMAT format;
    std::string bytes;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"file list", CF_HDROP, DroppedFileListBytes({u"C:\\media\\a.mp4"}), {"C:\\media\\a.mp4"}},
      {"link",
       RegisteredFormat(L"UniformResourceLocatorW"),
       WideBytes(u"https://host/watch") + std::string(2, '\0'),
       {"https://host/watch"}},
      {"text", CF_UNICODETEXT, WideBytes(u"see https://host/v. now"), {"https://host/v"}},
  };
  const CLIPFORMAT descriptor = RegisteredFormat(L"FileGroupDescriptorW");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<TestDataObject> data = TestDataObject::Create();
    data->Serve(c.format, c.bytes);
    data->Serve(descriptor, FileGroupDescriptorBytes({Described(u"inside.mp4", 4)}));
    data->ServeContents(0, "abcd", TestDataObject::Medium::kStream);
    data->OfferAsyncCapability(true);
    data_ = data;
    const std::size_t sent_before = messenger_.messages().size();

    EXPECT_EQ(Drag().effect, static_cast<DWORD>(DROPEFFECT_COPY));
    ASSERT_GT(messenger_.messages().size(), sent_before);
    EXPECT_EQ(PerformedItems(messenger_), std::make_optional(c.items));
    for (const CLIPFORMAT format : data->queried_formats()) EXPECT_NE(format, descriptor);
    EXPECT_TRUE(data->fetched_contents().empty());
    EXPECT_EQ(data->operations_started(), 0);
    EXPECT_TRUE(RunFolderWatch::DropFolders().empty());
  }
}

class GatedCopyTest : public VirtualFileDragTest {
 protected:
  static constexpr std::uint64_t kLength = 5 * 1024 * 1024 + 3;

  void Serve(bool asynchronous) {
    data_->Serve(RegisteredFormat(L"FileGroupDescriptorW"),
                 FileGroupDescriptorBytes({Described(u"held.mp4", kLength)}));
    stream_->AddRef();
    data_->ServeContents(0, ComPtr<IStream>::Adopt(stream_.get()));
    data_->OfferAsyncCapability(asynchronous);
  }

  // Whether the view window answers a message sent from another thread
  // within two seconds.
  bool WindowAnswers() const {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(windows_.child(), WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result) != 0;
  }

  // Waits, answering messages, until the worker has let go of the source.
  void AwaitWorkerEnd() {
    EXPECT_TRUE(PumpMessagesUntil([&] { return data_->reference_count() == 1; }, 10000));
  }

  ComPtr<PatternStream> stream_ = PatternStream::Create(kLength, true);
};

TEST_F(GatedCopyTest, AnAsynchronousDropEndsAtOnceAndReportsWhenTheCopyIsDone) {
  Serve(true);
  const DragOutcome outcome = Drag();
  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The drag is over while the copy still waits for the source (whose data
  // object answers the worker through this thread's messages).
  ASSERT_TRUE(PumpMessagesUntil([&] { return stream_->WaitForHeldRead(0); }));
  EXPECT_TRUE(data_->in_operation());
  EXPECT_EQ(PerformedItems(messenger_), std::nullopt);

  bool answered = false;
  std::thread prober([&] { answered = WindowAnswers(); });
  EXPECT_TRUE(PumpMessagesUntil([&] { return answered; }, 3000));
  prober.join();

  stream_->OpenGate();
  const std::vector<std::string> items = AwaitItems();
  ASSERT_EQ(items.size(), 1u);
  const std::string written = FileBytes(PathFromUtf8(items[0]));
  EXPECT_EQ(written.size(), kLength);
  EXPECT_TRUE(IsPatternPrefix(written));
  // The worker ends the source's operation once the window has the items.
  EXPECT_TRUE(PumpMessagesUntil([&] { return data_->operations_ended() == 1; }));
  EXPECT_EQ(data_->end_result(), S_OK);
  EXPECT_EQ(data_->end_effect(), static_cast<DWORD>(DROPEFFECT_COPY));
  AwaitWorkerEnd();
}

TEST_F(GatedCopyTest, AWaitingDropKeepsTheWindowAnswering) {
  Serve(false);
  std::atomic<bool> answered{false};
  std::thread prober([&] {
    if (stream_->WaitForHeldRead(5000)) answered = WindowAnswers();
    stream_->OpenGate();
  });
  const DragOutcome outcome = Drag();
  prober.join();

  EXPECT_TRUE(answered);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The drop itself reported the items: nothing was left for later.
  const std::optional<std::vector<std::string>> items = PerformedItems(messenger_);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 1u);
  EXPECT_TRUE(IsPatternPrefix(FileBytes(PathFromUtf8((*items)[0]))));
  EXPECT_EQ(data_->operations_started(), 0);
  AwaitWorkerEnd();
}

// A message-only window whose procedure detaches and withdraws the drop
// target, as the host window does while it is destroyed.
class ClosingWindow {
 public:
  explicit ClosingWindow(InstalledDropTarget& target) {
    target_ = &target;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &Procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"VelunorTestClosingWindow";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, window_class.hInstance, nullptr);
  }
  ~ClosingWindow() { ::DestroyWindow(window_); }
  ClosingWindow(const ClosingWindow&) = delete;
  ClosingWindow& operator=(const ClosingWindow&) = delete;

  HWND get() const { return window_; }
  static constexpr UINT kClose = WM_APP + 1;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kClose) return ::DefWindowProcW(window, message, wparam, lparam);
    DetachUrlDropTarget(target_->get());
    target_->Withdraw();
    return 0;
  }

  static inline InstalledDropTarget* target_ = nullptr;
  HWND window_;
};

// The worker reads the stream directly, outside any call that could be
// cancelled: the close gives up on it after its wait.
TEST_F(GatedCopyTest, ClosingDuringACopySendsNothingAndGivesUpOnAStuckWorker) {
  for (const bool asynchronous : {true, false}) {
    SCOPED_TRACE(asynchronous ? "asynchronous" : "waiting in the drop");
    data_ = TestDataObject::Create();
    stream_ = PatternStream::Create(kLength, true);
    target_.Withdraw();
    InstalledDropTarget target(windows_.child(), &messenger_);
    ClosingWindow closing(target);
    Serve(asynchronous);
    const std::size_t sent_before = messenger_.messages().size();

    // The gate opens only after the close is over, or after ten seconds for
    // a close that waits for the worker (and so for the gate) after all.
    std::atomic<bool> closed{false};
    std::atomic<bool> opened_before_close{false};
    std::thread closer([&] {
      if (!stream_->WaitForHeldRead(5000)) return;
      ::PostMessageW(closing.get(), ClosingWindow::kClose, 0, 0);
      const ULONGLONG deadline = ::GetTickCount64() + 10000;
      while (!closed && ::GetTickCount64() < deadline) ::Sleep(5);
      opened_before_close = !closed;
      stream_->OpenGate();
    });
    const DragOutcome outcome = Drag();
    if (asynchronous) PumpMessagesUntil([&] { return target.get() == nullptr; }, 15000);
    closed = true;
    closer.join();

    EXPECT_FALSE(opened_before_close);
    EXPECT_EQ(outcome.effect, static_cast<DWORD>(asynchronous ? DROPEFFECT_COPY : DROPEFFECT_NONE));
    if (asynchronous) {
      // Told by the worker once it went on, not by the closing thread.
      EXPECT_TRUE(PumpMessagesUntil([&] { return data_->operations_ended() == 1; }, 10000));
      EXPECT_EQ(data_->end_result(), E_ABORT);
      EXPECT_EQ(data_->end_effect(), static_cast<DWORD>(DROPEFFECT_NONE));
    }
    AwaitWorkerEnd();
    velunor_test::PumpMessagesFor(100);
    for (std::size_t i = sent_before; i < messenger_.messages().size(); ++i) {
      const std::optional<DropEvent> event = DecodeDropEvent(messenger_.messages()[i].bytes);
      ASSERT_TRUE(event.has_value());
      EXPECT_NE(event->method, kPerformOperationMethod);
    }
    // The worker removed what it had begun to write.
    EXPECT_TRUE(RunFolderWatch::DropFolders().empty());
  }
}

// A source in this thread's apartment answers its worker only while this
// thread serves calls: the close does so while it waits, so the worker stops
// at once and tells the source before the close is over.
TEST_F(VirtualFileDragTest, TheCloseServesASourceOnItsThreadUntilTheWorkerEnds) {
  std::vector<VirtualFileEntry> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(Described(
        u"part " + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u".mp4", 64 * 1024));
    data_->ServeContents(i, std::string(64 * 1024, static_cast<char>('a' + i % 26)),
                         TestDataObject::Medium::kGlobalMemory);
  }
  data_->Serve(RegisteredFormat(L"FileGroupDescriptorW"), FileGroupDescriptorBytes(files));
  data_->OfferAsyncCapability(true);
  velunor_test::PostedCalls calls;
  std::optional<int> ended_when_closed;
  int contents_asked = 0;
  data_->RunDuring(TestDataObject::Call::kFileContents, [&] {
    if (++contents_asked != 3) return;
    calls.Post([&] {
      DetachUrlDropTarget(target_.get());
      ended_when_closed = data_->operations_ended();
      target_.Withdraw();
    });
  });

  EXPECT_EQ(Drag().effect, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_TRUE(PumpMessagesUntil([&] { return ended_when_closed.has_value(); }, 10000));
  EXPECT_EQ(ended_when_closed, 1);
  EXPECT_EQ(data_->end_result(), E_ABORT);
  EXPECT_LT(contents_asked, 40);
  EXPECT_TRUE(PumpMessagesUntil([&] { return data_->reference_count() == 1; }));
  EXPECT_FALSE(PerformedItems(messenger_).has_value());
  EXPECT_TRUE(RunFolderWatch::DropFolders().empty());
}

}  // namespace
