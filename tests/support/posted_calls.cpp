/*
 * Carries each function as a heap pointer in a message to a message-only window, so whichever loop
 * of the owning thread dispatches it runs the function. Post hands ownership to the queue, and
 * Procedure takes it back and deletes the function after the call.
 */
#include "tests/support/posted_calls.h"

#include <memory>

namespace velunor_test {

namespace {

constexpr wchar_t kClassName[] = L"VelunorTestPostedCalls";
constexpr UINT kRun = WM_APP + 7;

}  // namespace

PostedCalls::PostedCalls() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &Procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  ::RegisterClassW(&window_class);
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              window_class.hInstance, nullptr);
}

PostedCalls::~PostedCalls() {
  MSG message;
  // Comes before DestroyWindow, because messages discarded with the window would leave their
  // functions undeleted.
  while (::PeekMessageW(&message, window_, kRun, kRun, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
  ::DestroyWindow(window_);
}

bool PostedCalls::Post(std::function<void()> call) const {
  auto held = std::make_unique<std::function<void()>>(std::move(call));
  if (!::PostMessageW(window_, kRun, 0, reinterpret_cast<LPARAM>(held.get()))) return false;
  // Let go only once the message is queued; after a failed post `held` still deletes the function.
  held.release();
  return true;
}

LRESULT CALLBACK PostedCalls::Procedure(HWND window, UINT message, WPARAM wparam,
                                        LPARAM lparam) noexcept {
  if (message != kRun) return ::DefWindowProcW(window, message, wparam, lparam);
  const std::unique_ptr<std::function<void()>> call(
      reinterpret_cast<std::function<void()>*>(lparam));
  (*call)();
  return 0;
}

}  // namespace velunor_test
