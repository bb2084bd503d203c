/*
 * Creates a popup and its child from a window class registered on first use, and gives the child's
 * centre in screen coordinates for aiming a drag.
 */
#include "tests/support/target_windows.h"

namespace {

// A class of its own: system classes such as STATIC are transparent to
// hit-testing, so a real drag would pass through them.
const wchar_t* WindowClass() {
  // A static local runs this once per process; registering the same name again would fail.
  static const wchar_t* const name = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"VelunorTestTargetWindow";
    ::RegisterClassW(&window_class);
    return window_class.lpszClassName;
  }();
  return name;
}

}  // namespace

TargetWindows::TargetWindows(POINT origin, SIZE size, POINT child_offset, SIZE child_size,
                             bool visible) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  top_level_ = ::CreateWindowExW(WS_EX_TOPMOST, WindowClass(), L"test target",
                                 WS_POPUP | (visible ? WS_VISIBLE : 0), origin.x, origin.y, size.cx,
                                 size.cy, nullptr, nullptr, instance, nullptr);
  // The child is marked visible in either case, but does not show while its parent is hidden.
  child_ = ::CreateWindowExW(0, WindowClass(), L"test target view", WS_CHILD | WS_VISIBLE,
                             child_offset.x, child_offset.y, child_size.cx, child_size.cy,
                             top_level_, nullptr, instance, nullptr);
}

// An area of (100, 100, 300, 250) with inset 10 gives a 200 by 150 popup and a 180 by 130 child at
// offset (10, 10).
TargetWindows::TargetWindows(RECT area, int inset, bool visible)
    : TargetWindows(POINT{area.left, area.top},
                    SIZE{area.right - area.left, area.bottom - area.top}, POINT{inset, inset},
                    SIZE{area.right - area.left - 2 * inset, area.bottom - area.top - 2 * inset},
                    visible) {}

TargetWindows::~TargetWindows() { Destroy(); }

POINT TargetWindows::ChildCenter() const {
  RECT rect{};
  ::GetWindowRect(child_, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void TargetWindows::Destroy() {
  // Destroying the popup destroys its child too. The IsWindow check lets the destructor follow an
  // explicit Destroy.
  if (top_level_ != nullptr && ::IsWindow(top_level_)) ::DestroyWindow(top_level_);
}
