// A plain top-level popup window with one child window at a known place on
// the screen, for drop tests: the child stands where the engine's view would.
#pragma once

#include <windows.h>

class TestWindows {
 public:
  // The popup's top-left corner on the screen and the child's offset in it;
  // neither has a border, so the child's client area starts at origin + offset.
  TestWindows(POINT origin, SIZE size, POINT child_offset, SIZE child_size, bool visible);
  ~TestWindows();
  TestWindows(const TestWindows&) = delete;
  TestWindows& operator=(const TestWindows&) = delete;

  HWND top_level() const { return top_level_; }
  HWND child() const { return child_; }

  // Destroys both windows now; their handles stay readable but invalid.
  void Destroy();

 private:
  HWND top_level_ = nullptr;
  HWND child_ = nullptr;
};
