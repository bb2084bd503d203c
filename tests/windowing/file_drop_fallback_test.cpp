// Drops that reach the host window as WM_DROPFILES, the shell's fallback
// where OLE cannot reach the view: real drop handles sent to the running
// window in this process, forged handles that must be neither read nor freed
// (a handle posted from another process is tried on the real player, in
// tests/app), and the message filter an elevated process opens for them.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "standin/engine/import_replacement.h"
#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_data_object.h"
#include "tests/support/test_paths.h"
#include "tests/windowing/window_test_support.h"
#include "win32/message_filter.h"
#include "windowing/file_drop_acceptance.h"
#include "windowing/flutter_window.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velunor_test::DecodeJsonStringArray;
using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

constexpr WindowOrigin kOrigin{40, 30};
constexpr WindowExtent kExtent{640, 360};

struct SentEvent {
  std::string method;
  std::string args;  // JSON
};

std::vector<SentEvent> DropChannelEvents(const std::vector<TraceRecord>& records) {
  std::vector<SentEvent> events;
  for (const TraceRecord& send : RecordsNamed(records, ENGINE_FN(FlutterDesktopMessengerSend))) {
    if (send.Text("channel") == kDropChannel) {
      events.push_back({send.Text("method"), std::string(send.Raw("args"))});
    }
  }
  return events;
}

// A dropped-file list whose header records a drop point.
std::string WithPoint(std::string block, long x, long y, bool non_client) {
  const auto put = [&block](std::size_t at, std::uint32_t value) {
    std::memcpy(block.data() + at, &value, sizeof(value));
  };
  put(4, static_cast<std::uint32_t>(x));
  put(8, static_cast<std::uint32_t>(y));
  put(12, non_client ? 1u : 0u);
  return block;
}

// A movable block, as a copy for another process is made, or a fixed one, as
// Wine's X11 bridge makes its drops.
HGLOBAL DropHandleHolding(const std::string& bytes, bool fixed = false) {
  HGLOBAL block = GlobalAlloc(fixed ? GMEM_FIXED : GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (void* data = GlobalLock(block)) {
    std::memcpy(data, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  return block;
}

// Every DragFinish of this program, passed on to the system.
class DragFinishWatch {
 public:
  DragFinishWatch() { current_ = this; }
  ~DragFinishWatch() { current_ = nullptr; }
  DragFinishWatch(const DragFinishWatch&) = delete;
  DragFinishWatch& operator=(const DragFinishWatch&) = delete;

  bool active() const { return replacement_.active(); }
  const std::vector<HDROP>& finished() const { return finished_; }

 private:
  using Finish = void(WINAPI*)(HDROP);
  static void WINAPI Record(HDROP drop) {
    current_->finished_.push_back(drop);
    reinterpret_cast<Finish>(current_->replacement_.original())(drop);
  }

  static inline DragFinishWatch* current_ = nullptr;
  ImportReplacement replacement_{"shell32.dll", "DragFinish",
                                 reinterpret_cast<const void*>(&Record)};
  std::vector<HDROP> finished_;
};

struct DroppedListCase {
  const char* name;
  std::string block;
  const char* items;  // JSON
  bool fixed = false;
};

class DroppedFilesTest : public testing::TestWithParam<DroppedListCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.OpenWindow(L"Host", kOrigin, kExtent)); }

  EngineTraceFile trace_;
  HostWindow window_{BundleProject()};
};

