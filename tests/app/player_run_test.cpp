// The real velunor_player.exe under Wine, started from its bundle folder with
// the stand-in engine tracing every engine call.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/support/engine_trace.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using velunor_test::DecodeJsonStringArray;
using velunor_test::ReadEngineTrace;
using velunor_test::RecordsNamed;
using velunor_test::TraceRecord;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;

std::size_t CountOccurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::size_t IndexOf(const std::vector<TraceRecord>& records, const std::string& fn,
                    std::size_t from = 0) {
  for (std::size_t i = from; i < records.size(); ++i)
    if (records[i].fn == fn) return i;
  return records.size();
}

// Engine calls that the teardown makes, without the message offers and frames
// that may interleave with them.
std::vector<std::string> CallsAfter(const std::vector<TraceRecord>& records, std::size_t index) {
  std::vector<std::string> calls;
  for (std::size_t i = index + 1; i < records.size(); ++i) {
    const std::string& fn = records[i].fn;
    if (fn != ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc) &&
        fn != standin::kFrameTrace)
      calls.push_back(fn);
  }
  return calls;
}

// The offer of WM_DESTROY for the top-level window to the engine: the moment
// the window's destruction reached the host.
std::size_t DestroyOffer(const std::vector<TraceRecord>& records) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].fn == ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc) &&
        records[i].Integer("message") == WM_DESTROY)
      return i;
  return records.size();
}

std::wstring EmptyTempFolder(const wchar_t* stem) {
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, base);
  const std::wstring folder =
      std::wstring(base) + stem + L"-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The files of a folder, without its subfolders.
std::vector<std::wstring> FileNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!search) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileW(search.get(), &found));
  return names;
}

