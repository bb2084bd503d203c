// The system's drag-image helper follows real drags over the view. A helper
// that records its calls is registered as the machine-wide server of the
// helper's class for the time of each test (Wine reads no per-user class for
// it); it must see the four calls with the window, point and effect, and the
// application must hear the same events whether the helper works, cannot be
// made, fails every call, or is the system's own.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drop/drop_channel.h"
#include "tests/drop/drop_event.h"
#include "tests/drop/recording_drag_image_helper.h"
#include "tests/drop/recording_messenger.h"
#include "tests/support/installed_drop_target.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/scripted_drop_source.h"
#include "tests/support/target_windows.h"
#include "tests/support/test_data_object.h"
#include "tests/support/test_paths.h"

namespace {

// The child's client area starts at screen point (420, 180).
constexpr POINT kOrigin{400, 150};
constexpr SIZE kSize{300, 300};
constexpr POINT kChildOffset{20, 30};
constexpr SIZE kChildSize{200, 200};

// The path is relative to HKEY_LOCAL_MACHINE. The key's default value holds the path of the DLL
// that serves the class, and its ThreadingModel value sits beside it.
constexpr wchar_t kHelperServerKey[] =
    L"Software\\Classes\\CLSID\\{4657278A-411B-11D2-839A-00C04FD918D0}\\InprocServer32";

// A null name reads the key's default value. A value that is missing, or too long for the buffer,
// gives nullopt, which WriteText later turns into a deletion.
std::optional<std::wstring> ReadText(HKEY key, const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

// The counterpart of ReadText: nullopt removes the value, so one that did not exist before a test
// is absent again afterwards instead of being left as an empty string.
void WriteText(HKEY key, const wchar_t* name, const std::optional<std::wstring>& value) {
  if (!value) {
    RegDeleteValueW(key, name);
    return;
  }
  // The size is in bytes and counts the terminating null, as REG_SZ data requires: a 3-character
  // path is written as (3 + 1) * 2 = 8 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                 static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
}

// Points the helper's class at a DLL for the object's lifetime, then puts the
// system's registration back as it was.
class ScopedHelperServer {
 public:
  // If the key cannot be opened for writing, nothing is changed and key_ stays null, which
  // registered() reports and the destructor takes as nothing to restore.
  explicit ScopedHelperServer(const std::wstring& dll) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kHelperServerKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    // Both old values must be read before either is overwritten, since the destructor has only
    // these copies to restore from.
    server_ = ReadText(key_, nullptr);
    threading_ = ReadText(key_, L"ThreadingModel");
    WriteText(key_, nullptr, dll);
    WriteText(key_, L"ThreadingModel", L"Apartment");
  }
  ~ScopedHelperServer() {
    if (key_ == nullptr) return;
    WriteText(key_, nullptr, server_);
    WriteText(key_, L"ThreadingModel", threading_);
    RegCloseKey(key_);
  }
  // A copy would restore the values and close the same key a second time.
  ScopedHelperServer(const ScopedHelperServer&) = delete;
  ScopedHelperServer& operator=(const ScopedHelperServer&) = delete;

  bool registered() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
  std::optional<std::wstring> server_;
  std::optional<std::wstring> threading_;
};

// The first call passes no buffer and only asks for the number of calls, which sizes the vector
// that the second call fills.
std::vector<DragImageCall> RecordedCalls() {
  std::vector<DragImageCall> calls(VelunorDragImageCalls(nullptr, 0));
  VelunorDragImageCalls(calls.data(), static_cast<int>(calls.size()));
  return calls;
}

// Messages that do not decode are dropped from the result without a failure here, so the callers'
// checks on counts and on the first and last events have to notice them.
std::vector<DropEvent> Decoded(const RecordingMessenger& messenger) {
  std::vector<DropEvent> events;
  for (const SentMessage& message : messenger.messages()) {
    EXPECT_EQ(message.channel, kDropChannel);
    if (const auto event = DecodeDropEvent(message.bytes)) events.push_back(*event);
  }
  return events;
}

// Which helper stands behind the class during a test.
struct HelperCase {
  const char* name;
  bool recording_server;  // false: the system's own registration
  const wchar_t* mode;    // VELUNOR_DRAG_IMAGE_HELPER
  // True for a helper whose calls fail, because they still reach it; false when no recording
  // helper comes into being.
  bool calls_recorded;
};

class DragImageTest : public testing::TestWithParam<HelperCase> {
 protected:
  // The server is registered before the target is built, so a helper created at any point in the
  // target's life comes from the registration under test. The list is cleared first because the
  // recorded calls outlast a single test.
  void SetUp() override {
    VelunorClearDragImageCalls();
    if (GetParam().recording_server) {
      server_.emplace(velunor_test::ExecutableDirectory() +
                      L"\\velunor_recording_drag_image_helper.dll");
      ASSERT_TRUE(server_->registered());
    }
    target_.emplace(windows_.child(), &messenger_);
    ASSERT_NE(target_->get(), nullptr);
    data_->Serve(CF_HDROP, DroppedFileListBytes({u"C:\\media\\a.mp4", u"C:\\media\\b c.mkv"}));
  }
  void TearDown() override {
    // The target goes first, while the registration it ran under is still in place; only then are
    // the old values written back.
    target_.reset();
    server_.reset();
  }

