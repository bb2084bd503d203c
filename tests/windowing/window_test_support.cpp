/*
 * Gives the window tests their view of what Windows and the window code do: recorded theme calls
 * and sent messages, the registered class, pending quit messages and the text on standard error.
 * The callbacks are plain functions with no context argument, so they write to static lists, which
 * ThemeRecorder and SentMessageHook clear when they begin and end. Only one object of each kind
 * should therefore live at a time. What the objects replace, such as the attribute setter, the
 * registry value and descriptor 2, is put back by their destructors.
 */
#include "tests/windowing/window_test_support.h"

#include <fcntl.h>
#include <io.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>

#include "tests/support/test_paths.h"
#include "windowing/window_class.h"

namespace {

constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

std::vector<ThemeRecorder::Call>& RecordedThemeCalls() {
  static std::vector<ThemeRecorder::Call> calls;
  return calls;
}

HRESULT WINAPI RecordThemeCall(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
  // The value is read as a BOOL only when the size fits; -1 marks a call with another size.
  RecordedThemeCalls().push_back(
      {window, attribute, size, size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1});
  return S_OK;
}

struct SentMessage {
  HWND window;
  UINT message;
};

std::vector<SentMessage>& RecordedSentMessages() {
  static std::vector<SentMessage> messages;
  return messages;
}

// Runs before the window procedure gets the message, and must pass the call on so that other hooks
// still see it.
LRESULT CALLBACK RecordSentMessage(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
    RecordedSentMessages().push_back({sent->hwnd, sent->message});
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

constexpr wchar_t kChildClassName[] = L"VelunorTestChild";

void RegisterChildClass() {
  // A static initializer runs once in the process, so several child windows can share the one
  // class.
  static const bool registered = [] {
    WNDCLASSW child_class{};
    child_class.lpfnWndProc = &DefWindowProcW;
    child_class.hInstance = GetModuleHandleW(nullptr);
    child_class.lpszClassName = kChildClassName;
    return RegisterClassW(&child_class) != 0;
  }();
  (void)registered;
}

}  // namespace

EngineProject BundleProject() { return EngineProject(velunor_test::StandinBundleDirectory()); }

// In the global namespace like RECT itself, because GoogleTest finds this and PrintTo by argument
// lookup.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void PrintTo(const RECT& rect, std::ostream* out) {
  *out << "{" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom << "}";
}

bool IsWindowClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

// Meant for a class known to be registered, since the caller is not told when the lookup fails.
WNDCLASSEXW WindowClassInfo() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info);
  return info;
}

std::optional<WPARAM> TakeQuitMessage() {
  MSG message;
  // The message is removed, so a second call finds nothing. After PostQuitMessage(3) the result
  // would be 3.
  if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    return message.wParam;
  }
  return std::nullopt;
}

ThemeRecorder::ThemeRecorder() : previous_setter_(ReplaceWindowAttributeSetter(&RecordThemeCall)) {
  RecordedThemeCalls().clear();
  DWORD type = 0;
  DWORD size = 0;
  // The first call asks only for the size and the second fetches the data. RRF_NOEXPAND keeps the
  // stored bytes as they are, so they can be written back unchanged.
  if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_ANY | RRF_NOEXPAND,
                   &type, nullptr, &size) == ERROR_SUCCESS) {
    saved_data_.resize(size);
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue,
                     RRF_RT_ANY | RRF_NOEXPAND, &type, saved_data_.data(),
                     &size) == ERROR_SUCCESS) {
      // Cut to the number of bytes the second call reports, which may be fewer than the first
      // announced.
      saved_data_.resize(size);
      saved_type_ = type;
    }
  }
}

ThemeRecorder::~ThemeRecorder() {
  ReplaceWindowAttributeSetter(previous_setter_);
  RecordedThemeCalls().clear();
  // An empty type means there was no value before, so restoring means deleting what a test wrote.
  if (saved_type_) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, *saved_type_,
                    saved_data_.data(), static_cast<DWORD>(saved_data_.size()));
  } else {
    DeleteLightThemeValue();
  }
}

std::vector<ThemeRecorder::Call> ThemeRecorder::Calls() { return RecordedThemeCalls(); }

void ThemeRecorder::SetLightThemeValue(DWORD value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, REG_DWORD, &value,
                  sizeof(value));
}

void ThemeRecorder::SetLightThemeText(const std::wstring& text) {
  // The size counts the terminator: "0" takes (1 + 1) * 2 = 4 bytes, as many as a DWORD, so only
  // the type tells the two apart.
  RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void ThemeRecorder::DeleteLightThemeValue() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue);
}

// Hooks the calling thread only, so it must be made on the thread that owns the windows.
SentMessageHook::SentMessageHook()
    : hook_(SetWindowsHookExW(WH_CALLWNDPROC, &RecordSentMessage, nullptr, GetCurrentThreadId())) {
  RecordedSentMessages().clear();
}

SentMessageHook::~SentMessageHook() {
  UnhookWindowsHookEx(hook_);
  RecordedSentMessages().clear();
}

std::vector<UINT> SentMessageHook::MessagesFor(HWND window) const {
  std::vector<UINT> messages;
  for (const SentMessage& sent : RecordedSentMessages()) {
    if (sent.window == window) messages.push_back(sent.message);
  }
  return messages;
}

ParkedChildWindow::ParkedChildWindow() {
  RegisterChildClass();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // Created without WS_VISIBLE, so the child stays off the screen although it has that style.
  parking_ = CreateWindowExW(0, kChildClassName, L"parking", WS_OVERLAPPED, 0, 0, 200, 200, nullptr,
                             nullptr, instance, nullptr);
  child_ = CreateWindowExW(0, kChildClassName, L"child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                           parking_, nullptr, instance, nullptr);
}

ParkedChildWindow::~ParkedChildWindow() {
  // The child may already be gone with the window that adopted it. It goes before the parking
  // window, which would otherwise take a child still parked there with it.
  if (IsWindow(child_)) DestroyWindow(child_);
  DestroyWindow(parking_);
}

RECT ChildRectangle(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  // Treats the rectangle as two points. With the parent's client area at (100, 100), a corner at
  // (110, 130) becomes (10, 30).
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

StderrCapture::StderrCapture() {
  wchar_t directory[MAX_PATH] = {};
  wchar_t file[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, directory);
  // With 0 as the number, the call also creates the file, so _wopen can open it without a create
  // flag.
  GetTempFileNameW(directory, L"err", 0, file);
  path_ = file;
  // Flushed first, so text written before the capture still goes to the old stream.
  std::cerr.flush();
  std::fflush(stderr);
  saved_descriptor_ = _dup(2);
  int capture = _wopen(path_.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
  _dup2(capture, 2);
  // Descriptor 2 now holds its own reference to the file, so this one is no longer needed.
  _close(capture);
}

StderrCapture::~StderrCapture() {
  std::cerr.flush();
  std::fflush(stderr);
  // This also closes the capture file, which must happen before DeleteFileW can remove it.
  _dup2(saved_descriptor_, 2);
  _close(saved_descriptor_);
  DeleteFileW(path_.c_str());
}

std::string StderrCapture::Text() const {
  std::cerr.flush();
  std::fflush(stderr);
  std::ifstream in(std::filesystem::path(path_), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountOccurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // Moves on by one character, so overlapping matches count: "aaa" contains "aa" twice. An empty
  // part is found at every position, the end included.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}
