// Helpers for the window tests: observing the window class, the quit message,
// sent messages and the applied theme; a child window to attach; capturing
// the standard error stream.
#pragma once

#include <windows.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "windowing/win32_window.h"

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
