// The engine's contracts as the stand-in enforces them: every breach a host
// can commit is caught when a deliberately wrong caller commits it, and the
// breaking call does nothing else. Messages from the application reach the
// handler set on their channel and are answered through their response
// handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drop/drop_channel.h"
#include "engine/engine_project.h"
#include "engine/flutter_desktop_api.h"
#include "engine/standard_method_codec.h"
#include "standin/engine/standin_trace.h"
#include "standin/engine/trace_names.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_paths.h"

namespace {

using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::ScopedEnvironment;
using velunor_test::TraceRecord;

namespace breach = standin::breach;

struct Breach {
  std::string breach;
  std::string call;
  // Comparing both strings lets whole vectors of breaches be compared, so a missing, extra or
  // reordered breach fails a test just as a wrong one does.
  bool operator==(const Breach&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Breach.
// Without it a failed comparison would print the struct's raw bytes.
void PrintTo(const Breach& breach, std::ostream* out) {
  *out << breach.breach << " in " << breach.call;
}

// The trace stores a handle as a plain number, so a pointer has to become one before the two can
// be compared.
uint64_t AsNumber(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

constexpr char kChannel[] = "velunor/test";

// The arguments are fixed: the delivery test expects them in the trace as [1,"two"], so changing
// the list here means changing that check too.
std::vector<uint8_t> EncodedCall(const std::string& method) {
  return flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(flutter::MethodCall(
      method, std::make_unique<flutter::EncodableValue>(flutter::EncodableList{1, "two"})));
}

// The success envelope of the string "ok".
const std::vector<uint8_t> kOkReply{0x00, 0x07, 0x02, 'o', 'k'};

class EngineContractTest : public ::testing::Test {
 protected:
  // The violations since the last call, which the test provoked.
  std::vector<Breach> Breaches() {
    // The violations keep the order in which TakeViolations returns them. Taking them also clears
    // the way for the next comparison, so a second call in a row yields an empty list unless
    // something was breached in between.
    std::vector<Breach> breaches;
    for (const TraceRecord& violation : trace_.TakeViolations()) {
      breaches.push_back({violation.Text("breach"), violation.Text("call")});
    }
    return breaches;
  }

  // The creation record is a local that ends with this call; the caller is left with the engine
  // alone. It must either destroy that engine or hand it to a view controller, but not both.
  FlutterDesktopEngineRef NewEngine() const {
    const EngineCreationRecord record(project_);
    return FlutterDesktopEngineCreate(record.get());
  }

  // GoogleTest builds a fresh fixture for each test, so every test works with its own trace object
  // and its own project.
  EngineTraceFile trace_;
  EngineProject project_{velunor_test::StandinBundleDirectory()};
};

// What a call can be made on.
struct Handles {
  // A field left unset is passed on as a null handle, which counts as a handle never issued and
  // not as a destroyed one.
  FlutterDesktopEngineRef engine = nullptr;
  FlutterDesktopMessengerRef messenger = nullptr;
  FlutterDesktopPluginRegistrarRef registrar = nullptr;
  FlutterDesktopViewControllerRef controller = nullptr;
  FlutterDesktopViewRef view = nullptr;
};

// These callbacks only fill the parameter of the registering calls. In the teardown test
// IgnoreMessage really is set on a live engine, where being left behind is all it is needed for.
void IgnoreMessage(FlutterDesktopMessengerRef, const FlutterDesktopMessage*, void*) {}
void IgnoreFrame(void*) {}

// Every call on a handle other than creation and destruction, each of which
// must refuse a handle it may not use and do nothing.
struct HandleCall {
  // The name must be that of the function the entry calls, since it is compared with the "call"
  // field of the recorded violation.
  const char* name;
  // A plain function pointer, so an entry's lambda cannot capture anything and has to take what it
  // works on from the Handles it is given.
  void (*call)(const Handles& handles);
};

// Both table-driven tests expect exactly one breach from each entry, in table order. A new entry
// is therefore covered by both at once, but it must make a single refused call and touch no second
// bad handle that would be reported as well.
const HandleCall kHandleCalls[] = {
    {ENGINE_FN(FlutterDesktopEngineGetMessenger),
     [](const Handles& h) { EXPECT_EQ(FlutterDesktopEngineGetMessenger(h.engine), nullptr); }},
    {ENGINE_FN(FlutterDesktopEngineGetPluginRegistrar),
     [](const Handles& h) {
       EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(h.engine, "DesktopDropPlugin"), nullptr);
     }},
    {ENGINE_FN(FlutterDesktopEngineReloadSystemFonts),
     [](const Handles& h) { FlutterDesktopEngineReloadSystemFonts(h.engine); }},
    {ENGINE_FN(FlutterDesktopEngineSetNextFrameCallback),
     [](const Handles& h) {
       FlutterDesktopEngineSetNextFrameCallback(h.engine, IgnoreFrame, nullptr);
     }},
    {ENGINE_FN(FlutterDesktopViewControllerGetView),
     [](const Handles& h) {
       EXPECT_EQ(FlutterDesktopViewControllerGetView(h.controller), nullptr);
     }},
    {ENGINE_FN(FlutterDesktopViewControllerForceRedraw),
     [](const Handles& h) { FlutterDesktopViewControllerForceRedraw(h.controller); }},
    {ENGINE_FN(FlutterDesktopViewControllerHandleTopLevelWindowProc),
     [](const Handles& h) {
       // Even a message the engine is told to consume is not consumed.
       ScopedEnvironment consume(L"VELUNOR_STANDIN_CONSUME_MESSAGE", L"15");
       // The 15 above is WM_PAINT in decimal, the very message sent below, so only the bad handle
       // can be the reason it is not consumed. The 7 is a marker: a refused call must not write
       // through the result pointer, and starting from 0 would hide a write of 0.
       LRESULT result = 7;
       EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(h.controller, nullptr,
                                                                         WM_PAINT, 0, 0, &result));
       EXPECT_EQ(result, 7);
     }},
    {ENGINE_FN(FlutterDesktopViewGetHWND),
     [](const Handles& h) { EXPECT_EQ(FlutterDesktopViewGetHWND(h.view), nullptr); }},
    {ENGINE_FN(FlutterDesktopMessengerSend),
     [](const Handles& h) {
       // The message is a properly encoded call, which leaves the messenger as the only thing
       // wrong with this send.
       const std::vector<uint8_t> call = EncodedCall(kDragExitedMethod);
       EXPECT_FALSE(
           FlutterDesktopMessengerSend(h.messenger, kDropChannel, call.data(), call.size()));
     }},
    {ENGINE_FN(FlutterDesktopMessengerSetCallback),
     [](const Handles& h) {
       FlutterDesktopMessengerSetCallback(h.messenger, kChannel, IgnoreMessage, nullptr);
     }},
    {ENGINE_FN(FlutterDesktopMessengerSendResponse),
     [](const Handles& h) {
       // The response handle is null as well, yet the expected breach is the one for the
       // messenger. The messenger thus has to be checked first, and the call has to stop there, or
       // a different or second breach would appear.
       FlutterDesktopMessengerSendResponse(h.messenger, nullptr, kOkReply.data(), kOkReply.size());
     }},
    {ENGINE_FN(VelunorStandinRegistrarPluginName),
     [](const Handles& h) { EXPECT_EQ(VelunorStandinRegistrarPluginName(h.registrar), nullptr); }},
};

// Builds the expectation for one pass over the table: the same rule broken once per entry, in the
// order the tests' loops make the calls.
std::vector<Breach> EachHandleCall(const char* breach) {
  std::vector<Breach> breaches;
  for (const HandleCall& call : kHandleCalls) breaches.push_back({breach, call.name});
  return breaches;
}

TEST_F(EngineContractTest, HandlesNeverIssuedAreRefused) {
  // Null and a small non-null value take different paths through a careless check. Windows hands
  // out no memory in the lowest 64 KB, so 0x10 can never be a real object, and reading through it
  // would crash instead of recording a breach.
  for (const uintptr_t value : {uintptr_t{0}, uintptr_t{0x10}}) {
    Handles unknown;
    unknown.engine = reinterpret_cast<FlutterDesktopEngineRef>(value);
    unknown.messenger = reinterpret_cast<FlutterDesktopMessengerRef>(value);
    unknown.registrar = reinterpret_cast<FlutterDesktopPluginRegistrarRef>(value);
    unknown.controller = reinterpret_cast<FlutterDesktopViewControllerRef>(value);
    unknown.view = reinterpret_cast<FlutterDesktopViewRef>(value);
    for (const HandleCall& call : kHandleCalls) call.call(unknown);
    EXPECT_FALSE(FlutterDesktopEngineDestroy(unknown.engine));
    EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, unknown.engine), nullptr);
    FlutterDesktopViewControllerDestroy(unknown.controller);

