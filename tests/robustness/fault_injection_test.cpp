// Failures from outside, one at a time: the engine or its view cannot be
// created, the engine's messenger fails every send, drop-target registration
// fails twice, a data object's blocks cannot be locked, a data object fails
// every request. The host goes on, accepts drags and leaks nothing.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "engine/engine_project.h"
#include "drop/payload_extraction.h"
#include "drop/url_drop_target.h"
#include "engine/flutter_view_controller.h"
#include "standin/engine/trace_names.h"
#include "tests/robustness/decoding_messenger.h"
#include "tests/robustness/failing_data_object.h"
#include "standin/engine/import_replacement.h"
#include "tests/robustness/process_resources.h"
#include "tests/support/allocation_hook.h"
#include "tests/support/drop_target_probe.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/message_pump.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_paths.h"
#include "tests/windowing/window_test_support.h"
#include "windowing/flutter_window.h"

namespace {

using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::ScopedEnvironment;
using velunor_test::TraceRecord;
using Failure = FailingDataObject::Failure;

// Shown host windows keep clear of the places where other tests drag.
constexpr WindowOrigin kOrigin{1000, 780};
constexpr WindowExtent kExtent{250, 200};
// Tolerance for one whole series of runs, not for one run. With 20 openings, one leaked handle
// each would give 20, well over 4. Live allocations are not covered by it and must match exactly.
constexpr ResourceMargin kMargin{/*handles=*/4, /*user_objects=*/0, /*gdi_objects=*/4,
                                 /*bytes=*/1 << 20};

// The target is noted without a reference and may be gone by the time a test looks, so compare the
// pointer but never call through it.
struct RegistrationCall {
  HWND window;
  IDropTarget* target;
  HRESULT result;
};

// What the program's calls of RegisterDragDrop, RevokeDragDrop and
// OleInitialize did while the watch lives; registration can be made to fail.
class RegistrationWatch {
 public:
  explicit RegistrationWatch(std::optional<HRESULT> forced_failure = std::nullopt)
      : register_("ole32.dll", "RegisterDragDrop", reinterpret_cast<const void*>(&Register)),
        revoke_("ole32.dll", "RevokeDragDrop", reinterpret_cast<const void*>(&Revoke)),
        initialize_("ole32.dll", "OleInitialize", reinterpret_cast<const void*>(&Initialize)) {
    // The static replacements find their watch only through current_, so just one watch may exist
    // at a time. It is set after the replacements are in place and cleared before they are
    // destroyed, so none of the three functions may be called while a watch is being built or torn
    // down.
    current_ = this;
    forced_failure_ = forced_failure;
  }
  ~RegistrationWatch() { current_ = nullptr; }
  RegistrationWatch(const RegistrationWatch&) = delete;
  RegistrationWatch& operator=(const RegistrationWatch&) = delete;

  // Check this first. With a replacement missing, an empty log would say nothing about what the
  // program did.
  bool active() const { return register_.active() && revoke_.active() && initialize_.active(); }
  const std::vector<RegistrationCall>& registrations() const { return registrations_; }
  const std::vector<HWND>& revocations() const { return revocations_; }
  int initializations() const { return initializations_; }
  // Clears the logs but keeps the forced failure. The vectors also keep their capacity, which lets
  // a later measured run be logged without a new allocation.
  void Forget() {
    registrations_.clear();
    revocations_.clear();
    initializations_ = 0;
  }

  // The real registration, past the watch: whether OLE holds a target for window.
  bool HasDropTarget(HWND window) const;

 private:
  using RegisterFunction = HRESULT(WINAPI*)(HWND, IDropTarget*);
  using RevokeFunction = HRESULT(WINAPI*)(HWND);
  using InitializeFunction = HRESULT(WINAPI*)(void*);

