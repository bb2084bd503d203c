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
  // Both kinds are set or cleared to match; a failed set leaves that kind
  // unheld, which the system reads as "may sleep".
  for (const POWER_REQUEST_TYPE type : {PowerRequestSystemRequired, PowerRequestDisplayRequired}) {
    const bool wanted = Needs(need, type);
    if (wanted == Needs(held_, type)) continue;
    if (wanted) {
      power_functions.set(request_.get(), type);
    } else {
      power_functions.clear(request_.get(), type);
    }
  }
  if (need == WakeNeed::kNone) request_.reset();
  return true;
}

void PowerRequest::HoldWithExecutionState(WakeNeed need) noexcept {
  if (need == WakeNeed::kNone) {
    if (execution_state_set_) power_functions.set_thread_execution_state(ES_CONTINUOUS);
    execution_state_set_ = false;
    return;
  }
  EXECUTION_STATE flags = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
  if (need == WakeNeed::kSystemAndDisplay) flags |= ES_DISPLAY_REQUIRED;
  execution_state_set_ = power_functions.set_thread_execution_state(flags) != 0;
}