    // The three calls outside the table follow in the order they were made above, so each value
    // yields the table's 12 breaches and then these 3, 15 in all.
    std::vector<Breach> expected = EachHandleCall(breach::kUnknownHandle);
    expected.push_back({breach::kUnknownHandle, ENGINE_FN(FlutterDesktopEngineDestroy)});
    expected.push_back({breach::kUnknownHandle, ENGINE_FN(FlutterDesktopViewControllerCreate)});
    expected.push_back({breach::kUnknownHandle, ENGINE_FN(FlutterDesktopViewControllerDestroy)});
    // The comparison also drains the trace, so the second value starts from an empty list.
    EXPECT_EQ(Breaches(), expected) << "handle " << value;
  }
}

TEST_F(EngineContractTest, EveryCallAfterADestroyIsABreachAndSoIsASecondDestroy) {
  Handles stale;
  // An engine destroyed on its own takes its messenger and registrars along.
  stale.engine = NewEngine();
  // Stopping here matters: with a null engine the calls below would test handles never issued, not
  // destroyed ones.
  ASSERT_NE(stale.engine, nullptr);
  stale.messenger = FlutterDesktopEngineGetMessenger(stale.engine);
  stale.registrar = FlutterDesktopEngineGetPluginRegistrar(stale.engine, "DesktopDropPlugin");
  ASSERT_TRUE(FlutterDesktopEngineDestroy(stale.engine));
  // A view controller takes its view along.
  stale.controller = FlutterDesktopViewControllerCreate(10, 10, NewEngine());
  ASSERT_NE(stale.controller, nullptr);
  stale.view = FlutterDesktopViewControllerGetView(stale.controller);
  FlutterDesktopViewControllerDestroy(stale.controller);
  // Shows that an orderly teardown is no breach in itself, and leaves the next comparison with the
  // stale calls alone.
  ASSERT_EQ(Breaches(), std::vector<Breach>{});

  // The handles come from two engines: engine, messenger and registrar from the one destroyed
  // directly, controller and view from the one its controller took along. No engine may be created
  // between the destroys and this loop, since it could land on a freed address and make a stale
  // handle live again.
  for (const HandleCall& call : kHandleCalls) call.call(stale);
  EXPECT_EQ(Breaches(), EachHandleCall(breach::kCallAfterDestroy));

  EXPECT_FALSE(FlutterDesktopEngineDestroy(stale.engine));
  FlutterDesktopViewControllerDestroy(stale.controller);
  // This engine was destroyed without ever being handed over, so using it for a controller is an
  // ordinary call after destroy, not a second hand-over.
  EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, stale.engine), nullptr);
  EXPECT_EQ(Breaches(),
            (std::vector<Breach>{
                {breach::kDoubleDestroy, ENGINE_FN(FlutterDesktopEngineDestroy)},
                {breach::kDoubleDestroy, ENGINE_FN(FlutterDesktopViewControllerDestroy)},
                {breach::kCallAfterDestroy, ENGINE_FN(FlutterDesktopViewControllerCreate)}}));
}