// The program and its libraries without data\, in a folder of their own.
class ProgramWithoutBundle {
 public:
  ProgramWithoutBundle() : folder_(EmptyTempFolder(L"velunor-no-bundle")) {
    for (const std::wstring& name : FileNames(BundleDirectory()))
      CopyFileW((BundleDirectory() + L"\\" + name).c_str(), (folder_ + L"\\" + name).c_str(),
                FALSE);
  }
  ~ProgramWithoutBundle() {
    for (const std::wstring& name : FileNames(folder_))
      DeleteFileW((folder_ + L"\\" + name).c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  const std::wstring& folder() const { return folder_; }

 private:
  std::wstring folder_;
};

struct ScaleCase {
  const char* name;
  const wchar_t* dpi;  // null: the monitor's own (96 on Wine's default)
  RECT expected;       // left, top, right, bottom in physical pixels
};

class PlayerWindowTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(PlayerWindowTest, ShowsAfterTheFirstFrameAtTheScaledPlaceAndEndsWithZeroOnClose) {
  const ScaleCase& scale = GetParam();
  PlayerLaunch launch;
  if (scale.dpi != nullptr) launch.environment.emplace_back(L"VELUNOR_STANDIN_DPI", scale.dpi);
  PlayerProcess player(launch);
  ASSERT_TRUE(player.started());

  const HWND window = player.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << "no window shown; stderr: " << player.StandardError();
  std::printf("[ measure  ] window shown %.0f ms after process start (dpi %ls)\n",
              player.MillisecondsSinceStart(), scale.dpi == nullptr ? L"96" : scale.dpi);

  wchar_t title[64] = {};
  GetWindowTextW(window, title, static_cast<int>(std::size(title)));
  EXPECT_EQ(std::wstring(title), L"Velunor Player");
  RECT bounds{};
  GetWindowRect(window, &bounds);
  EXPECT_EQ(bounds.left, scale.expected.left);
  EXPECT_EQ(bounds.top, scale.expected.top);
  EXPECT_EQ(bounds.right - bounds.left, scale.expected.right - scale.expected.left);
  EXPECT_EQ(bounds.bottom - bounds.top, scale.expected.bottom - scale.expected.top);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 0u);

  const std::vector<TraceRecord> trace = ReadEngineTrace(player.trace_path());
  // Hidden while the first frame after the callback was handed over was drawn;
  // that frame's callback is what showed the window.
  const std::size_t handed_over =
      IndexOf(trace, ENGINE_FN(FlutterDesktopEngineSetNextFrameCallback));
  const std::size_t first_frame = IndexOf(trace, standin::kFrameTrace, handed_over);
  ASSERT_LT(first_frame, trace.size());
  EXPECT_FALSE(trace[first_frame].Flag("toplevel_visible"));
  for (std::size_t i = 0; i < first_frame; ++i)
    EXPECT_FALSE(trace[i].fn == standin::kFrameTrace && trace[i].Flag("toplevel_visible"));
  ASSERT_LT(first_frame + 1, trace.size());
  EXPECT_EQ(trace[first_frame + 1].fn, standin::kNextFrameCallbackTrace);
  EXPECT_EQ(RecordsNamed(trace, standin::kNextFrameCallbackTrace).size(), 1u);

  // Closing destroyed the window; its destruction removed the media
  // channel's handler before the view controller and its engine went, and
  // nothing reached the engine after that. (That the drop target is gone
  // before the view is, the window tests show with a probe.)
  const std::size_t destroyed = DestroyOffer(trace);
  ASSERT_LT(destroyed, trace.size());
  EXPECT_THAT(CallsAfter(trace, destroyed),
              ElementsAre(ENGINE_FN(FlutterDesktopMessengerSetCallback),
                          ENGINE_FN(FlutterDesktopViewControllerDestroy)));
  // No parent console and no debugger: no console was opened.
  EXPECT_THAT(RecordsNamed(trace, ENGINE_FN(FlutterDesktopResyncOutputStreams)), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Dpi, PlayerWindowTest,
                         // Windows keeps a window within the screen's size (1280 x 1024
                         // here), so the scaled cases use factors below one: 80 dpi
                         // truncates 8.33 to 8 and 1066.67 to 1066.
                         testing::Values(ScaleCase{"Monitor96", nullptr, {10, 10, 1290, 730}},
                                         ScaleCase{"Switch80", L"80", {8, 8, 1074, 608}},
                                         ScaleCase{"Switch72", L"72", {7, 7, 967, 547}}),
                         [](const testing::TestParamInfo<ScaleCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PlayerEndTest, QuitMessageWithAnotherCodeStillEndsWithZero) {
  PlayerProcess player(PlayerLaunch{});
  ASSERT_NE(player.WaitForShownWindow(kShowTimeoutMs), nullptr) << player.StandardError();

  ASSERT_TRUE(PostThreadMessageW(player.main_thread_id(), WM_QUIT, 7, 0));
  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 0u);

  // The loop ended with the window still open: the window object tore the
  // window down the same way a close does (WM_DESTROY, the media handler
  // first, then the engine), once.
  const std::vector<TraceRecord> trace = ReadEngineTrace(player.trace_path());
  const std::size_t destroyed = DestroyOffer(trace);
  ASSERT_LT(destroyed, trace.size());
  EXPECT_THAT(CallsAfter(trace, destroyed),
              ElementsAre(ENGINE_FN(FlutterDesktopMessengerSetCallback),
                          ENGINE_FN(FlutterDesktopViewControllerDestroy)));
}

// The show command from the launcher is not the window's: it is shown normal.
TEST(PlayerStartTest, ShowCommandAtStartHasNoEffect) {
  for (const WORD show : {WORD{SW_SHOWMINIMIZED}, WORD{SW_HIDE}, WORD{SW_SHOWMAXIMIZED}}) {
    PlayerLaunch launch;
    launch.show_command = show;
    PlayerProcess player(launch);
    const HWND window = player.WaitForShownWindow(kShowTimeoutMs);
    ASSERT_NE(window, nullptr) << "show command " << show;
    EXPECT_FALSE(IsIconic(window)) << "show command " << show;
    EXPECT_FALSE(IsZoomed(window)) << "show command " << show;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 0u);
  }
}

TEST(PlayerFailureTest, ViewControllerFailureEndsWithOneAndOneLine) {
  PlayerLaunch launch;
  launch.environment.emplace_back(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER", L"1");
  PlayerProcess player(launch);
  ASSERT_TRUE(player.started());

  // The window is never shown; a loop that ran would wait for a quit message
  // that nothing posts, so ending at all means it was never entered.
  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_EQ(CountOccurrences(player.StandardError(), "Failed to create view controller."), 1u)
      << player.StandardError();
  const std::vector<TraceRecord> trace = ReadEngineTrace(player.trace_path());
  EXPECT_THAT(RecordsNamed(trace, standin::kNextFrameCallbackTrace), IsEmpty());
  EXPECT_THAT(RecordsNamed(trace, ENGINE_FN(FlutterDesktopEngineSetNextFrameCallback)), IsEmpty());
}

TEST(PlayerFailureTest, MissingBundleEndsWithOneAndNamesTheBundle) {
  const ProgramWithoutBundle copy;
  PlayerLaunch launch;
  launch.program_directory = copy.folder();
  // The build's bundle folder holds data\, but it is not the program's folder.
  launch.working_directory = BundleDirectory();
  PlayerProcess player(launch);
  ASSERT_TRUE(player.started());

  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 1u);
  const std::string errors = player.StandardError();
  EXPECT_EQ(CountOccurrences(errors,
                             "Failed to start the engine: the bundle could not be loaded from "
                             "data\\flutter_assets"),
            1u)
      << errors;
  const std::vector<TraceRecord> trace = ReadEngineTrace(player.trace_path());
  EXPECT_THAT(RecordsNamed(trace, ENGINE_FN(FlutterDesktopViewControllerCreate)), IsEmpty());
}

// Started from a folder that holds no bundle, as a shortcut or "Open with"
// may start it, the player finds data\ beside itself.
TEST(PlayerStartTest, StartsFromAnotherWorkingFolder) {
  PlayerLaunch launch;
  launch.working_directory = EmptyTempFolder(L"velunor-elsewhere");
  const ClosedPlayerRun run = RunUntilShownAndClose(launch, kShowTimeoutMs, kExitTimeoutMs);
  ASSERT_TRUE(run.shown) << run.standard_error;
  EXPECT_EQ(run.exit_code, 0u);

  const std::vector<TraceRecord>& created = run.engine_creations;
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Text("working_directory"), Utf16ToUtf8(launch.working_directory));
  EXPECT_EQ(created[0].Text("assets"), "data\\flutter_assets");
  EXPECT_FALSE(created[0].Has("failure"));
  RemoveDirectoryW(launch.working_directory.c_str());
}