  // With a forced failure the real function is not called, so OLE never learns of the target. The
  // call is logged either way, with the result the caller sees.
  static HRESULT WINAPI Register(HWND window, IDropTarget* target) {
    RegistrationWatch& watch = *current_;
    const HRESULT result =
        watch.forced_failure_
            ? *watch.forced_failure_
            : reinterpret_cast<RegisterFunction>(watch.register_.original())(window, target);
    watch.registrations_.push_back({window, target, result});
    return result;
  }
  // Logged before the real call and whatever it returns, so revoking a window without a target
  // counts too.
  static HRESULT WINAPI Revoke(HWND window) {
    current_->revocations_.push_back(window);
    return reinterpret_cast<RevokeFunction>(current_->revoke_.original())(window);
  }
  static HRESULT WINAPI Initialize(void* reserved) {
    ++current_->initializations_;
    return reinterpret_cast<InitializeFunction>(current_->initialize_.original())(reserved);
  }

  static inline RegistrationWatch* current_ = nullptr;
  ImportReplacement register_;
  ImportReplacement revoke_;
  ImportReplacement initialize_;
  std::optional<HRESULT> forced_failure_;
  std::vector<RegistrationCall> registrations_;
  std::vector<HWND> revocations_;
  int initializations_ = 0;
};

bool RegistrationWatch::HasDropTarget(HWND window) const {
  // The probe gets the unreplaced function, so it is neither logged nor hit by the forced failure.
  // The leading :: is needed, since the bare name would find this member.
  return ::HasDropTarget(window, reinterpret_cast<RegisterFunction>(register_.original()));
}

BOOL CALLBACK NoteWindowWithTarget(HWND window, LPARAM found) {
  // The LPARAM carries the address of the caller's int counter.
  if (HasDropTarget(window)) ++*reinterpret_cast<int*>(found);
  return TRUE;
}

// How many windows of this thread, children included, carry a drop target.
int WindowsWithDropTargets() {
  int found = 0;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM count) -> BOOL {
        // EnumChildWindows visits the descendants but not the window itself, so the top-level
        // window is checked on its own.
        NoteWindowWithTarget(window, count);
        ::EnumChildWindows(window, &NoteWindowWithTarget, count);
        // TRUE keeps the enumeration going; FALSE would stop it at the first top-level window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Both measurements are complete when this is called, so what the printing and the expectations
// allocate does not count. The figures are printed on success as well.
void ExpectNoGrowth(const char* run, const ProcessResources& before, const ProcessResources& after,
                    std::int64_t allocations_before, std::int64_t allocations_after) {
  std::printf("%s:\n%s  %-44s %12lld -> %12lld\n", run, DescribeResources(before, after).c_str(),
              "live operator-new allocations", static_cast<long long>(allocations_before),
              static_cast<long long>(allocations_after));
  EXPECT_EQ(allocations_after, allocations_before) << run;
  EXPECT_EQ(ResourcesBeyondMargin(before, after, kMargin), "") << run;
}

struct CreationFailure {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Environment variable that is set to 1 for the whole test.
  const wchar_t* switch_name;
  const char* stderr_line;  // its start
};

class CreationFailureTest : public testing::TestWithParam<CreationFailure> {};

TEST_P(CreationFailureTest, OpeningFailsWithoutDropTargetAndLeavesNothingBehind) {
  const CreationFailure& failure = GetParam();
  ScopedEnvironment failing(failure.switch_name, L"1");
  // One attempt. The targets are counted while the window object still lives, and the object is
  // destroyed on return, so whatever it leaves behind shows up in the measurements. True means
  // that opening failed and no window of this thread carried a drop target.
  const auto open_once = [&](std::string& errors) {
    HostWindow window(BundleProject());
    StderrCapture capture;
    const bool opened = window.OpenWindow(L"Host", kOrigin, kExtent);
    const int with_targets = WindowsWithDropTargets();
    errors = capture.Text();
    return !opened && with_targets == 0;
  };
  std::string errors;
  // Warm-up, so that things set up once per process or thread are not taken for a leak. It also
  // leaves a text in errors, so the measured attempts replace a string rather than add one.
  for (int warm_up = 0; warm_up < 2; ++warm_up) ASSERT_TRUE(open_once(errors));
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
  // Together with the single newline below it demands exactly one message.
  EXPECT_EQ(errors.rfind(failure.stderr_line, 0), 0u) << errors;
  EXPECT_EQ(CountOccurrences(errors, "\n"), 1);

  // The allocation counts are the inner pair: read last before the attempts and first after them.
  // What MeasureProcessResources allocates for itself therefore stays outside the compared span.
  const ProcessResources before = MeasureProcessResources();
  const std::int64_t allocations_before = LiveAllocations();
  int failed_cleanly = 0;
  for (int attempt = 0; attempt < 20; ++attempt) failed_cleanly += open_once(errors) ? 1 : 0;
  const std::int64_t allocations_after = LiveAllocations();
  const ProcessResources after = MeasureProcessResources();

  EXPECT_EQ(failed_cleanly, 20);
  ExpectNoGrowth((std::string("20 openings with ") + failure.name).c_str(), before, after,
                 allocations_before, allocations_after);
}

INSTANTIATE_TEST_SUITE_P(Switches, CreationFailureTest,
                         testing::Values(CreationFailure{"EngineCreationFailing",
                                                         L"VELUNOR_STANDIN_FAIL_ENGINE",
                                                         "Failed to start the engine: "},
                                         CreationFailure{"ViewControllerCreationFailing",
                                                         L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER",
                                                         "Failed to create view controller."}),
                         [](const testing::TestParamInfo<CreationFailure>& info) {
                           return std::string(info.param.name);
                         });

// The controller and the target are set up while sending still works; only the five drag calls run
// with the failure switched on.
TEST(SendFailure, EveryCallIsStillAcceptedAsCopy) {
  EngineTraceFile trace;
  flutter::FlutterViewController controller(kExtent.width, kExtent.height, BundleProject());
  ASSERT_NE(controller.view(), nullptr);
  const HWND view = controller.view()->GetNativeWindow();
  IDropTarget* target = InstallUrlDropTarget(view, controller.engine()->messenger());
  ASSERT_NE(target, nullptr);
  auto data = FailingDataObject::Create(Failure::kQueryRefused);

  // Drops the records of the set-up, so that the sends read below come from the drag calls.
  trace.Clear();
  std::vector<HRESULT> results;
  std::vector<DWORD> effects;
  {
    ScopedEnvironment failing(L"VELUNOR_STANDIN_FAIL_SEND", L"1");
    const POINTL point{50, 60};
    // Each call's result, then the effect it left.
    const auto note = [&](HRESULT result, const DWORD& effect) {
      results.push_back(result);
      effects.push_back(effect);
    };
    // Each effect starts as something other than COPY (MOVE, NONE, LINK, MOVE), so finding COPY
    // afterwards proves that the call wrote it.
    DWORD effect = DROPEFFECT_MOVE;
    HRESULT result = target->DragEnter(data.get(), MK_LBUTTON, point, &effect);
    note(result, effect);
    effect = DROPEFFECT_NONE;
    result = target->DragOver(MK_LBUTTON, point, &effect);
    note(result, effect);
    result = target->DragLeave();
    // DragLeave has no effect to report; COPY is a filler that keeps both lists at five entries.
    note(result, DROPEFFECT_COPY);
    effect = DROPEFFECT_LINK;
    result = target->DragEnter(data.get(), MK_LBUTTON, point, &effect);
    note(result, effect);
    effect = DROPEFFECT_MOVE;
    result = target->Drop(data.get(), 0, point, &effect);
    note(result, effect);
  }
  EXPECT_EQ(results, std::vector<HRESULT>(5, S_OK));
  EXPECT_EQ(effects, std::vector<DWORD>(5, DROPEFFECT_COPY));

  std::vector<std::string> methods;
  for (const TraceRecord& send :
       RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopMessengerSend))) {
    EXPECT_EQ(send.Text("channel"), kDropChannel);
    // Shows that the failure really took place; without this the test could pass with every send
    // delivered.
    EXPECT_FALSE(send.Flag("delivered"));
    EXPECT_FALSE(send.Has("malformed"));
    methods.push_back(send.Text("method"));
  }
  // Five calls make six sends: enter, over, leave and the second enter give one each, while Drop
  // sends a position update and then the operation.
  EXPECT_EQ(methods, (std::vector<std::string>{kDragEnteredMethod, kDragUpdatedMethod,
                                               kDragExitedMethod, kDragEnteredMethod,
                                               kDragUpdatedMethod, kPerformOperationMethod}));
  ::RevokeDragDrop(view);
  // Revoking comes first so that OLE lets go of its reference. What remains is the reference that
  // InstallUrlDropTarget handed to the caller, and releasing it must bring the count to 0.
  EXPECT_EQ(target->Release(), 0u);
}