// A handle is just an address, and the heap may reuse one. Once a new engine has it, the record of
// the old engine's destruction must no longer count against it.
TEST_F(EngineContractTest, ANewObjectAtADestroyedAddressIsNotStale) {
  FlutterDesktopEngineRef first = NewEngine();
  ASSERT_TRUE(FlutterDesktopEngineDestroy(first));
  std::vector<FlutterDesktopEngineRef> engines;
  // The engines made so far are kept alive, so each attempt has to get a different address. The
  // loop ends as soon as the freed one comes back, or after 16 engines; the check for empty keeps
  // back() from being read before the first is made.
  while (engines.size() < 16 && (engines.empty() || engines.back() != first)) {
    engines.push_back(NewEngine());
  }
  // At least one engine exists here, as the loop's first pass always runs. Not getting the address
  // back says nothing about the contract, hence a skip and not a failure, after destroying what
  // was created.
  if (engines.back() != first) {
    for (FlutterDesktopEngineRef engine : engines) FlutterDesktopEngineDestroy(engine);
    GTEST_SKIP() << "the heap gave no engine the freed address";
  }
  // The old variable now names the newest engine, so this call must succeed. For the same reason
  // the loop below destroys it once, through the vector, and never through the variable as well.
  EXPECT_NE(FlutterDesktopEngineGetMessenger(first), nullptr);
  for (FlutterDesktopEngineRef engine : engines) EXPECT_TRUE(FlutterDesktopEngineDestroy(engine));
  EXPECT_EQ(Breaches(), std::vector<Breach>{});
}

