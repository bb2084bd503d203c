// The primary's endpoint against clients that do not follow the exchange:
// malformed and oversized requests, a client that says nothing, clients that
// give up after "ready". Nothing of theirs is ever delivered, and the
// primary goes on serving real launches.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/forwarding_protocol.h"
#include "app/instance_identity.h"
#include "app/open_batch.h"
#include "app/pipe_messages.h"
#include "tests/app/opened_items_trace.h"
#include "tests/app/player_process.h"
#include "win32/unique_handle.h"

namespace {

using testing::UnorderedElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;
constexpr ULONGLONG kAnswerTimeoutMs = 15000;

void AppendNumber(Bytes& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A request written by hand, whatever the limits say.
Bytes HandWritten(std::uint32_t count, const std::vector<std::u16string>& items) {
  Bytes bytes = {'V', 'P', 'O', 'R'};
  AppendNumber(bytes, kOpenRequestVersion);
  AppendNumber(bytes, count);
  for (const std::u16string& item : items) {
    AppendNumber(bytes, static_cast<std::uint32_t>(item.size()));
    for (const char16_t unit : item) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  return bytes;
}

// A client of the primary's pipe, as a launch connects.
class Client {
 public:
  explicit Client(const InstanceIdentity& identity) {
    const ULONGLONG deadline = GetTickCount64() + kAnswerTimeoutMs;
    while (!pipe_ && GetTickCount64() < deadline) {
      pipe_.reset(CreateFileW(identity.PipeName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
      if (!pipe_) WaitNamedPipeW(identity.PipeName().c_str(), 100);
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (pipe_) SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr);
  }

  bool connected() const { return static_cast<bool>(pipe_); }

  PipeResult Write(const Bytes& bytes) {
    return WritePipeMessage(pipe_.get(), bytes.data(), bytes.size(),
                            GetTickCount64() + kAnswerTimeoutMs);
  }

  // The one-byte reply, or nothing when the pipe broke first.
  std::optional<std::uint8_t> Reply() {
    Bytes reply;
    if (ReadPipeMessage(pipe_.get(), 1, reply, GetTickCount64() + kAnswerTimeoutMs) !=
            PipeResult::kDone ||
        reply.size() != 1) {
      return std::nullopt;
    }
    return reply[0];
  }

  void Close() { pipe_.reset(); }

 private:
  UniqueFileHandle pipe_;
};

struct HostileRequest {
  const char* name;
  Bytes bytes;
};

std::vector<HostileRequest> HostileRequests() {
  Bytes trailing = HandWritten(1, {u"C:\\hostile\\trailing.mkv"});
  trailing.push_back(0);
  Bytes truncated = HandWritten(1, {u"C:\\hostile\\truncated.mkv"});
  truncated.resize(truncated.size() - 3);
  Bytes other_magic = HandWritten(1, {u"C:\\hostile\\magic.mkv"});
  other_magic[0] = 'X';
  return {
      {"Empty", {}},
      {"Truncated", truncated},
      {"OtherMagic", other_magic},
      {"Oversized", Bytes(kMaxOpenRequestBytes + 1, 0)},
      {"HundredThousandItems",
       HandWritten(100000, std::vector<std::u16string>(100000, u"C:\\hostile\\many.mkv"))},
      {"FortyThousandUnitPath",
       HandWritten(1, {u"C:\\hostile\\" + std::u16string(40000 - 11, u'a')})},
      {"NotValidUtf16", HandWritten(1, {u"C:\\hostile\\" + std::u16string(1, char16_t{0xD801})})},
      {"RelativePath", HandWritten(1, {u"hostile\\relative.mkv"})},
      {"TrailingByte", trailing},
  };
}

TEST(ForwardingEndpointTest, RefusesWhatIsNotARequestDeliversOnlyTakenItemsAndKeepsServing) {
  const std::optional<InstanceIdentity> identity = CurrentInstanceIdentity();
  ASSERT_TRUE(identity.has_value());
  const MediaFolder media(L"velunor endpoint", {L"launched.mkv"});
  PlayerLaunch primary_launch;
  PlayerProcess primary(primary_launch);
  const HWND window = primary.WaitForShownWindow(kShowTimeoutMs);
  ASSERT_NE(window, nullptr) << primary.Evidence();

  for (const HostileRequest& request : HostileRequests()) {
    SCOPED_TRACE(request.name);
    Client client(*identity);
    ASSERT_TRUE(client.connected());
    client.Write(request.bytes);
    // Refused, or cut off; never ready.
    const std::optional<std::uint8_t> reply = client.Reply();
    EXPECT_TRUE(!reply || *reply == kRefusedReply) << static_cast<int>(*reply);
  }

  // A client that connects and says nothing does not hold up a launch.
  Client silent(*identity);
  ASSERT_TRUE(silent.connected());
  // (Unless the machine held the primary past the launch's 2 s: then the
  // launch opened its own window, and its item must never come.)
  std::vector<std::string> expected = {"C:\\hostile\\taken.mkv"};
  {
    PlayerLaunch launch;
    launch.arguments = Quoted(media / L"launched.mkv");
    const PlayerProcess launched(launch);
    if (ForwardedOrOwnWindow(launched, {Utf8(media / L"launched.mkv")})) {
      expected.push_back(Utf8(media / L"launched.mkv"));
    }
  }

  // Clients that hear "ready" and then give up, or answer something else.
  {
    Client gives_up(*identity);
    ASSERT_EQ(gives_up.Write(HandWritten(1, {u"C:\\hostile\\given up.mkv"})), PipeResult::kDone);
    ASSERT_EQ(gives_up.Reply(), kReadyReply);
    gives_up.Close();
    Client answers_otherwise(*identity);
    ASSERT_EQ(answers_otherwise.Write(HandWritten(1, {u"C:\\hostile\\other answer.mkv"})),
              PipeResult::kDone);
    ASSERT_EQ(answers_otherwise.Reply(), kReadyReply);
    answers_otherwise.Write({'X'});
  }
  // And one that follows the exchange.
  Client follows(*identity);
  ASSERT_EQ(follows.Write(HandWritten(1, {u"C:\\hostile\\taken.mkv"})), PipeResult::kDone);
  ASSERT_EQ(follows.Reply(), kReadyReply);
  ASSERT_EQ(follows.Write({kTakeReply}), PipeResult::kDone);
  follows.Close();
  silent.Close();

  WaitForAllItems(primary.trace_path(), expected, 0, 10000);
  // Whatever was still to come has come by now.
  Sleep(static_cast<DWORD>(kBatchLongestMs) + 500);
  EXPECT_THAT(ItemsOfMessages(OpenMessages(primary.trace_path())),
              UnorderedElementsAreArray(expected))
      << primary.Evidence();
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(primary.WaitForExit(kExitTimeoutMs), 0u) << primary.Evidence();
}

}  // namespace
