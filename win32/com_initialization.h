// COM and OLE initialisation of the calling thread, undone when the scope
// ends if (and only if) it succeeded; a thread already initialised in the
// same way counts once more, as the system counts it.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

class ScopedComInitialization {
 public:
  explicit ScopedComInitialization(DWORD concurrency_model) noexcept
      : result_(::CoInitializeEx(nullptr, concurrency_model)) {}
  ~ScopedComInitialization() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ScopedComInitialization(const ScopedComInitialization&) = delete;
  ScopedComInitialization& operator=(const ScopedComInitialization&) = delete;

 private:
  HRESULT result_;
};

class ScopedOleInitialization {
 public:
  ScopedOleInitialization() noexcept : result_(::OleInitialize(nullptr)) {}
  ~ScopedOleInitialization() {
    if (SUCCEEDED(result_)) ::OleUninitialize();
  }
  ScopedOleInitialization(const ScopedOleInitialization&) = delete;
  ScopedOleInitialization& operator=(const ScopedOleInitialization&) = delete;

 private:
  HRESULT result_;
};