// Creating a view controller passes ownership of the engine to it. From then on the engine may
// still be used, but only the controller's destruction may end it.
TEST_F(EngineContractTest, AnEngineHandedOverIsNeverDestroyedOnItsOwn) {
  FlutterDesktopEngineRef engine = NewEngine();
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(10, 10, engine);
  ASSERT_NE(controller, nullptr);
  // The engine's own functions still serve the controller's client layer.
  EXPECT_NE(FlutterDesktopEngineGetMessenger(engine), nullptr);
  FlutterDesktopEngineReloadSystemFonts(engine);
  EXPECT_EQ(Breaches(), std::vector<Breach>{});

  EXPECT_FALSE(FlutterDesktopEngineDestroy(engine));
  // The engine is alive and otherwise usable here; what is refused is giving it a second owner.
  EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, engine), nullptr);
  EXPECT_EQ(Breaches(),
            (std::vector<Breach>{
                {breach::kDestroyAfterHandOver, ENGINE_FN(FlutterDesktopEngineDestroy)},
                {breach::kHandedOverTwice, ENGINE_FN(FlutterDesktopViewControllerCreate)}}));
  // Neither call touched the engine or its controller.
  EXPECT_NE(FlutterDesktopEngineGetMessenger(engine), nullptr);
  EXPECT_NE(FlutterDesktopViewControllerGetView(controller), nullptr);

  FlutterDesktopViewControllerDestroy(controller);
  // The engine is gone by now, yet the breach is still the destroy after hand-over and not a
  // double destroy: that the engine was handed over is remembered past its end.
  EXPECT_FALSE(FlutterDesktopEngineDestroy(engine));
  EXPECT_EQ(Breaches(), (std::vector<Breach>{{breach::kDestroyAfterHandOver,
                                              ENGINE_FN(FlutterDesktopEngineDestroy)}}));
}

