// Runs functions on the thread that made the object, from whatever message
// loop that thread is in when they arrive: a message-only window whose
// messages carry them. Tests use it to do something inside a nested loop (a
// drop waiting for its copy, a call into a source that lets messages in).
#pragma once

#include <windows.h>

#include <functional>

namespace velunor_test {

class PostedCalls {
 public:
  PostedCalls();
  // Calls not run by then are dropped.
  ~PostedCalls();
  PostedCalls(const PostedCalls&) = delete;
  PostedCalls& operator=(const PostedCalls&) = delete;

  // From any thread; false when it could not be queued.
  bool Post(std::function<void()> call) const;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept;
  HWND window_ = nullptr;
};

}  // namespace velunor_test
