#include "app/primary_claim.h"

namespace {

// Requests are small; a larger one waits in the client until it is read.
constexpr DWORD kInboundBufferBytes = 64 * 1024;
constexpr DWORD kOutboundBufferBytes = 64;

}  // namespace

UniqueFileHandle CreateEndpointInstance(const InstanceIdentity& identity, bool first) noexcept {
  const UniqueLocalMemory descriptor = UserOnlySecurityDescriptor(identity);
  if (!descriptor) return UniqueFileHandle();
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  const DWORD open_mode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipe_mode =
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  return UniqueFileHandle(::CreateNamedPipeW(identity.PipeName().c_str(), open_mode, pipe_mode,
                                             PIPE_UNLIMITED_INSTANCES, kOutboundBufferBytes,
                                             kInboundBufferBytes, 0, &attributes));
}

PrimaryClaim::Outcome PrimaryClaim::TryClaim(const InstanceIdentity& identity,
                                             std::optional<PrimaryClaim>& claim) noexcept {
  const UniqueLocalMemory descriptor = UserOnlySecurityDescriptor(identity);
  if (!descriptor) return Outcome::kUnavailable;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
  UniqueKernelHandle marker(::CreateMutexW(&attributes, FALSE, identity.ClaimName().c_str()));
  const DWORD error = ::GetLastError();
  if (!marker) {
    // A name we may not open is not held by a player of ours.
    return Outcome::kUnavailable;
  }
  if (error == ERROR_ALREADY_EXISTS) return Outcome::kHeldElsewhere;
  // The pipe's name is global: an instance that exists without the marker
  // is someone else's, and launches must not be handed to it by ours.
  UniqueFileHandle first = CreateEndpointInstance(identity, true);
  if (!first) return Outcome::kUnavailable;
  claim.emplace(PrimaryClaim(std::move(marker), std::move(first)));
  return Outcome::kClaimed;
}

PrimaryClaim::~PrimaryClaim() { first_instance_.reset(); }
