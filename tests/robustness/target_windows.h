// A top-most popup with one child window standing where the engine's view
// would, so the drop target is installed on a real window.
#pragma once

#include <windows.h>

class TargetWindows {
 public:
  // The popup covers `area` on the screen; the child fills it less `inset`
  // on every side. Neither has a border.
  TargetWindows(RECT area, int inset, bool visible);
  ~TargetWindows();
  TargetWindows(const TargetWindows&) = delete;
  TargetWindows& operator=(const TargetWindows&) = delete;

  HWND top_level() const { return top_level_; }
  HWND child() const { return child_; }
  // The middle of the child on the screen.
  POINT ChildCenter() const;

  // Destroys both now; the handles stay readable but no longer name windows.
  void Destroy();

 private:
  HWND top_level_ = nullptr;
  HWND child_ = nullptr;
};
