/*
 * Creates a popup window with one child at fixed screen coordinates and destroys both together.
 * The window class is registered on the first construction and reused by later ones. The child is
 * created inside the popup, so the popup must come first, and destroying the popup takes the child
 * with it.
 */
#include "tests/drop/test_windows.h"

namespace {

// A window class of its own: system classes such as STATIC are transparent
// to hit-testing, so a drag would pass through them.
const wchar_t* TestWindowClass() {
  // The initialiser of a local static runs once, so the class is registered a single time however
  // many windows are made.
  static const wchar_t* const name = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"VelunorDropTestWindow";
    ::RegisterClassW(&window_class);
    return window_class.lpszClassName;
  }();
  return name;
}

}  // namespace

TestWindows::TestWindows(POINT origin, SIZE size, POINT child_offset, SIZE child_size,
                         bool visible) {
  // Visibility is set on the popup alone: the child always has WS_VISIBLE, but it shows on screen
  // only while its parent does.
  const DWORD shown = visible ? WS_VISIBLE : 0;
  // Topmost, so that ordinary windows do not cover the points a drag goes through.
  top_level_ = ::CreateWindowExW(WS_EX_TOPMOST, TestWindowClass(), L"drop test", WS_POPUP | shown,
                                 origin.x, origin.y, size.cx, size.cy, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  child_ = ::CreateWindowExW(0, TestWindowClass(), L"drop test view", WS_CHILD | WS_VISIBLE,
                             child_offset.x, child_offset.y, child_size.cx, child_size.cy,
                             top_level_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

TestWindows::~TestWindows() { Destroy(); }

void TestWindows::Destroy() {
  // The IsWindow check lets the destructor run after an explicit Destroy without destroying the
  // window twice.
  if (top_level_ != nullptr && ::IsWindow(top_level_)) ::DestroyWindow(top_level_);
}