struct UnregistrableWindow {
  const char* name;
  // Makes the window to install on. It is a plain function pointer, so the lambdas given for it
  // cannot capture and get the fixture windows as an argument.
  HWND (*make)(TargetWindows& windows);
};

class RegistrationFailureTest : public testing::TestWithParam<UnregistrableWindow> {};

TEST_P(RegistrationFailureTest, InstallationGivesNullAndDestroysTheTarget) {
  TargetWindows windows(RECT{100, 100, 300, 300}, 10, false);
  const HWND window = GetParam().make(windows);
  DecodingMessenger messenger;
  // No forced failure here: the calls go through and OLE itself refuses the window.
  RegistrationWatch watch;
  ASSERT_TRUE(watch.active());
  // A first installation warms up what OLE keeps for the thread.
  EXPECT_EQ(InstallUrlDropTarget(window, &messenger), nullptr);
  // Leaves only the second installation in the logs. The room gained for the first one's two
  // registrations stays, so logging the second does not disturb the allocation count.
  watch.Forget();

  const std::int64_t allocations_before = LiveAllocations();
  IDropTarget* const installed = InstallUrlDropTarget(window, &messenger);
  const std::int64_t allocations_after = LiveAllocations();

  EXPECT_EQ(installed, nullptr);
  // One installation makes two attempts around a single OleInitialize, and the loop below checks
  // that both offer the same target object for the same window.
  ASSERT_EQ(watch.registrations().size(), 2u);
  EXPECT_EQ(watch.initializations(), 1);
  for (const RegistrationCall& call : watch.registrations()) {
    EXPECT_EQ(call.window, window);
    EXPECT_NE(call.target, nullptr);
    EXPECT_EQ(call.target, watch.registrations()[0].target);
    EXPECT_TRUE(FAILED(call.result));
  }
  // The target made for the installation is gone again.
  EXPECT_EQ(allocations_after, allocations_before);
  // An installation that failed must not have sent anything over the channel.
  EXPECT_TRUE(messenger.events().empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, RegistrationFailureTest,
                         testing::Values(UnregistrableWindow{"AnotherProcesssWindow",
                                                             [](TargetWindows&) {
                                                               // The desktop window belongs to another process, so
                                                               // OLE will not register a target for it.
                                                               return ::GetDesktopWindow();
                                                             }},
                                         UnregistrableWindow{"DestroyedWindow",
                                                             [](TargetWindows& windows) {
                                                               // Taken while the window exists; after Destroy the
                                                               // value is a handle to nothing, which is what the
                                                               // test needs.
                                                               const HWND child = windows.child();
                                                               windows.Destroy();
                                                               return child;
                                                             }}),
                         [](const testing::TestParamInfo<UnregistrableWindow>& info) {
                           return std::string(info.param.name);
                         });

// A window registration that the platform refuses on this thread cannot be
// had for the host window here (its view is this thread's own window, and
// OLE is initialised when missing), so the registration is made to fail.
TEST(HostWindowWithoutDropTarget, RunsAndShutsDownWithoutDragAndDrop) {
  EngineTraceFile trace;
  // Stands before any host window is made, so it sees every registration and outlives every
  // window.
  RegistrationWatch watch(E_OUTOFMEMORY);
  ASSERT_TRUE(watch.active());
  // Opens, uses and closes one host window. With check set, each finding gets its own expectation;
  // otherwise only the returned verdict counts, which lets the measured runs be summed up
  // afterwards.
  const auto run_once = [&](bool check) {
    trace.Clear();
    watch.Forget();
    auto window = std::make_unique<HostWindow>(BundleProject());
    const bool opened = window->OpenWindow(L"Host", kOrigin, kExtent);
    const HWND handle = window->native_window();
    // When opening failed, the && skips the pumping, so the test does not wait for a window that
    // cannot appear.
    const bool shown = opened && velunor_test::PumpMessagesUntil(
                                     [&] { return ::IsWindowVisible(handle) != FALSE; });
    const std::vector<TraceRecord> records = trace.Read();
    const std::vector<TraceRecord> created =
        RecordsNamed(records, ENGINE_FN(FlutterDesktopViewControllerCreate));
    // The view's handle comes from the engine trace, as an integer to be cast back. Unless exactly
    // one creation was recorded, there is no telling which view is meant, and view stays null.
    const HWND view =
        created.size() == 1
            ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(created[0].Handle("view_hwnd")))
            : nullptr;
    const std::size_t registrations = watch.registrations().size();
    // Must be asked before DestroyWindow, while the view still exists.
    const bool view_has_target = view != nullptr && watch.HasDropTarget(view);
    // Read after the probe, so the difference taken at closing holds only the revocations made
    // from here on.
    const std::size_t revocations_when_open = watch.revocations().size();
    // The engine still sees the window's messages.
    ::SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    const std::size_t font_reloads =
        RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopEngineReloadSystemFonts)).size();
    ::DestroyWindow(handle);
    const std::size_t revocations_at_close = watch.revocations().size() - revocations_when_open;
    // Counted before window.reset(), so it shows that destroying the native window is enough to
    // end the view controller, without waiting for the HostWindow object to go.
    const std::size_t destroyed =
        RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopViewControllerDestroy)).size();
    window.reset();
    if (check) {
      EXPECT_TRUE(opened);
      EXPECT_TRUE(shown);
      // Needed beside the target check: with view null, view_has_target would be false as well and
      // prove nothing.
      EXPECT_NE(view, nullptr);
      EXPECT_EQ(registrations, 2u);
      EXPECT_FALSE(view_has_target);
      EXPECT_EQ(font_reloads, 1u);
      // Closing has no target to withdraw; the engine still shuts down.
      EXPECT_EQ(revocations_at_close, 0u);
      EXPECT_EQ(destroyed, 1u);
    }
    // Font reloads, closing revocations and a missing view do not enter the verdict; they are
    // checked in the first run alone.
    return opened && shown && registrations == 2 && !view_has_target && destroyed == 1;
  };
  // The checked run and the one after it also serve as warm-up for the measurement below.
  run_once(true);
  run_once(false);

  const ProcessResources before = MeasureProcessResources();
  const std::int64_t allocations_before = LiveAllocations();
  int clean_runs = 0;
  // Ten runs that each leaked one handle would exceed the margin of 4, and a single leaked
  // allocation already breaks the exact comparison.
  for (int run = 0; run < 10; ++run) clean_runs += run_once(false) ? 1 : 0;
  const std::int64_t allocations_after = LiveAllocations();
  const ProcessResources after = MeasureProcessResources();
  EXPECT_EQ(clean_runs, 10);
  ExpectNoGrowth("10 host windows without a drop target", before, after, allocations_before,
                 allocations_after);
}

