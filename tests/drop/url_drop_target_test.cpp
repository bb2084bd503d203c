// The drop target installed on a real window, called directly as OLE would
// call it, with a messenger that keeps the bytes it is given.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "drop/drop_channel.h"
#include "drop/url_drop_target.h"
#include "tests/drop/drop_event.h"
#include "tests/drop/recording_messenger.h"
#include "tests/support/allocation_hook.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"

namespace {

using namespace std::literals;

// The child's client area starts at screen point (420, 180).
constexpr POINT kOrigin{400, 150};
constexpr SIZE kSize{300, 300};
// Puts the child's client origin at (420, 180) on the screen, which is what the expected positions
// below are measured from.
constexpr POINT kChildOffset{20, 30};
constexpr SIZE kChildSize{200, 200};

// COM has no call to read a count, so this takes a reference and gives it back: a count of 2 goes
// to 3, and Release returns 2. The object must be alive, and the count must not be changing on
// another thread.
ULONG ReferenceCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Turns the recorded messages into comparable events, in sending order. A message that cannot be
// decoded fails the test but does not stop the rest from being decoded.
std::vector<DropEvent> DecodeAll(const RecordingMessenger& messenger) {
  std::vector<DropEvent> events;
  for (const SentMessage& message : messenger.messages()) {
    EXPECT_EQ(message.channel, kDropChannel);
    const auto event = DecodeDropEvent(message.bytes);
    if (!event) {
      ADD_FAILURE() << "undecodable message on " << message.channel;
      continue;
    }
    events.push_back(*event);
  }
  return events;
}

// Another drop target that only counts its references.
class ProbeTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) noexcept override {
    if (IsEqualIID(interface_id, IID_IUnknown) || IsEqualIID(interface_id, IID_IDropTarget)) {
      AddRef();
      *object = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() noexcept override {
    return static_cast<ULONG>(::InterlockedIncrement(&count_));
  }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    // Does not delete at zero: the tests keep this object on the stack, so its lifetime is that of
    // its scope.
    return static_cast<ULONG>(::InterlockedDecrement(&count_));
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD*) noexcept override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD*) noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DragLeave() noexcept override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD*) noexcept override {
    return S_OK;
  }
  LONG count() const { return count_; }

 private:
  // Starts at 1 for the test's own reference. A count of 1 thus means that OLE holds nothing, and
  // a higher one that a registration is still in place.
  LONG count_ = 1;
};

// Calls the target's methods directly, with no drag loop, so each test decides the exact calls and
// can expect an exact list of events.
class DropTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(windows_.child(), nullptr);
    ASSERT_NE(target_.get(), nullptr);
  }

  std::vector<DropEvent> Events() const { return DecodeAll(messenger_); }

  // The windows stay hidden: the calls bring their own screen points, so nothing has to be found
  // on the screen. They and the messenger are declared before target_, which is built from both.
  TargetWindows windows_{kOrigin, kSize, kChildOffset, kChildSize, false};
  RecordingMessenger messenger_;
  InstalledDropTarget target_{windows_.child(), &messenger_};
};

// A screen point to hand to the target, and the client position it must be sent as.
struct PositionCase {
  POINTL screen;
  double x;
  double y;
};

TEST_F(DropTargetTest, PositionsAreSentInTheTargetWindowsClientCoordinates) {
  // Each expected value is the screen point minus (420, 180). (619, 379) gives (199, 199), the
  // last pixel of the 200 by 200 child. The last two points lie outside it: (400, 100) gives (-20,
  // -80) and (2000, -5) gives (1580, -185), so positions are neither clamped nor dropped.
  const PositionCase cases[] = {
      {{500, 300}, 80.0, 120.0},  {{420, 180}, 0.0, 0.0},       {{619, 379}, 199.0, 199.0},
      {{400, 100}, -20.0, -80.0}, {{2000, -5}, 1580.0, -185.0},
  };
  std::vector<DropEvent> expected;
  for (const PositionCase& c : cases) {
    DWORD effect = DROPEFFECT_COPY;
    // The data object is null here, which entering must put up with.
    EXPECT_EQ(target_->DragEnter(nullptr, 0, c.screen, &effect), S_OK);
    EXPECT_EQ(target_->DragOver(0, c.screen, &effect), S_OK);
    expected.push_back(Entered(c.x, c.y));
    expected.push_back(Updated(c.x, c.y));
  }
  EXPECT_EQ(Events(), expected);
}