TEST_F(EngineContractTest, AFailedViewControllerCreationTakesTheEngineDown) {
  FlutterDesktopEngineRef engine = NewEngine();
  // Fetched while the engine still works, because the test later needs a messenger that was valid
  // once and went down with its engine.
  FlutterDesktopMessengerRef messenger = FlutterDesktopEngineGetMessenger(engine);
  {
    // The forced failure is confined to this block. The creation at the end of the test must be
    // refused for the earlier hand-over, not because this switch is still on.
    ScopedEnvironment fail(L"VELUNOR_STANDIN_FAIL_VIEW_CONTROLLER", L"1");
    EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, engine), nullptr);
  }
  // A creation that fails is no breach by the host, though it has consumed the engine.
  EXPECT_EQ(Breaches(), std::vector<Breach>{});

  // What the host did before: destroy the engine it handed over.
  EXPECT_FALSE(FlutterDesktopEngineDestroy(engine));
  FlutterDesktopEngineReloadSystemFonts(engine);
  const std::vector<uint8_t> call = EncodedCall(kDragExitedMethod);
  EXPECT_FALSE(FlutterDesktopMessengerSend(messenger, kDropChannel, call.data(), call.size()));
  // Which breach is recorded depends on the call: destroying or handing over again is judged by
  // the earlier hand-over, while other calls on the engine or its messenger count as calls after
  // destroy.
  EXPECT_EQ(FlutterDesktopViewControllerCreate(10, 10, engine), nullptr);
  EXPECT_EQ(Breaches(),
            (std::vector<Breach>{
                {breach::kDestroyAfterHandOver, ENGINE_FN(FlutterDesktopEngineDestroy)},
                {breach::kCallAfterDestroy, ENGINE_FN(FlutterDesktopEngineReloadSystemFonts)},
                {breach::kCallAfterDestroy, ENGINE_FN(FlutterDesktopMessengerSend)},
                {breach::kHandedOverTwice, ENGINE_FN(FlutterDesktopViewControllerCreate)}}));
}

TEST_F(EngineContractTest, CallsFromAnotherThreadAreRefused) {
  FlutterDesktopEngineRef engine = NewEngine();
  FlutterDesktopViewControllerRef controller = FlutterDesktopViewControllerCreate(10, 10, engine);
  ASSERT_NE(controller, nullptr);
  FlutterDesktopMessengerRef messenger = FlutterDesktopEngineGetMessenger(engine);
  const std::vector<uint8_t> call = EncodedCall(kDragExitedMethod);

  // Joined at once, so all five violations are recorded before the trace is read, and the locals
  // captured by reference outlive the thread.
  std::thread([&] {
    EXPECT_EQ(FlutterDesktopEngineGetMessenger(engine), nullptr);
    EXPECT_FALSE(FlutterDesktopMessengerSend(messenger, kDropChannel, call.data(), call.size()));
    FlutterDesktopViewControllerDestroy(controller);
    // This call takes no engine, view or messenger handle, yet it is bound to the thread all the
    // same.
    FlutterDesktopGetDpiForMonitor(0);
    const EngineCreationRecord record(project_);
    EXPECT_EQ(FlutterDesktopEngineCreate(record.get()), nullptr);
  }).join();

  EXPECT_EQ(Breaches(), (std::vector<Breach>{
                            {breach::kWrongThread, ENGINE_FN(FlutterDesktopEngineGetMessenger)},
                            {breach::kWrongThread, ENGINE_FN(FlutterDesktopMessengerSend)},
                            {breach::kWrongThread, ENGINE_FN(FlutterDesktopViewControllerDestroy)},
                            {breach::kWrongThread, ENGINE_FN(FlutterDesktopGetDpiForMonitor)},
                            {breach::kWrongThread, ENGINE_FN(FlutterDesktopEngineCreate)}}));
  // A refused send still leaves its own record beside the violation. The "delivered" flag, not the
  // record's presence, tells whether the message went out.
  const std::vector<TraceRecord> sends =
      RecordsNamed(trace_.Read(), ENGINE_FN(FlutterDesktopMessengerSend));
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_FALSE(sends[0].Flag("delivered"));
  // The controller survived the destroy from the wrong thread.
  EXPECT_NE(FlutterDesktopViewControllerGetView(controller), nullptr);
  FlutterDesktopViewControllerDestroy(controller);
}

// What a handler saw of each message, and how it answers.
struct HandlerLog {
  // Channel and bytes are copied because the buffer a test delivers from may be gone once the
  // handler returns. The response handle is kept as it came, so that a test can answer later or
  // through the wrong messenger.
  struct Message {
    FlutterDesktopMessengerRef messenger;
    std::size_t struct_size;
    std::string channel;
    std::vector<uint8_t> bytes;
    const FlutterDesktopMessageResponseHandle* response;
  };
  std::vector<Message> messages;
  // Answers given inside the handler's call.
  int answers = 1;
};