// The arguments after the program name reach the engine in order and in
// UTF-8; launched with an exact command line, so no shell changes anything.
struct ArgumentsCase {
  const char* name;
  std::optional<std::wstring> command_tail;
  int expected_count;
  std::vector<std::string> expected;
};

std::wstring LongestArgument() {
  // A command line holds at most 32767 UTF-16 units with its terminator.
  const std::size_t program =
      std::wstring(L"\"" + BundleDirectory() + L"\\velunor_player.exe\"").size();
  return std::wstring(32767 - 1 - program - 1, L'x');
}

// A path of 1,000 units, far beyond MAX_PATH, with a space and an accent.
const std::wstring kLongPath = L"C:\\My Vid\u00e9os\\" + std::wstring(978, L'a') + L"\\clip.mkv";
const std::string kLongPathUtf8 = "C:\\My Vid\xC3\xA9os\\" + std::string(978, 'a') + "\\clip.mkv";

std::vector<ArgumentsCase> ArgumentsCases() {
  return {
      {"None", std::nullopt, 0, {}},
      {"Two",
       L"--volume=7 \"C:\\My Videos\\clip.mkv\"",
       2,
       {"--volume=7", "C:\\My Videos\\clip.mkv"}},
      {"NonAscii",
       L"caf\u00e9 \u65e5\u672c\u8a9e \xd83c\xdfb5",
       3,
       {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xf0\x9f\x8e\xb5"}},
      {"EmptyQuoted", L"first \"\" last", 3, {"first", "", "last"}},
      {"UnpairedSurrogate", L"before bad\xd800half after", 3, {"before", "", "after"}},
      {"Longest", LongestArgument(), 1, {std::string(LongestArgument().size(), 'x')}},
      {"LongPath", L"\"" + kLongPath + L"\"", 1, {kLongPathUtf8}},
  };
}

class PlayerArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(PlayerArgumentsTest, ReachTheEngineAsEntrypointArguments) {
  const ArgumentsCase& c = GetParam();
  PlayerLaunch launch;
  launch.arguments = c.command_tail;
  const ClosedPlayerRun run = RunUntilShownAndClose(launch, kShowTimeoutMs, kExitTimeoutMs);
  ASSERT_TRUE(run.shown) << run.standard_error;
  EXPECT_EQ(run.exit_code, 0u);

  const std::vector<TraceRecord>& created = run.engine_creations;
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].Integer("argc"), c.expected_count);
  if (c.expected.empty()) {
    EXPECT_EQ(created[0].Raw("argv"), "null");
  } else {
    const auto arguments = DecodeJsonStringArray(created[0].Raw("argv"));
    ASSERT_TRUE(arguments.has_value()) << created[0].Raw("argv").substr(0, 200);
    EXPECT_TRUE(*arguments == c.expected) << created[0].Raw("argv").substr(0, 200);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, PlayerArgumentsTest, testing::ValuesIn(ArgumentsCases()),
                         [](const testing::TestParamInfo<ArgumentsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Console decision at start-up. The test program stands in for the launching
// process: it has a console of its own or none, and may be the debugger.
struct ConsoleCase {
  const char* name;
  bool parent_console;
  bool debugger;
  bool opens_console;
};

bool ConsoleListsProcess(DWORD process_id) {
  DWORD ids[16] = {};
  const DWORD count = GetConsoleProcessList(ids, static_cast<DWORD>(std::size(ids)));
  return std::find(ids, ids + std::min<DWORD>(count, 16), process_id) !=
         ids + std::min<DWORD>(count, 16);
}

class PlayerConsoleTest : public testing::TestWithParam<ConsoleCase> {
 protected:
  void SetUp() override {
    FreeConsole();
    if (GetParam().parent_console) {
      ASSERT_TRUE(AllocConsole());
    }
  }
  void TearDown() override { FreeConsole(); }
};

TEST_P(PlayerConsoleTest, AttachesToTheParentOrOpensOneOnlyUnderADebugger) {
  const ConsoleCase& c = GetParam();
  {
    PlayerLaunch launch;
    launch.under_debugger = c.debugger;
    PlayerProcess player(launch);
    const HWND window = player.WaitForShownWindow(kShowTimeoutMs);
    ASSERT_NE(window, nullptr) << player.StandardError();
    if (c.parent_console) {
      EXPECT_TRUE(ConsoleListsProcess(player.process_id()));
    }
    if (c.opens_console) {
      // The player's own console, seen by joining it for a moment.
      ASSERT_TRUE(AttachConsole(player.process_id()));
      EXPECT_TRUE(ConsoleListsProcess(player.process_id()));
      FreeConsole();
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 0u);

    const std::vector<TraceRecord> trace = ReadEngineTrace(player.trace_path());
    const std::size_t resync = IndexOf(trace, ENGINE_FN(FlutterDesktopResyncOutputStreams));
    EXPECT_EQ(RecordsNamed(trace, ENGINE_FN(FlutterDesktopResyncOutputStreams)).size(),
              c.opens_console ? 1u : 0u);
    if (c.opens_console) {
      EXPECT_LT(resync, IndexOf(trace, ENGINE_FN(FlutterDesktopEngineCreate)));
    }
  }
  // The standard streams: reopened on a new console, left alone otherwise, so
  // the client layer's failure line reaches the launcher's handle only then.
  PlayerLaunch failing;
  failing.under_debugger = c.debugger;
  failing.environment.emplace_back(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER", L"1");
  PlayerProcess player(failing);
  EXPECT_EQ(player.WaitForExit(kExitTimeoutMs), 1u);
  EXPECT_EQ(CountOccurrences(player.StandardError(), "Failed to create view controller."),
            c.opens_console ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, PlayerConsoleTest,
    testing::Values(ConsoleCase{"NoConsoleNoDebugger", false, false, false},
                    ConsoleCase{"DebuggerWithoutConsole", false, true, true},
                    ConsoleCase{"ParentConsole", true, false, false},
                    ConsoleCase{"ParentConsoleUnderDebugger", true, true, false}),
    [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

}  // namespace
