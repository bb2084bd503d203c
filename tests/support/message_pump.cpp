/*
 * Alternates between the condition, one queued message and a short wait, so a condition that no
 * message announces is still noticed.
 */
#include "tests/support/message_pump.h"

#include <windows.h>

namespace velunor_test {

bool PumpMessagesUntil(const std::function<bool()>& done, unsigned timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return done();
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
      continue;
    }
    const DWORD wait = static_cast<DWORD>(deadline - now < 10 ? deadline - now : 10);
    // MWMO_INPUTAVAILABLE also wakes for messages that an earlier peek has already seen; without
    // it they could wait out the timeout.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

void PumpMessagesFor(unsigned duration_ms) {
  PumpMessagesUntil([] { return false; }, duration_ms);
}

}  // namespace velunor_test