TEST_P(DroppedFilesTest, AreReportedAsAnOleDropAndTheHandleIsFinished) {
  DragFinishWatch watch;
  ASSERT_TRUE(watch.active());
  trace_.Clear();
  HGLOBAL drop = DropHandleHolding(GetParam().block, GetParam().fixed);

  EXPECT_EQ(SendMessageW(window_.native_window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0),
            0);

  EXPECT_THAT(watch.finished(), ElementsAre(reinterpret_cast<HDROP>(drop)));
  const std::vector<SentEvent> events = DropChannelEvents(trace_.Read());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].method, kDragEnteredMethod);
  EXPECT_EQ(events[1].method, kDragUpdatedMethod);
  EXPECT_EQ(events[2].method, kPerformOperationMethod);
  // The view fills the window's client area, so the point stays as recorded.
  EXPECT_EQ(events[0].args, "[31.0,17.0]");
  EXPECT_EQ(events[1].args, "[31.0,17.0]");
  EXPECT_EQ(DecodeJsonStringArray(events[2].args), DecodeJsonStringArray(GetParam().items));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DroppedFilesTest,
    testing::Values(
        DroppedListCase{
            "Wide",
            WithPoint(DroppedFileListBytes({u"C:\\media\\a.mp4",
                                            u"D:\\\u0412\u0438\u0434\u0435\u043e\\b c.mkv"}),
                      31, 17, false),
            "[\"C:\\\\media\\\\a.mp4\",\"D:\\\\\u0412\u0438\u0434\u0435\u043e\\\\b c.mkv\"]"},
        DroppedListCase{
            "Narrow",
            WithPoint(NarrowDroppedFileListBytes({"C:\\media\\a.mp4", "C:\\b.mp3"}), 31, 17, false),
            "[\"C:\\\\media\\\\a.mp4\",\"C:\\\\b.mp3\"]"},
        DroppedListCase{"Empty", WithPoint(DroppedFileListBytes({}), 31, 17, false), "[]"},
        // A fixed block exactly as long as its list, as Wine's X11 bridge
        // makes one.
        DroppedListCase{"FixedAsTheX11BridgeMakesIt",
                        WithPoint(DroppedFileListBytes({u"Z:\\tmp\\clip two.mkv"}), 31, 17, false),
                        "[\"Z:\\\\tmp\\\\clip two.mkv\"]", true}),
    [](const testing::TestParamInfo<DroppedListCase>& info) {
      return std::string(info.param.name);
    });

void* CopiedTo(void* destination, const std::string& bytes) {
  if (destination != nullptr) std::memcpy(destination, bytes.data(), bytes.size());
  return destination;
}

// What a forged handle points into, released when the test ends. Lives on
// the test's stack, so its array is a stack address of this process.
struct ForgedStorage {
  ForgedStorage() = default;
  ~ForgedStorage() {
    if (global != nullptr) GlobalFree(global);
    if (page != nullptr) VirtualFree(page, 0, MEM_RELEASE);
    if (heap != nullptr) HeapDestroy(heap);
    if (process_heap_block != nullptr && ProcessHeapBlockIntact()) {
      HeapFree(GetProcessHeap(), 0, process_heap_block);
    }
  }
  ForgedStorage(const ForgedStorage&) = delete;
  ForgedStorage& operator=(const ForgedStorage&) = delete;

  alignas(8) char on_stack[256] = {};
  HGLOBAL global = nullptr;
  void* page = nullptr;
  HANDLE heap = nullptr;
  // A block of the process heap and the bytes it must still hold; freed only
  // when it does (freed by the window, it must not be freed twice).
  void* process_heap_block = nullptr;
  std::string process_heap_bytes;

  HDROP OnProcessHeap(std::string bytes, std::size_t size) {
    bytes.resize(size, '\0');
    process_heap_bytes = bytes;
    process_heap_block = HeapAlloc(GetProcessHeap(), 0, bytes.size());
    return static_cast<HDROP>(CopiedTo(process_heap_block, bytes));
  }
  bool ProcessHeapBlockIntact() const {
    return HeapValidate(GetProcessHeap(), 0, process_heap_block) != FALSE &&
           std::memcmp(process_heap_block, process_heap_bytes.data(), process_heap_bytes.size()) ==
               0;
  }
};

// A complete list, as a forger would copy it anywhere.
const std::string& ForgedList() {
  static const std::string list =
      WithPoint(DroppedFileListBytes({u"C:\\forged.mp4"}), 31, 17, false);
  return list;
}

