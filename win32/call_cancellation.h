// Cancelling calls into other apartments and processes: a thread lets other
// threads cancel its calls while a ScopedCallCancellation lasts, and another
// thread cancels the call it is in with CancelCallOfThread.
#pragma once

#include <windows.h>
#include <objbase.h>

class ScopedCallCancellation {
 public:
  ScopedCallCancellation() noexcept : result_(::CoEnableCallCancellation(nullptr)) {}
  ~ScopedCallCancellation() {
    if (SUCCEEDED(result_)) ::CoDisableCallCancellation(nullptr);
  }
  ScopedCallCancellation(const ScopedCallCancellation&) = delete;
  ScopedCallCancellation& operator=(const ScopedCallCancellation&) = delete;

 private:
  HRESULT result_;
};

// Cancels the call into another apartment that thread is making now, without
// waiting for the other side; an error when it makes none, cancelling is not
// enabled there, or the system cannot cancel calls. Wine has CoCancelCall
// only as a stub that ends the process when called (an import binds it, and
// so does a lookup), so there nothing is cancelled; elsewhere it is looked up
// once, in ole32.
inline HRESULT CancelCallOfThread(DWORD thread_id) noexcept {
  using CancelCall = HRESULT(WINAPI*)(DWORD, ULONG);
  static const CancelCall cancel = []() noexcept -> CancelCall {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) return nullptr;
    const HMODULE ole32 = ::GetModuleHandleW(L"ole32.dll");
    const FARPROC found = ole32 != nullptr ? ::GetProcAddress(ole32, "CoCancelCall") : nullptr;
    return reinterpret_cast<CancelCall>(reinterpret_cast<void*>(found));
  }();
  return cancel != nullptr ? cancel(thread_id, 0) : E_NOTIMPL;
}