// The user data must be a HandlerLog that lives for as long as the handler is set, which is why
// tests remove the handler or destroy the engine before their log goes out of scope.
void LogMessage(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                void* user_data) {
  auto* log = static_cast<HandlerLog*>(user_data);
  // Logged before any answer is sent, so the test has the message even if answering it is the
  // breach under test.
  log->messages.push_back(
      {messenger, message->struct_size, message->channel,
       std::vector<uint8_t>(message->message, message->message + message->message_size),
       message->response_handle});
  // With 0 the message stays open for the test to answer, with 1 it is answered normally, and with
  // 2 the second pass reuses a spent handle to provoke a breach.
  for (int answer = 0; answer < log->answers; ++answer) {
    FlutterDesktopMessengerSendResponse(messenger, message->response_handle, kOkReply.data(),
                                        kOkReply.size());
  }
}

class MessageHandlerTest : public EngineContractTest {
 protected:
  // The engine belongs to the controller once that is created, so the fixture destroys the
  // controller alone.
  void SetUp() override {
    engine_ = NewEngine();
    controller_ = FlutterDesktopViewControllerCreate(10, 10, engine_);
    ASSERT_NE(controller_, nullptr);
    messenger_ = FlutterDesktopEngineGetMessenger(engine_);
  }
  void TearDown() override {
    // Null when a test has already destroyed the controller and cleared the field, or when its
    // creation failed in SetUp, after which GoogleTest still runs TearDown.
    if (controller_ != nullptr) FlutterDesktopViewControllerDestroy(controller_);
  }

  // Plays the application's side: the message enters through the engine, not the messenger, and
  // the result tells whether a handler was set on the channel to take it.
  bool Deliver(const std::string& method) {
    const std::vector<uint8_t> bytes = EncodedCall(method);
    return VelunorStandinDeliverMessage(engine_, kChannel, bytes.data(), bytes.size());
  }

  FlutterDesktopEngineRef engine_ = nullptr;
  FlutterDesktopViewControllerRef controller_ = nullptr;
  FlutterDesktopMessengerRef messenger_ = nullptr;
};

TEST_F(MessageHandlerTest, AMessageReachesTheChannelsHandlerAndItsAnswerIsTraced) {
  HandlerLog replaced;
  HandlerLog log;
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, LogMessage, &replaced);
  // A channel holds one handler, so this one displaces the first together with its user data; the
  // first log must stay empty.
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, LogMessage, &log);
  const std::vector<uint8_t> bytes = EncodedCall("play");
  ASSERT_TRUE(VelunorStandinDeliverMessage(engine_, kChannel, bytes.data(), bytes.size()));
  EXPECT_FALSE(VelunorStandinDeliverMessage(engine_, "velunor/other", bytes.data(), bytes.size()));

  EXPECT_TRUE(replaced.messages.empty());
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].messenger, messenger_);
  EXPECT_EQ(log.messages[0].struct_size, sizeof(FlutterDesktopMessage));
  EXPECT_EQ(log.messages[0].channel, kChannel);
  EXPECT_EQ(log.messages[0].bytes, bytes);
  EXPECT_NE(log.messages[0].response, nullptr);

  const std::vector<TraceRecord> records = trace_.Read();
  const std::vector<TraceRecord> delivered = RecordsNamed(records, standin::kDeliverMessageTrace);
  // The message to the channel without a handler is traced too, with "handled" false, which makes
  // two records for one message received.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].Text("method"), "play");
  EXPECT_EQ(delivered[0].Raw("args"), "[1,\"two\"]");
  EXPECT_TRUE(delivered[0].Flag("handled"));
  EXPECT_EQ(delivered[0].Handle("response_handle"), AsNumber(log.messages[0].response));
  EXPECT_FALSE(delivered[1].Flag("handled"));
  const std::vector<TraceRecord> answers =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopMessengerSendResponse));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].Flag("valid"));
  EXPECT_EQ(answers[0].Text("channel"), kChannel);
  // The message number ties an answer to its delivery, independently of the handle's address.
  EXPECT_EQ(answers[0].Integer("message"), delivered[0].Integer("message"));
  EXPECT_EQ(answers[0].Text("reply"), "success");
  EXPECT_EQ(answers[0].Raw("result"), "\"ok\"");

  // Removed, the handler hears nothing more; with none left, teardown is clean.
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, nullptr, nullptr);
  EXPECT_FALSE(Deliver("play"));
  EXPECT_EQ(log.messages.size(), 1u);
  // Clearing the field keeps TearDown from destroying the controller a second time.
  FlutterDesktopViewControllerDestroy(std::exchange(controller_, nullptr));
  EXPECT_EQ(Breaches(), std::vector<Breach>{});
}