// A complete narrow list in the program's read-only data; the literal's own
// NUL ends the list.
constexpr char kListInTheImage[] =
    "\x14\0\0\0"
    "\0\0\0\0"
    "\0\0\0\0"
    "\0\0\0\0"
    "\0\0\0\0"
    "C:\\x.mp4\0";

struct ForgedHandleCase {
  const char* name;
  HDROP (*make)(ForgedStorage& storage);
};

const ForgedHandleCase kForgedHandles[] = {
    {"Null", [](ForgedStorage&) { return HDROP{}; }},
    {"SmallNumber", [](ForgedStorage&) { return reinterpret_cast<HDROP>(std::uintptr_t{0x10}); }},
    {"StackAddress",
     [](ForgedStorage& storage) {
       return static_cast<HDROP>(CopiedTo(storage.on_stack, ForgedList()));
     }},
    {"VirtualAllocPage",
     [](ForgedStorage& storage) {
       storage.page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
       return static_cast<HDROP>(CopiedTo(storage.page, ForgedList()));
     }},
    {"PrivateHeapBlock",
     [](ForgedStorage& storage) {
       storage.heap = HeapCreate(0, 0, 0);
       return static_cast<HDROP>(
           CopiedTo(HeapAlloc(storage.heap, 0, ForgedList().size()), ForgedList()));
     }},
    {"ImageAddress",
     [](ForgedStorage&) { return reinterpret_cast<HDROP>(const_cast<char*>(kListInTheImage)); }},
    {"FreedGlobalBlock",
     [](ForgedStorage&) {
       HGLOBAL freed = DropHandleHolding(ForgedList());
       GlobalFree(freed);
       return static_cast<HDROP>(freed);
     }},
    // A moveable block's data is not its handle.
    {"DataOfAGlobalBlock",
     [](ForgedStorage& storage) {
       storage.global = DropHandleHolding(ForgedList());
       void* data = GlobalLock(storage.global);
       GlobalUnlock(storage.global);
       return static_cast<HDROP>(data);
     }},
    // Global blocks of ours, too small for the list they describe.
    {"ListNotTerminatedInTheBlock",
     [](ForgedStorage& storage) {
       // What Wine makes of a web link.
       storage.global = DropHandleHolding(DroppedFileListHeader(20, true) + WideBytes(u"ab"));
       return static_cast<HDROP>(storage.global);
     }},
    {"NamesOutsideTheBlock",
     [](ForgedStorage& storage) {
       storage.global = DropHandleHolding(DroppedFileListHeader(4096, true) + std::string(8, '\0'));
       return static_cast<HDROP>(storage.global);
     }},
    {"ShorterThanItsHeader",
     [](ForgedStorage& storage) {
       storage.global = DropHandleHolding(std::string(8, '\x01'));
       return static_cast<HDROP>(storage.global);
     }},
    // A global block of ours whose names do not follow the header.
    {"NamesNotRightAfterTheHeader",
     [](ForgedStorage& storage) {
       storage.global = DropHandleHolding(DroppedFileListHeader(24, true) + std::string(4, '\0') +
                                          WideBytes(u"C:\\x.mp4") + std::string(4, '\0'));
       return static_cast<HDROP>(storage.global);
     }},
    // Blocks of the process heap, which the global functions take for fixed
    // global blocks: a record whose first field is small, a whole list with
    // room to spare, an exact list that names nothing.
    {"ProcessHeapRecord",
     [](ForgedStorage& storage) { return storage.OnProcessHeap(std::string(1, '\x20'), 64); }},
    {"ProcessHeapListWithRoom",
     [](ForgedStorage& storage) { return storage.OnProcessHeap(ForgedList(), 256); }},
    {"ProcessHeapEmptyList",
     [](ForgedStorage& storage) {
       const std::string empty = DroppedFileListBytes({});
       return storage.OnProcessHeap(empty, empty.size());
     }},
};