struct DataFailure {
  const char* name;
  Failure failure;
  bool media_handed_over;  // GetData succeeded, so each medium must come back once
};

// The order of the members matters: target_ is built from the window and the messenger, so it is
// declared last and destroyed first, while both still exist.
class DataFailureTest : public testing::TestWithParam<DataFailure> {
 protected:
  // A failed ASSERT here keeps the test body from running, so the body may use target_ without
  // checking it.
  void SetUp() override { ASSERT_NE(target_.get(), nullptr); }

  TargetWindows windows_{RECT{100, 100, 300, 300}, 10, false};
  DecodingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
};

// The formats in the order the extraction asks for them. The tests compare whole vectors, so
// adding, dropping or reordering a format in the extraction needs the same change here.
// Registering a name again returns the same number, so these values match the ones the extraction
// registers for itself.
const std::vector<CLIPFORMAT>& ReadFormats() {
  static const std::vector<CLIPFORMAT> formats = {
      CF_HDROP,
      static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"UniformResourceLocatorW")),
      CF_UNICODETEXT,
      static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"text/uri-list")),
      static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"HTML Format")),
      static_cast<CLIPFORMAT>(::RegisterClipboardFormatW(L"UniformResourceLocator")),
      CF_TEXT,
  };
  return formats;
}

