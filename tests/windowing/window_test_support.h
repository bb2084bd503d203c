// Helpers for the window tests: the player's host with its window reachable and
// the stand-in bundle's project; observing the window class, the quit
// message, sent messages and the applied theme; a child window to attach;
// capturing the standard error stream.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/player_host.h"
#include "engine/engine_project.h"
#include "windowing/flutter_window.h"
#include "windowing/win32_window.h"

// The engine's window with its protected hooks reachable.
class TestFlutterWindow : public FlutterWindow {
 public:
  using FlutterWindow::FlutterWindow;
  using FlutterWindow::OnWindowDestroyed;
  using Win32Window::native_window;
};

// The player's host, as the program makes it, with its window's operations
// at hand. A test may hand it a window of its own.
class HostWindow : public PlayerHost {
 public:
  explicit HostWindow(const EngineProject& project)
      : HostWindow(std::make_unique<TestFlutterWindow>(project)) {}
  explicit HostWindow(std::unique_ptr<TestFlutterWindow> window) : PlayerHost(std::move(window)) {}

  TestFlutterWindow& test_window() noexcept { return static_cast<TestFlutterWindow&>(window()); }
  const TestFlutterWindow& test_window() const noexcept {
    return static_cast<const TestFlutterWindow&>(window());
  }
  bool OpenWindow(const std::wstring& title, const WindowOrigin& origin, const WindowExtent& size) {
    return window().OpenWindow(title, origin, size);
  }
  void SetPostQuitOnDestroy(bool value) noexcept { window().SetPostQuitOnDestroy(value); }
  void TearDownWindow() noexcept { window().TearDownWindow(); }
  void OnWindowDestroyed() noexcept { test_window().OnWindowDestroyed(); }
  RECT ClientBounds() noexcept { return window().ClientBounds(); }
  HWND native_window() const noexcept { return test_window().native_window(); }
};

// The project of the stand-in bundle the build lays out beside the tests.
EngineProject BundleProject();

bool operator==(const RECT& a, const RECT& b);
void PrintTo(const RECT& rect, std::ostream* out);

bool IsWindowClassRegistered();
WNDCLASSEXW WindowClassInfo();

// Removes a pending quit message; its exit code, or nothing when none was posted.
std::optional<WPARAM> TakeQuitMessage();

// Records every dark-mode attribute the window code applies, and lets a test
// set the user's theme value for real in the registry; the value there is
// restored afterwards.
class ThemeRecorder {
 public:
  struct Call {
    HWND window;
    DWORD attribute;
    DWORD size;
    BOOL value;
  };

  ThemeRecorder();
  ~ThemeRecorder();
  ThemeRecorder(const ThemeRecorder&) = delete;
  ThemeRecorder& operator=(const ThemeRecorder&) = delete;

  static std::vector<Call> Calls();

  void SetLightThemeValue(DWORD value);
  void SetLightThemeText(const std::wstring& text);
  void DeleteLightThemeValue();

 private:
  WindowAttributeSetter previous_setter_;
  std::optional<DWORD> saved_type_;
  std::vector<BYTE> saved_data_;
};

// Every message sent to a window on this thread, before any window procedure
// sees it.
class SentMessageHook {
 public:
  SentMessageHook();
  ~SentMessageHook();
  SentMessageHook(const SentMessageHook&) = delete;
  SentMessageHook& operator=(const SentMessageHook&) = delete;

  std::vector<UINT> MessagesFor(HWND window) const;

 private:
  HHOOK hook_;
};

// A visible child window, parked in a hidden window of its own until a test
// hands it to a Win32Window.
class ParkedChildWindow {
 public:
  ParkedChildWindow();
  ~ParkedChildWindow();
  ParkedChildWindow(const ParkedChildWindow&) = delete;
  ParkedChildWindow& operator=(const ParkedChildWindow&) = delete;

  HWND handle() const { return child_; }

 private:
  HWND parking_;
  HWND child_;
};

// The child's rectangle in its parent's client coordinates.
RECT ChildRectangle(HWND child);

// Sends what this process writes to its standard error stream (descriptor 2,
// the C and C++ streams included) to a file while the object lives.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far.
  std::string Text() const;

 private:
  std::wstring path_;
  int saved_descriptor_;
};

// How often `text` contains `part`.
int CountOccurrences(const std::string& text, const std::string& part);