void PrintTo(const ForgedHandleCase& forged, std::ostream* out) { *out << forged.name; }

class ForgedDropHandleTest : public testing::TestWithParam<ForgedHandleCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.OpenWindow(L"Host", kOrigin, kExtent)); }

  EngineTraceFile trace_;
  HostWindow window_{BundleProject()};
};

TEST_P(ForgedDropHandleTest, IsNeitherReadNorFreedAndLaterDropsStillWork) {
  DragFinishWatch watch;
  ASSERT_TRUE(watch.active());
  ForgedStorage storage;
  const HDROP forged = GetParam().make(storage);
  trace_.Clear();

  EXPECT_EQ(
      SendMessageW(window_.native_window(), WM_DROPFILES, reinterpret_cast<WPARAM>(forged), 0), 0);
  EXPECT_THAT(watch.finished(), IsEmpty());
  EXPECT_THAT(DropChannelEvents(trace_.Read()), IsEmpty());
  // What it pointed into is intact (a block of ours is still ours to free).
  if (storage.global != nullptr) {
    EXPECT_NE(GlobalSize(storage.global), 0u);
  }
  if (storage.process_heap_block != nullptr) {
    EXPECT_TRUE(storage.ProcessHeapBlockIntact());
  }

  HGLOBAL real = DropHandleHolding(WithPoint(DroppedFileListBytes({u"C:\\a.mp4"}), 31, 17, false));
  SendMessageW(window_.native_window(), WM_DROPFILES, reinterpret_cast<WPARAM>(real), 0);
  EXPECT_THAT(watch.finished(), ElementsAre(reinterpret_cast<HDROP>(real)));
  const std::vector<SentEvent> events = DropChannelEvents(trace_.Read());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(DecodeJsonStringArray(events[2].args),
            std::optional<std::vector<std::string>>({"C:\\a.mp4"}));
}

INSTANTIATE_TEST_SUITE_P(Handles, ForgedDropHandleTest, testing::ValuesIn(kForgedHandles),
                         [](const testing::TestParamInfo<ForgedHandleCase>& info) {
                           return std::string(info.param.name);
                         });

// A window without an engine reports nothing, and frees only a real list.
TEST(DroppedFilesWithoutAnEngine, OnlyACheckedHandleIsFinished) {
  EngineTraceFile trace;
  velunor_test::ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_ENGINE", L"1");
  HostWindow window(BundleProject());
  EXPECT_FALSE(window.OpenWindow(L"Host", kOrigin, kExtent));
  DragFinishWatch watch;
  ASSERT_TRUE(watch.active());
  ForgedStorage storage;
  storage.page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const HDROP forged = static_cast<HDROP>(CopiedTo(storage.page, ForgedList()));
  HGLOBAL real = DropHandleHolding(ForgedList());

  SendMessageW(window.native_window(), WM_DROPFILES, reinterpret_cast<WPARAM>(forged), 0);
  SendMessageW(window.native_window(), WM_DROPFILES, reinterpret_cast<WPARAM>(real), 0);

  EXPECT_THAT(watch.finished(), ElementsAre(reinterpret_cast<HDROP>(real)));
  EXPECT_THAT(DropChannelEvents(trace.Read()), IsEmpty());
}

TEST(DroppedFilesOnTheFrame, PointIsMappedFromTheScreenToTheView) {
  EngineTraceFile trace;
  HostWindow window(BundleProject());
  ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));
  POINT client_origin{0, 0};
  ClientToScreen(window.native_window(), &client_origin);
  trace.Clear();

  const std::string block = WithPoint(DroppedFileListBytes({u"C:\\a.mp4"}), client_origin.x + 5,
                                      client_origin.y - 4, true);
  SendMessageW(window.native_window(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(DropHandleHolding(block)), 0);

  const std::vector<SentEvent> events = DropChannelEvents(trace.Read());
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].args, "[5.0,-4.0]");
}

// The filter calls this program makes, answered as the test says.
class MessageFilterWatch {
 public:
  struct Call {
    HWND window;
    UINT message;
    DWORD action;
  };

