// What the primary serves to other processes of its user, on a thread of its
// own so that the user-interface thread never waits for them: the pipe that
// launches forward their items through, and the open verb's class for the
// shell. Items reach the user-interface thread through the inbox.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/instance_identity.h"
#include "app/opened_items_inbox.h"
#include "app/primary_claim.h"
#include "win32/unique_handle.h"

// How long a start waits for the open verb's registration.
inline constexpr DWORD kVerbRegistrationWaitMs = 2000;

class InstanceEndpoint {
 public:
  // Serves the pipe when `claim` holds the primary's place, and the open
  // verb's class in any case (a player that COM started serves it even when
  // another holds the place). Returns once the class is registered (or could
  // not be), at most kVerbRegistrationWaitMs later: a window shown after
  // that is one the shell's open verb reaches, instead of starting another
  // player for it.
  InstanceEndpoint(InstanceIdentity identity, std::optional<PrimaryClaim> claim,
                   std::shared_ptr<OpenedItemsInbox> inbox) noexcept;
  // Stops as BeginClose does and waits for it; then the class is revoked.
  ~InstanceEndpoint();
  InstanceEndpoint(const InstanceEndpoint&) = delete;
  InstanceEndpoint& operator=(const InstanceEndpoint&) = delete;

  // The player's close has begun; returns at once. No connection is taken,
  // no launch is told "ready" any more (one still waiting opens its own
  // window or finds the place free), and once the launches already told
  // "ready" have said "take" (their items are in the inbox) or gone, the
  // place is given up.
  void BeginClose() noexcept;

 private:
  struct Exchange {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void Serve() noexcept;
  void ServePipe() noexcept;
  // One launch's exchange, on a thread of its own.
  void Answer(UniqueFileHandle connection) noexcept;
  // Joins the exchanges that ended, or all of them.
  void JoinExchanges(bool all) noexcept;

  const InstanceIdentity identity_;
  std::optional<PrimaryClaim> claim_;
  const std::shared_ptr<OpenedItemsInbox> inbox_;
  // Set when the close begins: ends everything short of reading "take".
  UniqueKernelHandle closing_;
  // Counts the exchanges that may still start.
  UniqueKernelHandle free_slots_;
  // Set once the verb's class registration has been tried.
  UniqueKernelHandle verb_tried_;
  std::vector<Exchange> exchanges_;
  std::thread thread_;
};