TEST_F(DropTargetTest, EnteredIsTheMethodNameAndTwoDoublesInCodecBytes) {
  DWORD effect = DROPEFFECT_COPY;
  target_->DragEnter(nullptr, 0, POINTL{500, 300}, &effect);

  // Compares raw bytes without going through DecodeDropEvent, so a change made to encoder and
  // decoder alike would still show up here.
  const std::vector<std::uint8_t> expected = {
      0x07, 0x07, 'e',  'n',  't',  'e',  'r',  'e',  'd',                           // "entered"
      0x0C, 0x02,                                                                    // list of two
      0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x40,  // 80.0
      0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                // aligned to 8
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40};                               // 120.0
  // Fatal on purpose: the lines below index the first message.
  ASSERT_EQ(messenger_.messages().size(), 1u);
  EXPECT_EQ(messenger_.messages()[0].channel, kDropChannel);
  EXPECT_EQ(messenger_.messages()[0].bytes, expected);
}

TEST_F(DropTargetTest, ExitedIsTheMethodNameAndNullInCodecBytes) {
  EXPECT_EQ(target_->DragLeave(), S_OK);

  const std::vector<std::uint8_t> expected = {0x07, 0x06, 'e', 'x', 'i', 't', 'e', 'd', 0x00};
  ASSERT_EQ(messenger_.messages().size(), 1u);
  EXPECT_EQ(messenger_.messages()[0].bytes, expected);
}

TEST_F(DropTargetTest, DragThatLeavesSendsEnteredUpdatesAndExited) {
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target_->DragEnter(nullptr, 0, POINTL{500, 300}, &effect), S_OK);
  EXPECT_EQ(target_->DragOver(0, POINTL{501, 302}, &effect), S_OK);
  EXPECT_EQ(target_->DragOver(0, POINTL{503, 305}, &effect), S_OK);
  EXPECT_EQ(target_->DragLeave(), S_OK);

  // With (420, 180) taken off, (501, 302) becomes (81, 122) and (503, 305) becomes (83, 125).
  EXPECT_EQ(Events(), (std::vector<DropEvent>{Entered(80, 120), Updated(81, 122), Updated(83, 125),
                                              Exited()}));
}

TEST_F(DropTargetTest, DropSendsUpdatedAtTheDropPointThenTheItems) {
  // Offers two usable formats; only the file list's paths may appear in the result.
  auto data = TestDataObject::Create();
  data->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\a.mp4", u"C:\\b c.mkv"}));
  data->Serve(CF_UNICODETEXT, WideBytes(u"https://host/a"));
  DWORD effect = DROPEFFECT_COPY;

  EXPECT_EQ(target_->DragEnter(data.get(), 0, POINTL{500, 300}, &effect), S_OK);
  EXPECT_EQ(target_->DragOver(0, POINTL{510, 310}, &effect), S_OK);
  // The data is not looked at before the drop.
  EXPECT_TRUE(data->queried_formats().empty());
  // The drop point differs from the last DragOver point, so the update to (520 - 420, 320 - 180) =
  // (100, 140) can only have come from Drop itself.
  EXPECT_EQ(target_->Drop(data.get(), 0, POINTL{520, 320}, &effect), S_OK);

  EXPECT_EQ(Events(), (std::vector<DropEvent>{Entered(80, 120), Updated(90, 130), Updated(100, 140),
                                              PerformOperation({"C:\\a.mp4", "C:\\b c.mkv"})}));
  // Every medium the data object handed out must have been released again.
  EXPECT_EQ(data->media_released(), data->media_served());
  // The one reference left is the test's own: the target must not hold on to the data after the
  // drop.
  EXPECT_EQ(data->reference_count(), 1u);
}

