#include "app/instance_endpoint.h"

#include <exception>
#include <utility>

#include "app/forwarding_protocol.h"
#include "app/open_verb_class.h"
#include "app/open_verb_target.h"
#include "app/pipe_messages.h"
#include "win32/caller_impersonation.h"
#include "win32/class_object_registration.h"
#include "win32/com_initialization.h"
#include "win32/com_ptr.h"
#include "win32/utf16_text.h"

namespace {

// Launches served at once; more wait for a free instance.
constexpr LONG kMostExchanges = 32;
// A launch writes its request as soon as it connects.
constexpr ULONGLONG kRequestWaitMs = 2000;
// After the last reply the client is given this long to read it and close.
constexpr ULONGLONG kLingerMs = 1000;
// When no instance can be made, the next try comes after this pause.
constexpr DWORD kInstanceRetryMs = 100;

constexpr ULONGLONG kNever = ~ULONGLONG{0};

ULONGLONG After(ULONGLONG milliseconds) { return ::GetTickCount64() + milliseconds; }

// The pipe's DACL admits only the user; this also holds the session and the
// elevation, which the DACL cannot tell apart.
bool ClientIsThisInstance(HANDLE pipe, const InstanceIdentity& identity) {
  const ScopedPipeClientImpersonation impersonation(pipe);
  if (!impersonation) return false;
  HANDLE token = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  const UniqueKernelHandle owned(token);
  const std::optional<InstanceIdentity> client = IdentityOfToken(token);
  return client && *client == identity;
}

// Writes a one-byte reply and waits, briefly, for the client to read it and close.
void ReplyAndLinger(HANDLE pipe, std::uint8_t reply, HANDLE stop) {
  if (WritePipeMessage(pipe, &reply, 1, After(kLingerMs), stop) != PipeResult::kDone) return;
  std::vector<std::uint8_t> ignored;
  ReadPipeMessage(pipe, 1, ignored, After(kLingerMs), stop);
}

}  // namespace

InstanceEndpoint::InstanceEndpoint(InstanceIdentity identity, std::optional<PrimaryClaim> claim,
                                   std::shared_ptr<OpenedItemsInbox> inbox) noexcept
    : identity_(std::move(identity)),
      claim_(std::move(claim)),
      inbox_(std::move(inbox)),
      closing_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      free_slots_(::CreateSemaphoreW(nullptr, kMostExchanges, kMostExchanges, nullptr)),
      verb_tried_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!closing_ || !free_slots_ || !verb_tried_) return;
  try {
    thread_ = std::thread([this] { Serve(); });
  } catch (const std::exception&) {
    // No thread: nothing is served, and the place is given up with the claim.
    return;
  }
  ::WaitForSingleObject(verb_tried_.get(), kVerbRegistrationWaitMs);
}

InstanceEndpoint::~InstanceEndpoint() {
  BeginClose();
  if (thread_.joinable()) thread_.join();
  claim_.reset();
}

void InstanceEndpoint::BeginClose() noexcept {
  if (closing_) ::SetEvent(closing_.get());
}

void InstanceEndpoint::Serve() noexcept {
  // The verb's calls arrive on COM's own threads, never on the user
  // interface's: the class lives in this process's multithreaded apartment.
  const ScopedComInitialization com(COINIT_MULTITHREADED);
  ClassObjectRegistration verb;
  CLSID class_id{};
  if (SUCCEEDED(::CLSIDFromString(kOpenVerbClassId, &class_id))) {
    const ComPtr<IClassFactory> factory = MakeOpenVerbClassFactory(inbox_, identity_);
    if (factory) verb = ClassObjectRegistration::Register(class_id, factory.get());
  }
  ::SetEvent(verb_tried_.get());
  if (claim_) {
    ServePipe();
    // Only once every instance of the pipe is closed: a launch that finds
    // the place free must be able to create the first instance.
    claim_.reset();
  }
  ::WaitForSingleObject(closing_.get(), INFINITE);
  verb.Revoke();
}

