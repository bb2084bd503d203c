/*
 * Keeps the one reference that the installation hands over until Withdraw or the destructor gives
 * it up; a null `target_` means nothing is left, so withdrawing twice returns 0.
 */
#include "tests/support/installed_drop_target.h"

#include <gtest/gtest.h>

#include "drop/url_drop_target.h"

InstalledDropTarget::InstalledDropTarget(HWND window, flutter::BinaryMessenger* messenger)
    : window_(window), target_(InstallUrlDropTarget(window, messenger)) {}

InstalledDropTarget::~InstalledDropTarget() {
  if (target_ != nullptr) {
    EXPECT_EQ(Withdraw(), 0u) << "something still holds the drop target";
  }
}

ULONG InstalledDropTarget::Withdraw() {
  if (target_ == nullptr) return 0;
  ::RevokeDragDrop(window_);
  IDropTarget* const target = target_;
  target_ = nullptr;
  return target->Release();
}
