// Keeps the machine (and the display) awake while something plays: a power
// request with a reason the user can read (powercfg /requests), or, where
// power requests are not available, the UI thread's execution state.
#pragma once

#include <windows.h>

#include "win32/unique_handle.h"

enum class WakeNeed {
  kNone,
  // Audio: the system stays awake, the display may go dark.
  kSystem,
  // Video: the system and the display stay awake.
  kSystemAndDisplay,
};

// The system calls behind PowerRequest; tests replace them with recording
// doubles. A handle that create returns is closed with CloseHandle.
struct PowerFunctions {
  HANDLE(WINAPI* create)(PREASON_CONTEXT context);
  BOOL(WINAPI* set)(HANDLE request, POWER_REQUEST_TYPE type);
  BOOL(WINAPI* clear)(HANDLE request, POWER_REQUEST_TYPE type);
  EXECUTION_STATE(WINAPI* set_thread_execution_state)(EXECUTION_STATE flags);
};
// Returns the functions in use before.
PowerFunctions ReplacePowerFunctions(const PowerFunctions& functions) noexcept;

// The reason shown for the request.
inline constexpr wchar_t kPowerRequestReason[] = L"Velunor Player is playing media";

// Used on the UI thread only: the execution state belongs to the thread
// that sets it.
class PowerRequest {
 public:
  PowerRequest() noexcept = default;
  // Releases whatever is held.
  ~PowerRequest();
  PowerRequest(const PowerRequest&) = delete;
  PowerRequest& operator=(const PowerRequest&) = delete;

  void Hold(WakeNeed need) noexcept;
  WakeNeed held() const noexcept { return held_; }

 private:
  bool HoldWithRequest(WakeNeed need) noexcept;
  void HoldWithExecutionState(WakeNeed need) noexcept;

  WakeNeed held_ = WakeNeed::kNone;
  UniqueKernelHandle request_;
  // Set once creating a request failed: the execution state is used instead.
  bool requests_unavailable_ = false;
  bool execution_state_set_ = false;
};
