// A launch handing its items to the running primary, or finding that there
// is none and taking its place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/instance_identity.h"
#include "app/primary_claim.h"

struct ForwardingResult {
  enum class Outcome {
    // The primary took the items: the launch is done.
    kTaken,
    // No primary runs: the launch is the primary now (`claim` holds it).
    kBecamePrimary,
    // A primary runs but did not take the items in time, refused them, or
    // is not one of ours: the launch opens its own window.
    kNotTaken,
  };
  Outcome outcome = Outcome::kNotTaken;
  std::optional<PrimaryClaim> claim;
};

// Whether a sender that finds no primary takes the place itself.
enum class WhenNoPrimary {
  // A launch: it becomes the primary when the place is free.
  kTakePlace,
  // A player handing items over as it closes: it never becomes the primary
  // again; with no endpoint to reach it is told kNotTaken at once.
  kGiveUp,
};

// Sends request (an encoded open request) to the primary of `identity` and
// waits until `deadline` (a GetTickCount64() time) for it to be taken. The
// primary is granted the foreground first. A primary that is gone, or ends
// while it is being asked, is replaced by this launch when the place is free
// (and `when_none` says so).
ForwardingResult ForwardToPrimary(const InstanceIdentity& identity,
                                  const std::vector<std::uint8_t>& request, ULONGLONG deadline,
                                  WhenNoPrimary when_none = WhenNoPrimary::kTakePlace) noexcept;
