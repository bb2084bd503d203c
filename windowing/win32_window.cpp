#include "windowing/win32_window.h"

#include <dwmapi.h>

#include <cwchar>

#include "engine/flutter_desktop_api.h"
#include "win32/unique_handle.h"
#include "windowing/window_class.h"

namespace {
// Not in every SDK's headers.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Every Win32Window is made, opened and destroyed on the one UI thread, so
// the process-wide state below needs no lock.
int32_t live_window_count = 0;

struct ClassRegistrationState {
  bool registered = false;
};

// Created on first use and never freed.
ClassRegistrationState& GetClassRegistrationState() {
  static ClassRegistrationState* state = new ClassRegistrationState();
  return *state;
}

void UnregisterWindowClass() noexcept {
  ClassRegistrationState& state = GetClassRegistrationState();
  UnregisterClassW(kWindowClassName, nullptr);
  state.registered = false;
}

WindowAttributeSetter window_attribute_setter = &DwmSetWindowAttribute;

// Older systems lack the call, so it is looked up rather than imported.
void EnableNonClientScaling(HWND window) noexcept {
  const UniqueModule user32(LoadLibraryA("User32.dll"));
  if (!user32) {
    return;
  }
  using EnableNonClientDpiScalingFunction = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
      reinterpret_cast<void*>(GetProcAddress(user32.get(), "EnableNonClientDpiScaling")));
  if (enable != nullptr) {
    enable(window);
  }
}

// Truncates toward zero: 12.5 becomes 12 and -12.5 becomes -12.
int32_t Scale(int32_t value, double scale_factor) {
  return static_cast<int32_t>(static_cast<double>(value) * scale_factor);
}

bool IsThemeChangeNotice(LPARAM lparam) {
  const auto* setting = reinterpret_cast<const wchar_t*>(lparam);
  return setting != nullptr && std::wcscmp(setting, L"ImmersiveColorSet") == 0;
}

}  // namespace

WindowAttributeSetter ReplaceWindowAttributeSetter(WindowAttributeSetter setter) noexcept {
  WindowAttributeSetter previous = window_attribute_setter;
  window_attribute_setter = setter;
  return previous;
}

void ApplySystemTheme(HWND window) noexcept {
  DWORD light_theme = 0;
  DWORD size = sizeof(light_theme);
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr,
                   &light_theme, &size) != ERROR_SUCCESS) {
    return;
  }
  BOOL dark = light_theme == 0 ? TRUE : FALSE;
  window_attribute_setter(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

LRESULT CALLBACK RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<Win32Window*>(creation->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    EnableNonClientScaling(window);
    owner->native_window_.reset(window);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* owner = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (owner == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  const LRESULT result = owner->HandleWindowMessage(window, message, wparam, lparam);
  if (message == WM_DESTROY) {
    // The base handling ran the teardown unless a derived class (or the
    // engine) kept the message from it; either way it runs now, before the
    // child windows are destroyed.
    owner->EndWindow();
  } else if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  return result;
}

Win32Window::Win32Window() noexcept { ++live_window_count; }

Win32Window::~Win32Window() {
  --live_window_count;
  TearDownWindow();
  if (native_window_) {
    // Not destroyed (another thread's call, say): it must not route to this
    // object any more.
    SetWindowLongPtrW(native_window_.get(), GWLP_USERDATA, 0);
    (void)native_window_.release();
  }
  // After the window is gone: a class cannot be unregistered while a window
  // of it exists.
  if (live_window_count == 0) {
    UnregisterWindowClass();
  }
}

bool Win32Window::OpenWindow(const std::wstring& title, const WindowOrigin& origin,
                             const WindowExtent& size) {
  TearDownWindow();

  HINSTANCE instance = GetModuleHandleW(nullptr);
  ClassRegistrationState& state = GetClassRegistrationState();
  if (!state.registered) {
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &RouteWindowMessage;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kApplicationIconId));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = nullptr;
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = kWindowClassName;
    RegisterClassW(&window_class);
    state.registered = true;
  }

  HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  UINT dpi = FlutterDesktopGetDpiForMonitor(reinterpret_cast<intptr_t>(monitor));
  double scale_factor = dpi / 96.0;

  HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                Scale(origin.x, scale_factor), Scale(origin.y, scale_factor),
                                Scale(size.width, scale_factor), Scale(size.height, scale_factor),
                                nullptr, nullptr, instance, this);
  if (window == nullptr) {
    // A window refused during creation is gone, though not every system
    // delivers its WM_DESTROY: its teardown runs here if it has not run.
    EndWindow();
    return false;
  }
  ApplySystemTheme(window);
  return OnWindowCreated();
}

void Win32Window::SetPostQuitOnDestroy(bool value) noexcept { post_quit_on_destroy_ = value; }

bool Win32Window::RevealWindow() noexcept {
  return ShowWindow(native_window_.get(), SW_SHOWNORMAL) != 0;
}

void Win32Window::BringToFront() noexcept {
  HWND window = native_window_.get();
  if (window == nullptr || !IsWindowVisible(window)) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

RECT Win32Window::ClientBounds() const noexcept {
  RECT bounds{};
  GetClientRect(native_window_.get(), &bounds);
  return bounds;
}

void Win32Window::AttachChildView(HWND child) noexcept {
  child_view_ = child;
  SetParent(child, native_window_.get());
  RECT bounds{};
  GetClientRect(native_window_.get(), &bounds);
  MoveWindow(child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
             TRUE);
  SetFocus(child_view_);
}

void Win32Window::TearDownWindow() noexcept {
  // Re-enters the window procedure with WM_DESTROY and WM_NCDESTROY, which
  // run the teardown. The handle is read, not released: the teardown lets go.
  if (native_window_) {
    DestroyWindow(native_window_.get());
  }
}

void Win32Window::EndWindow() noexcept {
  // The handle is held exactly while the window is open.
  if (!native_window_) {
    return;
  }
  (void)native_window_.release();
  if (teardown_start_ != nullptr) teardown_start_();
  OnWindowDestroyed();
  if (post_quit_on_destroy_) {
    PostQuitMessage(0);
  }
}

LRESULT Win32Window::HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam) noexcept {
  switch (message) {
    case WM_DESTROY:
      EndWindow();
      return 0;

    case WM_SIZE:
      if (child_view_ != nullptr) {
        RECT bounds{};
        GetClientRect(window, &bounds);
        MoveWindow(child_view_, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, TRUE);
      }
      return 0;

    case WM_ACTIVATE:
      // Deactivation too: the child keeps the focus for when the window returns.
      if (child_view_ != nullptr) {
        SetFocus(child_view_);
      }
      return 0;

    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;

    case WM_SETTINGCHANGE:
      // Switching between light and dark apps arrives here, not always as a
      // colorization change.
      if (IsThemeChangeNotice(lparam)) {
        ApplySystemTheme(window);
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() noexcept {}
