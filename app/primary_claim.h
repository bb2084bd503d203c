// Being the primary: the one player of a user, session and elevation that
// serves the endpoint others forward to. A named object in the session's
// namespace marks the primary while it runs (the system removes it with the
// last handle, also when the player crashes); the endpoint is a named pipe
// whose instances only the same user can open and no other machine can reach.
#pragma once

#include <windows.h>

#include <optional>

#include "app/instance_identity.h"
#include "win32/unique_handle.h"

// One listening instance of the endpoint's pipe, for overlapped message
// I/O; `first` makes creation fail when any instance of the name exists.
UniqueFileHandle CreateEndpointInstance(const InstanceIdentity& identity, bool first) noexcept;

class PrimaryClaim {
 public:
  enum class Outcome {
    kClaimed,
    // Another player holds it: a primary runs, starts or ends.
    kHeldElsewhere,
    // The name cannot be had (it is not ours, or the system refuses): this
    // player cannot be the primary.
    kUnavailable,
  };

  // Claims the primary's place when it is free, with the first instance of
  // its endpoint already listening, so that launches can connect at once.
  static Outcome TryClaim(const InstanceIdentity& identity,
                          std::optional<PrimaryClaim>& claim) noexcept;

  PrimaryClaim(PrimaryClaim&&) noexcept = default;
  PrimaryClaim& operator=(PrimaryClaim&&) noexcept = default;
  // The endpoint's instances are closed first, then the place is given up.
  ~PrimaryClaim();

  // The first listening instance, handed over once to whoever serves it.
  UniqueFileHandle TakeFirstInstance() noexcept { return std::move(first_instance_); }

 private:
  PrimaryClaim(UniqueKernelHandle marker, UniqueFileHandle first_instance) noexcept
      : marker_(std::move(marker)), first_instance_(std::move(first_instance)) {}

  UniqueKernelHandle marker_;
  UniqueFileHandle first_instance_;
};
