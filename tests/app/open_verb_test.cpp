// The open verb's drop target, created through COM as the shell creates it
// for a selection: a local server, the player itself, started with
// -Embedding when none runs. Its Drop takes whole selections into the same
// batches as forwarded launches and returns without waiting for them.
#include <windows.h>
#include <ole2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/forwarding_protocol.h"
#include "app/open_batch.h"
#include "app/open_verb_class.h"
#include "standin/engine/trace_names.h"
#include "tests/app/opened_items_trace.h"
#include "tests/app/player_process.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/test_data_object.h"
#include "win32/com_ptr.h"
#include "win32/unique_handle.h"
#include "win32/utf16_text.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;
constexpr DWORD kMessageTimeoutMs = 10000;
constexpr DWORD kNothingMoreMs = static_cast<DWORD>(kBatchLongestMs) + 500;

// The class registered as the installer registers it, for the time of a
// test. Wine's COM reads classes from the machine's hive only, so it goes
// there, as a per-machine install puts it.
class OpenVerbRegistration {
 public:
  OpenVerbRegistration() {
    HKEY key = nullptr;
    const std::wstring server = L"\"" + BundleDirectory() + L"\\velunor_player.exe\"";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ClassKey() + L"\\LocalServer32").c_str(), 0, nullptr,
                        0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      const UniqueRegistryKey owned(key);
      registered_ = RegSetValueExW(
                        key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                        static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
  }
  ~OpenVerbRegistration() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKey().c_str()); }
  OpenVerbRegistration(const OpenVerbRegistration&) = delete;
  OpenVerbRegistration& operator=(const OpenVerbRegistration&) = delete;

  bool registered() const { return registered_; }

 private:
  static std::wstring ClassKey() {
    return std::wstring(L"Software\\Classes\\CLSID\\") + kOpenVerbClassId;
  }
  bool registered_ = false;
};

ComPtr<IDropTarget> CreateVerbTarget() {
  CLSID class_id{};
  if (FAILED(CLSIDFromString(kOpenVerbClassId, &class_id))) return {};
  IDropTarget* target = nullptr;
  if (FAILED(CoCreateInstance(class_id, nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget,
                              reinterpret_cast<void**>(&target)))) {
    return {};
  }
  return ComPtr<IDropTarget>::Adopt(target);
}

ComPtr<TestDataObject> FileList(const std::string& block) {
  ComPtr<TestDataObject> data = TestDataObject::Create();
  data->Serve(CF_HDROP, block);
  return data;
}

std::string WideFileList(const std::vector<std::wstring>& paths) {
  std::vector<std::u16string> names;
  for (const std::wstring& path : paths) names.push_back(ToU16(path));
  return DroppedFileListBytes(names);
}

// Drags the data object onto the target as the shell does for a verb:
// DragEnter, then Drop. The effect Drop reports.
DWORD DropOn(IDropTarget* target, IDataObject* data) {
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
  const POINTL point{0, 0};
  if (target->DragEnter(data, 0, point, &effect) != S_OK) return 0xFFFF;
  effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
  if (target->Drop(data, 0, point, &effect) != S_OK) return 0xFFFF;
  return effect;
}

int PlayerWindowCount() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM counted) -> BOOL {
        wchar_t class_name[64] = {};
        GetClassNameW(window, class_name, 64);
        if (std::wstring(class_name) == L"FLUTTER_RUNNER_WIN32_WINDOW") {
          ++*reinterpret_cast<int*>(counted);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

std::wstring Track(int number) { return L"track " + std::to_wstring(number) + L".flac"; }

// The player COM started, found by its window; ended at the scope's end if
// it is still running.
class StartedPlayer {
 public:
  explicit StartedPlayer(HWND window) : window_(window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    process_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, process_id));
  }
  ~StartedPlayer() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 99);
      WaitForSingleObject(process_.get(), kExitTimeoutMs);
    }
  }
  StartedPlayer(const StartedPlayer&) = delete;
  StartedPlayer& operator=(const StartedPlayer&) = delete;

  bool CloseAndWait() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return process_ && WaitForSingleObject(process_.get(), kExitTimeoutMs) == WAIT_OBJECT_0;
  }

 private:
  HWND window_;
  UniqueKernelHandle process_;
};

