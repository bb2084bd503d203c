// The calling thread acting as the client of a call it serves, undone when
// the scope ends if (and only if) it began: a named pipe's client, or the
// caller of a COM method.
#pragma once

#include <windows.h>
#include <objbase.h>

class ScopedPipeClientImpersonation {
 public:
  explicit ScopedPipeClientImpersonation(HANDLE pipe) noexcept
      : impersonating_(::ImpersonateNamedPipeClient(pipe) != FALSE) {}
  ~ScopedPipeClientImpersonation() {
    if (impersonating_) ::RevertToSelf();
  }
  ScopedPipeClientImpersonation(const ScopedPipeClientImpersonation&) = delete;
  ScopedPipeClientImpersonation& operator=(const ScopedPipeClientImpersonation&) = delete;

  explicit operator bool() const noexcept { return impersonating_; }

 private:
  bool impersonating_;
};

class ScopedComClientImpersonation {
 public:
  ScopedComClientImpersonation() noexcept : result_(::CoImpersonateClient()) {}
  ~ScopedComClientImpersonation() {
    if (SUCCEEDED(result_)) ::CoRevertToSelf();
  }
  ScopedComClientImpersonation(const ScopedComClientImpersonation&) = delete;
  ScopedComClientImpersonation& operator=(const ScopedComClientImpersonation&) = delete;

  HRESULT result() const noexcept { return result_; }

 private:
  HRESULT result_;
};