// Each failure is tried twice: directly on CollectDroppedItems, then through an installed drop
// target with a whole enter and drop.
TEST_P(DataFailureTest, YieldsNothingAndTheDropStillEndsWithAnEmptyList) {
  const DataFailure& failure = GetParam();
  if (failure.failure == Failure::kDiscardedBlock ||
      failure.failure == Failure::kZeroSizeMovableBlock) {
    // The premise: this platform really refuses to lock such a block.
    const HGLOBAL block = UnlockableBlock(failure.failure);
    // A null handle would fail to lock too, but for a reason this case is not about.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(::GlobalLock(block), nullptr);
    ::GlobalFree(block);
  }

  ComPtr<FailingDataObject> data = FailingDataObject::Create(failure.failure);
  std::vector<std::string> items;
  CollectDroppedItems(data.get(), items);
  EXPECT_TRUE(items.empty());
  // All seven formats are asked for, so one failing format does not stop the search for the next.
  EXPECT_EQ(data->queried_formats(), ReadFormats());
  // S_FALSE passes the SUCCEEDED macro. The empty fetch log shows that the extraction does not
  // take it for a yes and never calls GetData.
  if (failure.failure == Failure::kQueryRefused || failure.failure == Failure::kQuerySaysFalse) {
    EXPECT_TRUE(data->fetched_formats().empty());
  } else {
    EXPECT_EQ(data->fetched_formats(), ReadFormats());
  }
  // A medium that came with a failure is not the caller's to release.
  EXPECT_EQ(data->media_released(), failure.media_handed_over ? data->media_filled() : 0);
  EXPECT_EQ(data->extra_releases(), 0);

  // A fresh object, so that its counts hold the drop alone and not the extraction above.
  ComPtr<FailingDataObject> dropped = FailingDataObject::Create(failure.failure);
  DWORD effect = DROPEFFECT_NONE;
  const POINT center = windows_.ChildCenter();
  EXPECT_EQ(target_->DragEnter(dropped.get(), 0, POINTL{center.x, center.y}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // Reset, or the COPY left by DragEnter would satisfy the check on Drop.
  effect = DROPEFFECT_NONE;
  EXPECT_EQ(target_->Drop(dropped.get(), 0, POINTL{center.x, center.y}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const std::vector<ReceivedEvent>& events = messenger_.events();
  ASSERT_EQ(MethodNames(events), (std::vector<std::string>{kDragEnteredMethod, kDragUpdatedMethod,
                                                           kPerformOperationMethod}));
  // The optional tells an empty list from arguments that are no string list: the first compares
  // equal here, a nullopt does not.
  EXPECT_EQ(StringList(events.back().arguments), std::make_optional(std::vector<std::string>{}));
  EXPECT_EQ(dropped->media_released(), failure.media_handed_over ? dropped->media_filled() : 0);
  EXPECT_EQ(dropped->extra_releases(), 0);
}

// Each value of Failure has its row, so a new one needs a row too. media_handed_over is true just
// for the rows where the extraction gets S_OK from both QueryGetData and GetData.
INSTANTIATE_TEST_SUITE_P(
    Failures, DataFailureTest,
    testing::Values(
        DataFailure{"BlockDiscarded", Failure::kDiscardedBlock, true},
        DataFailure{"BlockOfSizeZero", Failure::kZeroSizeMovableBlock, true},
        DataFailure{"NoBlockAtAll", Failure::kNullBlock, true},
        DataFailure{"QueryRefused", Failure::kQueryRefused, false},
        DataFailure{"QuerySaysFalse", Failure::kQuerySaysFalse, false},
        DataFailure{"GetDataFails", Failure::kGetDataFails, false},
        DataFailure{"GetDataOutOfMemory", Failure::kGetDataOutOfMemory, false},
        DataFailure{"GetDataWrongMedium", Failure::kGetDataWrongMedium, false},
        DataFailure{"GetDataFailsButFillsTheMedium", Failure::kGetDataFailsFilled, false},
        DataFailure{"GetDataSaysFalseAndFillsTheMedium", Failure::kGetDataSaysFalseFilled, false}),
    [](const testing::TestParamInfo<DataFailure>& info) { return std::string(info.param.name); });

}  // namespace