TEST(OpenVerbTest, StartedThroughComItTakesWholeSelectionsIntoOneOrderedMessage) {
  const OpenVerbRegistration registration;
  ASSERT_TRUE(registration.registered());
  // Under Wine the client starts the server, which inherits this environment.
  const EngineTraceFile trace;
  std::vector<std::wstring> names;
  for (int number = 1; number <= 35; ++number) names.push_back(Track(number));
  const MediaFolder album(L"velunor album", names);

  ComPtr<IDropTarget> target = CreateVerbTarget();
  ASSERT_TRUE(target);
  const HWND window = WaitForVisiblePlayerWindow(0, kShowTimeoutMs);
  ASSERT_NE(window, nullptr);
  StartedPlayer player(window);
  // "-Embedding" made it the server; the application never sees it.
  const std::vector<velunor_test::TraceRecord> created =
      RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Integer("argc"), 0);

  // A selection of 30, the last track first, then a second one while the
  // batch is still open, with a track of the first named again in another case.
  std::vector<std::wstring> selection;
  for (int number = 30; number >= 1; --number) selection.push_back(album / Track(number));
  EXPECT_EQ(DropOn(target.get(), FileList(WideFileList(selection)).get()),
            static_cast<DWORD>(DROPEFFECT_COPY));
  std::vector<std::wstring> more = {album / L"TRACK 7.FLAC"};
  for (int number = 31; number <= 35; ++number) more.push_back(album / Track(number));
  EXPECT_EQ(DropOn(target.get(), FileList(WideFileList(more)).get()),
            static_cast<DWORD>(DROPEFFECT_COPY));

  // Both drops within the batch's quiet spell make one message; a machine
  // that held the second back makes two. Either way each message is in
  // natural order with each track once, and every track comes.
  std::vector<std::string> tracks;
  for (int number = 1; number <= 35; ++number) tracks.push_back(Utf8(album / Track(number)));
  std::vector<OpenMessage> messages = WaitForAllItems(trace.path(), tracks, 0, kMessageTimeoutMs);
  std::set<std::string> keys, expected_keys;
  for (const std::string& item : ItemsOfMessages(messages)) keys.insert(OpenItemKey(item));
  for (const std::string& track : tracks) expected_keys.insert(OpenItemKey(track));
  EXPECT_EQ(keys, expected_keys);
  EXPECT_TRUE(OrderedAndDistinct(messages));
  if (messages.size() == 1) {
    EXPECT_THAT(messages[0].items, ElementsAreArray(tracks));
  }
  const std::size_t selections = messages.size();

  // File lists the player does not take: each refused whole.
  struct Refused {
    const char* name;
    std::string block;
  };
  std::string cut = WideFileList({album / Track(1)});
  cut.resize(cut.size() - 4);
  const std::vector<Refused> refused = {
      {"HundredThousandFiles", WideFileList(std::vector<std::wstring>(100000, L"C:\\a.flac"))},
      {"FortyThousandUnitName", WideFileList({L"C:\\" + std::wstring(40000 - 3, L'a')})},
      {"NotWhole", cut},
      {"RelativeName", WideFileList({L"track 1.flac"})},
      {"ALink", WideFileList({L"https://example.com/track.flac"})},
      {"NotValidUtf16", WideFileList({album / (L"track" + std::wstring(1, wchar_t{0xDC00}))})},
  };
  for (const Refused& list : refused) {
    SCOPED_TRACE(list.name);
    EXPECT_EQ(DropOn(target.get(), FileList(list.block).get()),
              static_cast<DWORD>(DROPEFFECT_NONE));
  }
  // Nothing but text: no files to open.
  ComPtr<TestDataObject> text = TestDataObject::Create();
  text->Serve(CF_UNICODETEXT, std::string("h\0i\0\0\0", 6));
  EXPECT_EQ(DropOn(target.get(), text.get()), static_cast<DWORD>(DROPEFFECT_NONE));

  // A narrow list still opens, as the next message.
  const std::string narrow_path = Utf8(album / Track(5));
  EXPECT_EQ(DropOn(target.get(), FileList(NarrowDroppedFileListBytes({narrow_path})).get()),
            static_cast<DWORD>(DROPEFFECT_COPY));
  WaitForAllItems(trace.path(), {narrow_path}, selections, kMessageTimeoutMs);
  Sleep(kNothingMoreMs);
  EXPECT_THAT(ItemsOfMessages(OpenMessages(trace.path()), selections), ElementsAre(narrow_path));

  target.Reset();
  EXPECT_TRUE(player.CloseAndWait());
}

TEST(OpenVerbTest, TheShellReachesTheRunningPrimaryThroughCom) {
  const OpenVerbRegistration registration;
  ASSERT_TRUE(registration.registered());
  const MediaFolder album(L"velunor running", {Track(1), Track(2), Track(10)});
  PlayerProcess primary(PlayerLaunch{});
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);

  ComPtr<IDropTarget> target = CreateVerbTarget();
  ASSERT_TRUE(target);
  EXPECT_EQ(
      DropOn(target.get(),
             FileList(WideFileList({album / Track(10), album / Track(2), album / Track(1)})).get()),
      static_cast<DWORD>(DROPEFFECT_COPY));
  const std::vector<OpenMessage> messages =
      WaitForOpenMessages(primary.trace_path(), 1, kMessageTimeoutMs);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0].items,
              ElementsAre(Utf8(album / Track(1)), Utf8(album / Track(2)), Utf8(album / Track(10))));
  // No other player was started for it.
  EXPECT_EQ(PlayerWindowCount(), 1);
  target.Reset();
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kExitTimeoutMs), 0u);
}

}  // namespace