TEST_F(MessageHandlerTest, AnAnswerMayFollowLaterOnTheUiThreadAndSayNotImplemented) {
  HandlerLog log;
  log.answers = 0;
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, LogMessage, &log);
  ASSERT_TRUE(Deliver("later"));
  ASSERT_EQ(log.messages.size(), 1u);
  // A null reply of size 0 is how a handler says the method is not implemented; the trace names it
  // so. The handle was logged in the handler's call and is used here after that call has returned.
  FlutterDesktopMessengerSendResponse(messenger_, log.messages[0].response, nullptr, 0);
  // An error reply whose code is "e" and whose message is "bad", as the checks on the trace below
  // read them back.
  const std::vector<uint8_t> error{0x01, 0x07, 0x01, 'e', 0x07, 0x03, 'b', 'a', 'd', 0x00};
  ASSERT_TRUE(Deliver("failing"));
  FlutterDesktopMessengerSendResponse(messenger_, log.messages[1].response, error.data(),
                                      error.size());
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, nullptr, nullptr);

  const std::vector<TraceRecord> records = trace_.Read();
  const std::vector<TraceRecord> delivered = RecordsNamed(records, standin::kDeliverMessageTrace);
  const std::vector<TraceRecord> answers =
      RecordsNamed(records, ENGINE_FN(FlutterDesktopMessengerSendResponse));
  ASSERT_EQ(delivered.size(), 2u);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].Text("reply"), "not_implemented");
  EXPECT_EQ(answers[1].Text("reply"), "error");
  EXPECT_EQ(answers[1].Text("code"), "e");
  EXPECT_EQ(answers[1].Text("error_message"), "bad");
  // The error's own text must not stand in for the message it answers.
  EXPECT_EQ(answers[1].Integer("message"), delivered[1].Integer("message"));
  EXPECT_EQ(Breaches(), std::vector<Breach>{});
}