void InstanceEndpoint::ServePipe() noexcept {
  UniqueFileHandle listening = claim_->TakeFirstInstance();
  const UniqueKernelHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE waits[2] = {closing_.get(), free_slots_.get()};
  while (connected) {
    JoinExchanges(false);
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    if (!listening) listening = CreateEndpointInstance(identity_, false);
    if (!listening) {
      ::ReleaseSemaphore(free_slots_.get(), 1, nullptr);
      if (::WaitForSingleObject(closing_.get(), kInstanceRetryMs) == WAIT_OBJECT_0) break;
      continue;
    }
    OVERLAPPED operation{};
    operation.hEvent = connected.get();
    ::ResetEvent(connected.get());
    bool client = false;
    PipeResult waited = PipeResult::kDone;
    if (!::ConnectNamedPipe(listening.get(), &operation)) {
      switch (::GetLastError()) {
        case ERROR_PIPE_CONNECTED:
          client = true;
          break;
        case ERROR_IO_PENDING: {
          DWORD unused = 0;
          waited = FinishOverlapped(listening.get(), operation, unused, kNever, closing_.get());
          client = waited == PipeResult::kDone;
          break;
        }
        case ERROR_NO_DATA:
          // A client came and went before it was seen; the instance listens again.
          ::DisconnectNamedPipe(listening.get());
          break;
        default:
          listening.reset();
          break;
      }
    }
    if (!client) {
      ::ReleaseSemaphore(free_slots_.get(), 1, nullptr);
      if (waited == PipeResult::kStopped) break;
      continue;
    }
    try {
      auto done = std::make_shared<std::atomic<bool>>(false);
      std::thread thread([this, done, connection = std::move(listening)]() mutable {
        Answer(std::move(connection));
        ::ReleaseSemaphore(free_slots_.get(), 1, nullptr);
        done->store(true);
      });
      exchanges_.push_back(Exchange{std::move(thread), std::move(done)});
    } catch (const std::exception&) {
      // No thread for it: the client finds the pipe closed and asks again.
      ::ReleaseSemaphore(free_slots_.get(), 1, nullptr);
    }
  }
  JoinExchanges(true);
}

void InstanceEndpoint::Answer(UniqueFileHandle connection) noexcept {
  try {
    const HANDLE pipe = connection.get();
    std::vector<std::uint8_t> request;
    const PipeResult read =
        ReadPipeMessage(pipe, kMaxOpenRequestBytes, request, After(kRequestWaitMs), closing_.get());
    if (read == PipeResult::kTooLarge) {
      ReplyAndLinger(pipe, kRefusedReply, closing_.get());
      return;
    }
    if (read != PipeResult::kDone || !ClientIsThisInstance(pipe, identity_)) return;
    DecodedOpenRequest decoded = DecodeOpenRequest(request.data(), request.size());
    request = {};
    if (decoded.fault != OpenRequestFault::kNone) {
      ReplyAndLinger(pipe, kRefusedReply, closing_.get());
      return;
    }
    // "Ready" only from a user-interface thread that answers: a launch whose
    // player hangs or closes hears nothing and opens its own window.
    if (!inbox_->AwaitReady(static_cast<DWORD>(kForwardingPatienceMs), closing_.get()) ||
        ::WaitForSingleObject(closing_.get(), 0) == WAIT_OBJECT_0) {
      return;
    }
    const std::uint8_t ready = kReadyReply;
    if (WritePipeMessage(pipe, &ready, 1, After(kForwardingPatienceMs), closing_.get()) !=
        PipeResult::kDone) {
      return;
    }
    std::vector<std::uint8_t> take;
    // Not cut short by the close: a launch told "ready" may say "take" and
    // end at once, and then its items are the player's to open.
    if (ReadPipeMessage(pipe, 1, take, After(kTakeWaitMs)) != PipeResult::kDone ||
        take.size() != 1 || take[0] != kTakeReply) {
      // The launch gave up, or said something else: it opens its own window.
      return;
    }
    std::vector<std::wstring> items;
    items.reserve(decoded.items.size());
    for (const std::u16string& item : decoded.items) items.push_back(ToWide(item));
    inbox_->Deliver(std::move(items));
  } catch (const std::exception&) {
    // Out of memory: the exchange ends; the launch opens its own window.
  }
}

void InstanceEndpoint::JoinExchanges(bool all) noexcept {
  for (auto exchange = exchanges_.begin(); exchange != exchanges_.end();) {
    if (all || exchange->done->load()) {
      exchange->thread.join();
      exchange = exchanges_.erase(exchange);
    } else {
      ++exchange;
    }
  }
}
