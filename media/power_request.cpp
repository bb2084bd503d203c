/*
 * Turns a wake need into system state by one of two routes: a power request, with the system and
 * the display set separately, or the execution state of the calling thread. Hold ignores a
 * repeated need, tries the request first and turns to the execution state for good once a request
 * cannot be created or set. held_ describes the need last applied, and both routes call the system
 * through one replaceable table.
 */
#include "media/power_request.h"

namespace {

PowerFunctions power_functions{&PowerCreateRequest, &PowerSetRequest, &PowerClearRequest,
                               &SetThreadExecutionState};

bool Needs(WakeNeed need, POWER_REQUEST_TYPE type) {
  switch (type) {
    case PowerRequestSystemRequired:
      return need != WakeNeed::kNone;
    case PowerRequestDisplayRequired:
      return need == WakeNeed::kSystemAndDisplay;
    default:
      return false;
  }
}

}  // namespace

PowerFunctions ReplacePowerFunctions(const PowerFunctions& functions) noexcept {
  const PowerFunctions previous = power_functions;
  power_functions = functions;
  return previous;
}

PowerRequest::~PowerRequest() { Hold(WakeNeed::kNone); }

void PowerRequest::Hold(WakeNeed need) noexcept {
  if (need == held_) return;
  if (!requests_unavailable_ && HoldWithRequest(need)) {
    held_ = need;
    return;
  }
  // Reached also in the call in which HoldWithRequest gives up, so the need moves to the other
  // route at once.
  HoldWithExecutionState(need);
  held_ = need;
}

bool PowerRequest::HoldWithRequest(WakeNeed need) noexcept {
  if (!request_) {
    if (need == WakeNeed::kNone) return true;
    REASON_CONTEXT reason{};
    reason.Version = POWER_REQUEST_CONTEXT_VERSION;
    reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    reason.Reason.SimpleReasonString = const_cast<wchar_t*>(kPowerRequestReason);
    HANDLE created = power_functions.create(&reason);
    if (created == nullptr || created == INVALID_HANDLE_VALUE) {
      requests_unavailable_ = true;
      return false;
    }
    request_.reset(created);
  }
  // Both kinds are set or cleared to match.
  constexpr POWER_REQUEST_TYPE kTypes[] = {PowerRequestSystemRequired, PowerRequestDisplayRequired};
  // held_ still has the old need here. From kSystem to kSystemAndDisplay, set is {true, false} and
  // both kinds are wanted, so only the display is set.
  bool set[2] = {Needs(held_, kTypes[0]), Needs(held_, kTypes[1])};
  for (int index = 0; index < 2; ++index) {
    const bool wanted = Needs(need, kTypes[index]);
    if (wanted == set[index]) continue;
    if (!wanted) {
      power_functions.clear(request_.get(), kTypes[index]);
      set[index] = false;
    } else if (power_functions.set(request_.get(), kTypes[index])) {
      set[index] = true;
    } else {
      // A request that cannot be set keeps nothing awake: let go of what it
      // holds and use the execution state from now on, as when none can be
      // created.
      for (int held = 0; held < 2; ++held) {
        if (set[held]) power_functions.clear(request_.get(), kTypes[held]);
      }
      request_.reset();
      requests_unavailable_ = true;
      return false;
    }
  }
  if (need == WakeNeed::kNone) request_.reset();
  return true;
}

void PowerRequest::HoldWithExecutionState(WakeNeed need) noexcept {
  if (need == WakeNeed::kNone) {
    // ES_CONTINUOUS alone drops the requirements set earlier on this thread.
    if (execution_state_set_) power_functions.set_thread_execution_state(ES_CONTINUOUS);
    execution_state_set_ = false;
    return;
  }
  EXECUTION_STATE flags = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
  if (need == WakeNeed::kSystemAndDisplay) flags |= ES_DISPLAY_REQUIRED;
  // The call returns the previous state, or zero when it fails.
  execution_state_set_ = power_functions.set_thread_execution_state(flags) != 0;
}