TEST_F(DropTargetTest, DropWithNothingUsableSendsAnEmptyList) {
  auto data = TestDataObject::Create();
  // Plain text without a URL yields no items.
  data->Serve(CF_UNICODETEXT, WideBytes(u"hello"));
  DWORD effect = DROPEFFECT_MOVE;

  EXPECT_EQ(target_->Drop(data.get(), 0, POINTL{500, 300}, &effect), S_OK);
  // The effect went in as MOVE, so COPY must have been written by the target.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // A null data object is handled like one with nothing usable.
  EXPECT_EQ(target_->Drop(nullptr, 0, POINTL{500, 300}, &effect), S_OK);

  // Each drop still sends its position and an empty list, so the application learns that the drag
  // has ended.
  EXPECT_EQ(Events(), (std::vector<DropEvent>{Updated(80, 120), PerformOperation({}),
                                              Updated(80, 120), PerformOperation({})}));
}

TEST_F(DropTargetTest, EveryDragIsAcceptedAsCopy) {
  auto data = TestDataObject::Create();
  // Covers no effect at all, single effects without COPY, a combination and every bit set; the
  // answer must not depend on what is offered.
  const DWORD offered[] = {DROPEFFECT_NONE, DROPEFFECT_MOVE, DROPEFFECT_LINK,
                           DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, 0xFFFFFFFF};
  for (DWORD effect_in : offered) {
    DWORD effect = effect_in;
    target_->DragEnter(data.get(), MK_LBUTTON, POINTL{500, 300}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "DragEnter " << effect_in;
    // The previous call has overwritten the effect, so it is put back before each call. Otherwise
    // DragOver and Drop would just be handed COPY.
    effect = effect_in;
    target_->DragOver(MK_RBUTTON | MK_SHIFT, POINTL{500, 300}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "DragOver " << effect_in;
    effect = effect_in;
    target_->Drop(data.get(), MK_CONTROL, POINTL{500, 300}, &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "Drop " << effect_in;
  }
}

TEST_F(DropTargetTest, NullEffectPointerIsTolerated) {
  EXPECT_EQ(target_->DragEnter(nullptr, 0, POINTL{500, 300}, nullptr), S_OK);
  EXPECT_EQ(target_->DragOver(0, POINTL{500, 301}, nullptr), S_OK);
  EXPECT_EQ(target_->Drop(nullptr, 0, POINTL{500, 302}, nullptr), S_OK);

  // Leaving out the effect pointer must not change what is sent: the positions and the closing
  // list arrive as usual.
  EXPECT_EQ(Events(), (std::vector<DropEvent>{Entered(80, 120), Updated(80, 121), Updated(80, 122),
                                              PerformOperation({})}));
}

// Collecting runs out of memory on the text's conversion; the drop must still
// end for the application, and the medium must still go back.
TEST_F(DropTargetTest, DropThatRunsOutOfMemoryStillEndsWithAnEmptyList) {
  auto data = TestDataObject::Create();
  // The text is over 2 million UTF-16 units, about 4 MiB, so converting it needs a block far above
  // the 1 MiB limit set below. It is built before that limit applies, so the setup itself does not
  // fail.
  data->Serve(CF_UNICODETEXT,
              WideBytes(u"x https://host/") + WideBytes(std::u16string(1 << 21, u'a')));
  DWORD effect = DROPEFFECT_NONE;
  HRESULT result;
  {
    // The inner scope confines the failing allocations to the Drop call; the checks after it can
    // allocate normally.
    const FailingLargeAllocations failing(std::size_t{1} << 20);
    result = target_->Drop(data.get(), 0, POINTL{500, 300}, &effect);
  }

  // The failure must not reach OLE as an error code or an exception: the drop reports success and
  // COPY, as any other does.
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(Events(), (std::vector<DropEvent>{Updated(80, 120), PerformOperation({})}));
  // One medium was fetched and one given back, so the release also happens on the path where the
  // conversion fails.
  EXPECT_EQ(data->media_served(), 1);
  EXPECT_EQ(data->media_released(), 1);
  EXPECT_EQ(data->reference_count(), 1u);
}

// An interface to ask for and the answer expected; name labels the case in failure output.
struct InterfaceCase {
  const char* name;
  IID id;
  HRESULT result;
};

TEST_F(DropTargetTest, QueryInterfaceGivesIUnknownAndIDropTargetOnly) {
  const InterfaceCase cases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDropTarget", IID_IDropTarget, S_OK},
      {"IDataObject", IID_IDataObject, E_NOINTERFACE},
      {"IDropSource", IID_IDropSource, E_NOINTERFACE},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
  };
  for (const InterfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ULONG before = ReferenceCount(target_.get());
    // Starts as a non-null value that is not a real object. If QueryInterface left the pointer
    // alone when refusing, the null check below would catch it.
    void* object = reinterpret_cast<void*>(std::uintptr_t{1});
    EXPECT_EQ(target_->QueryInterface(c.id, &object), c.result);
    if (c.result == S_OK) {
      // Both supported interfaces must give the very same pointer, which also meets COM's rule
      // that IUnknown identifies an object.
      EXPECT_EQ(object, static_cast<void*>(target_.get()));
      EXPECT_EQ(ReferenceCount(target_.get()), before + 1);
      // Returns the reference that QueryInterface took, so the next case starts from the same
      // count.
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr);
      // A refused request must not leave a reference behind.
      EXPECT_EQ(ReferenceCount(target_.get()), before);
    }
  }
  EXPECT_EQ(target_->QueryInterface(IID_IDropTarget, nullptr), E_POINTER);
}

TEST_F(DropTargetTest, PositionIsSentUnconvertedWhenTheWindowIsGone) {
  ::RevokeDragDrop(windows_.child());
  // The registration is revoked first, while the window still exists. The target itself lives on,
  // since the fixture holds its own reference.
  windows_.Destroy();
  DWORD effect = DROPEFFECT_NONE;

  EXPECT_EQ(target_->DragOver(0, POINTL{500, 300}, &effect), S_OK);

  // With the window gone there is no client area to convert to, so the screen point (500, 300)
  // goes out as it is instead of as (80, 120).
  EXPECT_EQ(Events(), std::vector<DropEvent>{Updated(500, 300)});
}

// Follows the references through installation: OLE's go with the revocation, the caller's remains,
// and releasing that one frees the target.
TEST(DropTargetInstallation, HostHoldsExactlyOneReferenceAfterwards) {
  TargetWindows windows(kOrigin, kSize, kChildOffset, kChildSize, false);
  RecordingMessenger messenger;
  IDropTarget* target = InstallUrlDropTarget(windows.child(), &messenger);
  ASSERT_NE(target, nullptr);
  // Registration keeps references of its own.
  EXPECT_GT(ReferenceCount(target), 1u);

  EXPECT_EQ(::RevokeDragDrop(windows.child()), S_OK);
  EXPECT_EQ(ReferenceCount(target), 1u);
  // Set up before the last Release, because the target may not be touched after it.
  const FreeWatch watch(target);
  // A result of 0 shows that the caller's reference was the last one.
  EXPECT_EQ(target->Release(), 0u);
  EXPECT_TRUE(watch.freed());
  // Installing, revoking and releasing are not drag events, so nothing may be sent.
  EXPECT_TRUE(messenger.messages().empty());
}

TEST(DropTargetInstallation, ReplacesTheWindowsEarlierTarget) {
  TargetWindows windows(kOrigin, kSize, kChildOffset, kChildSize, false);
  RecordingMessenger messenger;
  ProbeTarget earlier;
  ASSERT_EQ(::RegisterDragDrop(windows.child(), &earlier), S_OK);
  // Confirms that OLE took a reference to the earlier target, without which the later drop to 1
  // would prove nothing.
  ASSERT_GT(earlier.count(), 1);

  IDropTarget* target = InstallUrlDropTarget(windows.child(), &messenger);
  ASSERT_NE(target, nullptr);

  // Back to the test's own reference: installing has revoked the earlier registration.
  EXPECT_EQ(earlier.count(), 1);
  // A window can have one registered target. This refusal shows that the new one is really in
  // place, not just that the old one is gone.
  EXPECT_EQ(::RegisterDragDrop(windows.child(), &earlier), DRAGDROP_E_ALREADYREGISTERED);
  ::RevokeDragDrop(windows.child());
  // The revocation above has dropped OLE's references, so this one must be the last.
  EXPECT_EQ(target->Release(), 0u);
}

// Missing arguments must be noticed before anything changes: no allocation remains and the window
// keeps the target it had.
TEST(DropTargetInstallation, NeedsAWindowAndAMessenger) {
  TargetWindows windows(kOrigin, kSize, kChildOffset, kChildSize, false);
  RecordingMessenger messenger;
  ProbeTarget earlier;
  ASSERT_EQ(::RegisterDragDrop(windows.child(), &earlier), S_OK);
  const LONG registered_count = earlier.count();
  // Taken after the windows and the registration are set up, so that only what the install calls
  // leave behind can change the number.
  const std::int64_t live = LiveAllocations();

  EXPECT_EQ(InstallUrlDropTarget(nullptr, &messenger), nullptr);
  EXPECT_EQ(InstallUrlDropTarget(windows.child(), nullptr), nullptr);
  EXPECT_EQ(InstallUrlDropTarget(nullptr, nullptr), nullptr);

  EXPECT_EQ(LiveAllocations(), live);
  // Nothing was revoked: the earlier target is still registered.
  EXPECT_EQ(earlier.count(), registered_count);
  // Succeeds only if the window still has a registered target, and the count of 1 after it shows
  // that it was the earlier one.
  EXPECT_EQ(::RevokeDragDrop(windows.child()), S_OK);
  EXPECT_EQ(earlier.count(), 1);
}

// Unlike a null window, this handle was once valid, so the failure comes from the destroyed window
// and not from a missing argument.
TEST(DropTargetInstallation, FailureLeavesNothingBehind) {
  TargetWindows windows(kOrigin, kSize, kChildOffset, kChildSize, false);
  // The handle is copied while the window exists and then used after its destruction.
  const HWND gone = windows.child();
  windows.Destroy();
  RecordingMessenger messenger;
  const std::int64_t live = LiveAllocations();

  EXPECT_EQ(InstallUrlDropTarget(gone, &messenger), nullptr);

  EXPECT_EQ(LiveAllocations(), live);
  EXPECT_TRUE(messenger.messages().empty());
}

TEST(DropTargetInstallation, InitialisesOleOnAThreadWithoutIt) {
  // The starting values are the opposite of what is expected in the end, so a step that did not
  // run on the thread cannot pass for a success.
  HRESULT plain_registration = S_OK;
  IDropTarget* target = nullptr;
  HRESULT second_registration = S_OK;
  ULONG last_count = 1;
  LONG probe_count = 0;
  // OLE is initialised per thread, so a new thread is sure to start without it. The windows are
  // made there too, since a window belongs to the thread that creates it. Results go to outer
  // variables and are checked after the join.
  std::thread([&] {
    TargetWindows windows(kOrigin, kSize, kChildOffset, kChildSize, false);
    RecordingMessenger messenger;
    ProbeTarget probe;
    // Must come before the install: it shows that OLE is not yet initialised here, and after the
    // install that could no longer be seen.
    plain_registration = ::RegisterDragDrop(windows.child(), &probe);
    target = InstallUrlDropTarget(windows.child(), &messenger);
    if (target != nullptr) {
      // Being refused as already registered, not for lack of OLE, shows both that OLE now works on
      // this thread and that the target is installed.
      second_registration = ::RegisterDragDrop(windows.child(), &probe);
      ::RevokeDragDrop(windows.child());
      // Released while OLE is still initialised; the OleUninitialize after it balances the
      // initialisation made by a successful install.
      last_count = target->Release();
      ::OleUninitialize();
    }
    // Read before the lambda ends, as the probe is local to it.
    probe_count = probe.count();
  }).join();

  // Without OLE on the thread a plain registration fails.
  EXPECT_TRUE(FAILED(plain_registration));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(second_registration, DRAGDROP_E_ALREADYREGISTERED);
  EXPECT_EQ(last_count, 0u);
  // Neither of the two refused registrations may have kept a reference to the probe.
  EXPECT_EQ(probe_count, 1);
}

}  // namespace
