// Who a player runs as, which decides which running player it may hand its
// items to: the same user, in the same logon session, at the same elevation.
// The names of the primary's endpoint hold all three, and the endpoint's
// objects are open to that user alone.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "win32/unique_handle.h"

struct InstanceIdentity {
  // The user's SID in its string form ("S-1-5-21-...").
  std::wstring user;
  DWORD session = 0;
  bool elevated = false;

  friend bool operator==(const InstanceIdentity&, const InstanceIdentity&) = default;

  // "VelunorPlayer-<user>-<session>", with "-elevated" for an elevated player.
  std::wstring EndpointStem() const;
  // The primary's named pipe, "\\.\pipe\<stem>".
  std::wstring PipeName() const;
  // The object the primary holds while it is one, in the session's own
  // namespace: "Local\<stem>".
  std::wstring ClaimName() const;
};

// The identity of this process; nothing when its token cannot be read.
std::optional<InstanceIdentity> CurrentInstanceIdentity() noexcept;

// The identity of a token (a process's, or a client's impersonation token)
// opened with TOKEN_QUERY; nothing when it cannot be read.
std::optional<InstanceIdentity> IdentityOfToken(HANDLE token) noexcept;

// The identity of another process, read from its token; nothing when the
// process or its token cannot be opened.
std::optional<InstanceIdentity> IdentityOfProcess(DWORD process_id) noexcept;

// A security descriptor whose protected DACL grants the identity's user full
// access and nobody else anything; null when it cannot be built.
UniqueLocalMemory UserOnlySecurityDescriptor(const InstanceIdentity& identity) noexcept;
