// A top-most popup with one child window at a known place on the screen,
// standing where the engine's view would, so a drop target is installed on a
// real window.
#pragma once

#include <windows.h>

class TargetWindows {
 public:
  // The popup's top-left corner on the screen and the child's offset in it;
  // neither has a border, so the child's client area starts at origin + offset.
  TargetWindows(POINT origin, SIZE size, POINT child_offset, SIZE child_size, bool visible);
  // The popup covers `area` on the screen; the child fills it less `inset`
  // on every side.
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