  // Declared first, so the variable is set before any other member is built and is put back after
  // all of them are gone.
  velunor_test::ScopedEnvironment mode_{L"VELUNOR_DRAG_IMAGE_HELPER", GetParam().mode};
  std::optional<ScopedHelperServer> server_;
  TargetWindows windows_{kOrigin, kSize, kChildOffset, kChildSize, true};
  RecordingMessenger messenger_;
  // Optional so that SetUp can build it after the server is registered. It uses the window and the
  // messenger, so both are declared above it and outlive it.
  std::optional<InstalledDropTarget> target_;
  ComPtr<TestDataObject> data_ = TestDataObject::Create();
};

TEST_P(DragImageTest, DropReachesTheHelperAndTheApplicationAlike) {
  const DragOutcome outcome =
      RunRealDrag(data_.get(), {{500, 300}, {510, 310}, {520, 320}}, DRAGDROP_S_DROP);

  EXPECT_EQ(outcome.result, DRAGDROP_S_DROP);
  EXPECT_EQ(outcome.effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const std::vector<DropEvent> events = Decoded(messenger_);
  // At least an enter, one update and the final operation are required, which also keeps the index
  // size() - 2 below in range.
  ASSERT_GE(events.size(), 3u);
  // Events carry client coordinates: screen (500, 300) less the child's origin (420, 180) is (80,
  // 120), and the last point (520, 320) becomes (100, 140).
  EXPECT_EQ(events.front(), Entered(80, 120));
  EXPECT_EQ(events[events.size() - 2], Updated(100, 140));
  EXPECT_EQ(events.back(), PerformOperation({"C:\\media\\a.mp4", "C:\\media\\b c.mkv"}));

  const std::vector<DragImageCall> calls = RecordedCalls();
  if (!GetParam().calls_recorded) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().kind, DragImageCallKind::kDragEnter);
  EXPECT_EQ(calls.front().window, windows_.child());
  // The helper is given the screen point unchanged, unlike the application, which hears (80, 120)
  // for the same moment.
  EXPECT_EQ(calls.front().point.x, 500);
  EXPECT_EQ(calls.front().point.y, 300);
  EXPECT_EQ(calls.front().effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_TRUE(calls.front().has_data);
  // Looks only at the calls between the first and the last. The drop sends one update of its own,
  // so with the events enter, three updates and operation the helper must have seen enter, two
  // overs and drop: 4 - 2 equals 5 - 3.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    EXPECT_EQ(calls[i].kind, DragImageCallKind::kDragOver) << i;
    EXPECT_EQ(calls[i].effect, static_cast<DWORD>(DROPEFFECT_COPY)) << i;
  }
  // One DragOver for every "updated" before the drop's own.
  EXPECT_EQ(calls.size() - 2, events.size() - 3);
  EXPECT_EQ(calls.back().kind, DragImageCallKind::kDrop);
  EXPECT_EQ(calls.back().point.x, 520);
  EXPECT_EQ(calls.back().point.y, 320);
  EXPECT_EQ(calls.back().effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_TRUE(calls.back().has_data);
}

TEST_P(DragImageTest, CancelledDragLeavesTheHelperAndTheApplicationAlike) {
  const DragOutcome outcome = RunRealDrag(data_.get(), {{500, 300}, {510, 310}}, DRAGDROP_S_CANCEL);

  EXPECT_EQ(outcome.result, DRAGDROP_S_CANCEL);
  const std::vector<DropEvent> events = Decoded(messenger_);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), Entered(80, 120));
  EXPECT_EQ(events.back(), Exited());
  // A drag that is cancelled must not have asked the source for any format.
  EXPECT_TRUE(data_->queried_formats().empty());

  const std::vector<DragImageCall> calls = RecordedCalls();
  if (!GetParam().calls_recorded) {
    EXPECT_TRUE(calls.empty());
    return;
  }
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().kind, DragImageCallKind::kDragEnter);
  EXPECT_EQ(calls.back().kind, DragImageCallKind::kDragLeave);
}

INSTANTIATE_TEST_SUITE_P(Helpers, DragImageTest,
                         testing::Values(HelperCase{"Recording", true, L"", true},
                                         HelperCase{"CallsFail", true, L"fail_calls", true},
                                         HelperCase{"CreationFails", true, L"fail_creation", false},
                                         // Wine's own helper answers its four calls with E_NOTIMPL.
                                         HelperCase{"SystemHelper", false, L"", false}),
                         [](const testing::TestParamInfo<HelperCase>& info) {
                           // The name becomes part of the test's name, so it may hold only
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
