// Runs this thread's message loop for a while, as the host's loop would.
#pragma once

#include <functional>

namespace velunor_test {

// Dispatches messages until `done` returns true (checked after every
// message and at least every 10 ms) or the time runs out; returns `done()`.
bool PumpMessagesUntil(const std::function<bool()>& done, unsigned timeout_ms = 5000);

// Dispatches whatever is queued now and what it leads to, for `duration_ms`.
void PumpMessagesFor(unsigned duration_ms);

}  // namespace velunor_test