  explicit MessageFilterWatch(bool fail_first) : fail_first_(fail_first) { current_ = this; }
  ~MessageFilterWatch() { current_ = nullptr; }
  MessageFilterWatch(const MessageFilterWatch&) = delete;
  MessageFilterWatch& operator=(const MessageFilterWatch&) = delete;

  bool active() const { return replacement_.active(); }
  const std::vector<Call>& calls() const { return calls_; }

 private:
  static BOOL WINAPI Record(HWND window, UINT message, DWORD action, PCHANGEFILTERSTRUCT) {
    current_->calls_.push_back({window, message, action});
    return current_->fail_first_ && current_->calls_.size() == 1 ? FALSE : TRUE;
  }

  static inline MessageFilterWatch* current_ = nullptr;
  bool fail_first_;
  ImportReplacement replacement_{"user32.dll", "ChangeWindowMessageFilterEx",
                                 reinterpret_cast<const void*>(&Record)};
  std::vector<Call> calls_;
};

bool Elevated() noexcept { return true; }

const std::vector<UINT> kAdmittedWhenElevated = {
    WM_DROPFILES, 0x0049, ::RegisterWindowMessageW(L"TaskbarButtonCreated"), WM_COMMAND};
bool NotElevated() noexcept { return false; }

struct ElevationCase {
  const char* name;
  ElevationCheck check;
  bool fail_first_filter_call;
  std::vector<UINT> filtered;  // messages let through, in order
};

class MessageFilterTest : public testing::TestWithParam<ElevationCase> {};

// Each feature admits what it needs: drops from a lower level their two
// messages, the taskbar buttons the shell's message and their clicks.
TEST_P(MessageFilterTest, ElevatedWindowAdmitsOnlyWhatItsFeaturesNeedAndAlwaysAcceptsFiles) {
  const ElevationCheck previous = ReplaceElevationCheck(GetParam().check);
  {
    MessageFilterWatch watch(GetParam().fail_first_filter_call);
    ASSERT_TRUE(watch.active());
    EngineTraceFile trace;
    HostWindow window(BundleProject());
    ASSERT_TRUE(window.OpenWindow(L"Host", kOrigin, kExtent));

    std::vector<UINT> filtered;
    for (const MessageFilterWatch::Call& call : watch.calls()) {
      EXPECT_EQ(call.window, window.native_window());
      EXPECT_EQ(call.action, static_cast<DWORD>(MSGFLT_ALLOW));
      filtered.push_back(call.message);
    }
    EXPECT_EQ(filtered, GetParam().filtered);
    EXPECT_NE(GetWindowLongPtrW(window.native_window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);

    // A failed filter call leaves the fallback working.
    trace.Clear();
    SendMessageW(window.native_window(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(DropHandleHolding(DroppedFileListBytes({u"C:\\a.mp4"}))),
                 0);
    const std::vector<SentEvent> events = DropChannelEvents(trace.Read());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(DecodeJsonStringArray(events[2].args),
              std::optional<std::vector<std::string>>({"C:\\a.mp4"}));
  }
  ReplaceElevationCheck(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Elevation, MessageFilterTest,
    testing::Values(ElevationCase{"Elevated", &Elevated, false, kAdmittedWhenElevated},
                    ElevationCase{"ElevatedFirstCallFails", &Elevated, true, kAdmittedWhenElevated},
                    ElevationCase{"NotElevated", &NotElevated, false, {}}),
    [](const testing::TestParamInfo<ElevationCase>& info) { return std::string(info.param.name); });

TEST(ElevationCheck, ReadsTheTokenOfThisProcess) {
  // Measured here: under Wine, run as root as the tests are, every process
  // reports itself elevated, so the player opens the filter there.
  EXPECT_TRUE(IsProcessElevated());
}

}  // namespace

int main(int argc, char** argv) {
  OleInitialize(nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  OleUninitialize();
  return result;
}
