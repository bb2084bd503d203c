// The drop target installed on a real window as the host window installs it,
// and withdrawn as the host window withdraws it: the registration revoked,
// then the host's one reference released, which must be the last.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "engine/binary_messenger.h"

class InstalledDropTarget {
 public:
  // get() is null when the installation failed.
  InstalledDropTarget(HWND window, flutter::BinaryMessenger* messenger);
  // Withdraws the target if it is still installed and expects the host's
  // reference to have been the last.
  ~InstalledDropTarget();
  InstalledDropTarget(const InstalledDropTarget&) = delete;
  InstalledDropTarget& operator=(const InstalledDropTarget&) = delete;

  IDropTarget* get() const noexcept { return target_; }
  IDropTarget* operator->() const noexcept { return target_; }

  // Revokes the registration and releases the host's reference now;
  // returns what that Release returned.
  ULONG Withdraw();

 private:
  HWND window_;
  IDropTarget* target_;
};
