// The application's native top-level window: class registration, DPI-scaled
// creation, the title bar's theme, one hosted child view and message routing
// to overridable operations.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "win32/unique_handle.h"

// Logical (96 dpi) pixels.
struct WindowOrigin {
  int32_t x, y;
};

// Logical (96 dpi) pixels.
struct WindowExtent {
  int32_t width, height;
};

LRESULT CALLBACK RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept;

// Sets the title bar's dark mode from the user's app theme; leaves the window
// as it was when the setting cannot be read as a DWORD.
void ApplySystemTheme(HWND window) noexcept;

// The call that sets a window's DWM attribute; the theme goes through it.
// Replaceable so that tests can see the value applied, which Windows offers
// no way to read back on every system. Returns the previous function.
using WindowAttributeSetter = HRESULT(WINAPI*)(HWND window, DWORD attribute, LPCVOID value,
                                               DWORD size);
WindowAttributeSetter ReplaceWindowAttributeSetter(WindowAttributeSetter setter) noexcept;

class Win32Window {
 public:
  Win32Window() noexcept;
  // Destroys a window that is still open. By then only the base's hooks are
  // left, so a derived class whose OnWindowDestroyed releases anything calls
  // TearDownWindow in its own destructor.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, at the origin and size scaled to the DPI of the
  // monitor nearest the unscaled origin. Any window this object had is torn
  // down first. False when the window cannot be created or OnWindowCreated
  // fails; in the latter case the window stays, hidden.
  bool OpenWindow(const std::wstring& title, const WindowOrigin& origin, const WindowExtent& size);

  // When set, the destruction of the window posts the quit message (code 0).
  void SetPostQuitOnDestroy(bool value) noexcept;

  // Runs when the window's teardown begins, before OnWindowDestroyed: from
  // there on the window is closing. Must not throw.
  void SetTeardownStartCallback(std::function<void()> callback) noexcept {
    teardown_start_ = std::move(callback);
  }

  // Shows the window; true when it was visible already.
  bool RevealWindow() noexcept;

  // Brings a shown window to the front, restored if minimised; a window not
  // shown yet stays hidden until it shows itself.
  void BringToFront() noexcept;

  RECT ClientBounds() const noexcept;

  // Makes `child` (not owned) a child of the window, filling its client area
  // and holding the keyboard focus.
  void AttachChildView(HWND child) noexcept;

  // Destroys the window if one is open; its teardown runs from there.
  void TearDownWindow() noexcept;

 protected:
  // Every message of the window after WM_NCCREATE. Overrides pass on what
  // they do not consume and return the result of this version.
  virtual LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept;

  // Runs once the window exists, its handle is set and its theme applied.
  virtual bool OnWindowCreated();

  // Runs exactly once per window that was created, whichever way it ends:
  // closed, destroyed by its owner or by this object, or refused during
  // creation. native_window() is already null.
  virtual void OnWindowDestroyed() noexcept;

  HWND native_window() const noexcept { return native_window_.get(); }
  HWND child_view() const noexcept { return child_view_; }

 private:
  friend LRESULT CALLBACK RouteWindowMessage(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) noexcept;

  // The one teardown of a window: lets go of the handle (the system is
  // destroying it), runs OnWindowDestroyed and posts the quit message when
  // asked. Does nothing when no window is open or it has run for this window
  // already.
  void EndWindow() noexcept;

  bool post_quit_on_destroy_ = false;
  std::function<void()> teardown_start_;
  UniqueWindow native_window_;
  HWND child_view_ = nullptr;
};
