// Requests at the edges of what one forwarded launch may carry, with real
// processes: a request just under each limit reaches the primary whole (it
// is read in many parts of the pipe), and a launch of 400 relative names
// hands them over instead of opening a window of its own.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/forwarding_client.h"
#include "app/forwarding_protocol.h"
#include "app/instance_identity.h"
#include "app/open_batch.h"
#include "standin/engine/trace_names.h"
#include "tests/app/opened_items_trace.h"
#include "tests/app/player_process.h"
#include "tests/support/engine_trace.h"

namespace {

using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;
// Generous: a 16 MiB request crosses the pipe in 256 parts on a loaded machine.
constexpr DWORD kMessageTimeoutMs = 60000;
constexpr ULONGLONG kForwardTimeoutMs = 30000;

// Every item the player sent on "desktop_open", once `count` have come (or
// the time ran out) and long enough after for a second delivery of any of
// them to have come too. Counted, not matched, while it waits: tens of
// thousands of items are read again at every look.
std::vector<std::string> DeliveredItems(const std::wstring& trace_path, std::size_t count) {
  const ULONGLONG deadline = GetTickCount64() + kMessageTimeoutMs;
  while (ItemsOfMessages(OpenMessages(trace_path)).size() < count && GetTickCount64() < deadline) {
    Sleep(200);
  }
  Sleep(static_cast<DWORD>(kBatchLongestMs) + 500);
  return ItemsOfMessages(OpenMessages(trace_path));
}

// Sorted, to compare tens of thousands of items at once (a matcher that
// pairs them up one by one takes minutes).
std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

std::string Utf8Units(const std::u16string& text) {
  return Utf8(std::wstring(text.begin(), text.end()));
}

// A link of exactly `units` units, told apart from others by `number`.
std::u16string LinkOfLength(std::size_t number, std::size_t units) {
  std::u16string link = u"https://example.com/";
  for (const char ch : std::to_string(number)) link.push_back(static_cast<char16_t>(ch));
  link.push_back(u'/');
  link.resize(units, u'a');
  return link;
}

struct LimitCase {
  const char* name;
  std::vector<std::u16string> (*items)();
  // The request is at least this large.
  std::size_t least_bytes;
};

// 65,536 items, the most one request holds.
std::vector<std::u16string> MostItems() {
  std::vector<std::u16string> items;
  for (std::size_t number = 0; number < kMaxOpenItems; ++number) {
    items.push_back(LinkOfLength(number, 28));
  }
  return items;
}

// Items of the longest length, two bytes short of 16 MiB in all.
std::vector<std::u16string> MostBytes() {
  std::vector<std::u16string> items;
  std::size_t size = kOpenRequestHeaderSize;
  const std::size_t longest = 4 + 2 * kMaxOpenItemUnits;
  while (size + longest <= kMaxOpenRequestBytes) {
    items.push_back(LinkOfLength(items.size(), kMaxOpenItemUnits));
    size += longest;
  }
  const std::size_t rest_units = (kMaxOpenRequestBytes - size - 4) / 2 - 1;
  items.push_back(LinkOfLength(items.size(), rest_units));
  return items;
}

class ForwardingLimitsTest : public testing::TestWithParam<LimitCase> {};

TEST_P(ForwardingLimitsTest, ARequestJustUnderTheLimitIsDeliveredWhole) {
  const std::vector<std::u16string> items = GetParam().items();
  const std::vector<std::uint8_t> request = EncodeOpenRequest(items);
  ASSERT_FALSE(request.empty());
  ASSERT_LE(request.size(), kMaxOpenRequestBytes);
  ASSERT_GE(request.size(), GetParam().least_bytes);
  std::vector<std::string> expected;
  for (const std::u16string& item : items) expected.push_back(Utf8Units(item));

  PlayerLaunch launch;
  launch.arguments = L"";
  PlayerProcess primary(launch);
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);

  // This process forwards as a launch does.
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();
  ASSERT_TRUE(identity.has_value());
  const ForwardingResult forwarded =
      ForwardToPrimary(*identity, request, GetTickCount64() + kForwardTimeoutMs);
  ASSERT_EQ(forwarded.outcome, ForwardingResult::Outcome::kTaken);
  EXPECT_EQ(Sorted(DeliveredItems(primary.trace_path(), expected.size())), Sorted(expected));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kExitTimeoutMs), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ForwardingLimitsTest,
    testing::Values(LimitCase{"MostItems", &MostItems, 64 * 1024},
                    LimitCase{"MostBytes", &MostBytes, kMaxOpenRequestBytes - 8}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(ForwardingLimitsTest, ALaunchOfFourHundredRelativeNamesHandsThemOver) {
  // Names long enough that the request is well over one 64 KiB part of the
  // pipe, short enough that all fit one command line.
  std::vector<std::wstring> names;
  for (int number = 0; number < 400; ++number) {
    std::wstring digits = std::to_wstring(number);
    digits.insert(0, 3 - digits.size(), L'0');
    names.push_back(L"an episode of a series with a name long enough to fill lines " + digits +
                    L".mkv");
  }
  const MediaFolder media(L"velunor limits", names);
  std::wstring arguments;
  std::vector<std::string> expected;
  for (const std::wstring& name : names) {
    arguments += (arguments.empty() ? L"" : L" ") + Quoted(name);
    expected.push_back(Utf8(media / name));
  }

  PlayerLaunch first;
  first.arguments = L"";
  PlayerProcess primary(first);
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr);

  PlayerLaunch many;
  many.arguments = arguments;
  many.working_directory = media.path();
  const PlayerProcess launch(many);
  EXPECT_EQ(launch.WaitForExit(kExitTimeoutMs), 0u);
  // No engine, so no window of its own: the primary's is the one window.
  EXPECT_THAT(velunor_test::RecordsNamed(velunor_test::ReadEngineTrace(launch.trace_path()),
                                         ENGINE_FN(FlutterDesktopEngineCreate)),
              IsEmpty());
  EXPECT_THAT(DeliveredItems(primary.trace_path(), expected.size()),
              UnorderedElementsAreArray(expected));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kExitTimeoutMs), 0u);
}

}  // namespace