TEST_F(MessageHandlerTest, AResponseHandleAnswersOnceAndOnlyItsOwnMessage) {
  HandlerLog log;
  log.answers = 2;
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, LogMessage, &log);
  // Delivery still succeeds: the handler took the message and its first answer was good, so only
  // the second is refused.
  ASSERT_TRUE(Deliver("twice"));
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, nullptr, nullptr);
  EXPECT_EQ(Breaches(), (std::vector<Breach>{{breach::kResponseAnsweredTwice,
                                              ENGINE_FN(FlutterDesktopMessengerSendResponse)}}));

  // A handle never issued, and one issued by another engine for its message.
  int not_a_handle = 0;
  FlutterDesktopMessengerSendResponse(
      messenger_, reinterpret_cast<const FlutterDesktopMessageResponseHandle*>(&not_a_handle),
      kOkReply.data(), kOkReply.size());
  // This engine is never handed to a controller, so the test itself has to destroy it.
  FlutterDesktopEngineRef other = NewEngine();
  HandlerLog other_log;
  other_log.answers = 0;
  FlutterDesktopMessengerSetCallback(FlutterDesktopEngineGetMessenger(other), kChannel, LogMessage,
                                     &other_log);
  const std::vector<uint8_t> bytes = EncodedCall("elsewhere");
  ASSERT_TRUE(VelunorStandinDeliverMessage(other, kChannel, bytes.data(), bytes.size()));
  // The handle is genuine and still open, but it belongs to the other engine. The refusal must not
  // use it up, since the right messenger answers it below without a breach.
  FlutterDesktopMessengerSendResponse(messenger_, other_log.messages.at(0).response,
                                      kOkReply.data(), kOkReply.size());
  EXPECT_EQ(Breaches(),
            (std::vector<Breach>{
                {breach::kResponseUnknown, ENGINE_FN(FlutterDesktopMessengerSendResponse)},
                {breach::kResponseUnknown, ENGINE_FN(FlutterDesktopMessengerSendResponse)}}));

  // Answered by its own engine's messenger, it is fine.
  FlutterDesktopMessengerSendResponse(FlutterDesktopEngineGetMessenger(other),
                                      other_log.messages[0].response, kOkReply.data(),
                                      kOkReply.size());
  FlutterDesktopMessengerSetCallback(FlutterDesktopEngineGetMessenger(other), kChannel, nullptr,
                                     nullptr);
  // The handler was removed and the message answered first; either one left over would be reported
  // by this destroy.
  EXPECT_TRUE(FlutterDesktopEngineDestroy(other));
  EXPECT_EQ(Breaches(), std::vector<Breach>{});
}

TEST_F(MessageHandlerTest, HandlersAndUnansweredMessagesLeftAtTeardownAreBreaches) {
  HandlerLog log;
  log.answers = 0;
  FlutterDesktopMessengerSetCallback(messenger_, kChannel, LogMessage, &log);
  ASSERT_TRUE(Deliver("unanswered"));
  // One destroy, two breaches: the handler is still set and its message is still unanswered.
  FlutterDesktopViewControllerDestroy(std::exchange(controller_, nullptr));

  // An engine never handed over is torn down by its own destroy.
  FlutterDesktopEngineRef alone = NewEngine();
  FlutterDesktopMessengerSetCallback(FlutterDesktopEngineGetMessenger(alone), kChannel,
                                     IgnoreMessage, nullptr);
  // The forgotten handler is recorded, but it does not stop the teardown, which still reports
  // success.
  EXPECT_TRUE(FlutterDesktopEngineDestroy(alone));

  // Taken as full records, not through Breaches(), because the channel is checked as well. For one
  // teardown the handler left set comes before the unanswered response, and the lone engine's
  // breach follows as the third.
  const std::vector<TraceRecord> violations = trace_.TakeViolations();
  ASSERT_EQ(violations.size(), 3u);
  EXPECT_EQ(violations[0].Text("breach"), breach::kHandlerLeftSet);
  EXPECT_EQ(violations[0].Text("call"), ENGINE_FN(FlutterDesktopViewControllerDestroy));
  EXPECT_EQ(violations[0].Text("channel"), kChannel);
  EXPECT_EQ(violations[1].Text("breach"), breach::kResponseNeverAnswered);
  EXPECT_EQ(violations[1].Text("call"), ENGINE_FN(FlutterDesktopViewControllerDestroy));
  EXPECT_EQ(violations[1].Text("channel"), kChannel);
  EXPECT_EQ(violations[2].Text("breach"), breach::kHandlerLeftSet);
  EXPECT_EQ(violations[2].Text("call"), ENGINE_FN(FlutterDesktopEngineDestroy));

  // The abandoned handle is gone with its engine; answering it is a call on
  // a destroyed messenger.
  FlutterDesktopMessengerSendResponse(messenger_, log.messages.at(0).response, kOkReply.data(),
                                      kOkReply.size());
  // The messenger is judged before the response handle, so this is a call after destroy and not an
  // unknown response.
  EXPECT_EQ(Breaches(), (std::vector<Breach>{{breach::kCallAfterDestroy,
                                              ENGINE_FN(FlutterDesktopMessengerSendResponse)}}));
}

}  // namespace
