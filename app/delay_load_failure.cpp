#include "app/delay_load_failure.h"

#include <windows.h>

#include <delayimp.h>

#include <cstdio>

namespace {

FARPROC WINAPI EndOnFailure(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliFailLoadLib || notification == dliFailGetProc) {
    const char* library = info != nullptr && info->szDll != nullptr ? info->szDll : "?";
    const DWORD error = info != nullptr ? info->dwLastError : 0;
    if (notification == dliFailLoadLib) {
      std::fprintf(stderr, "velunor_player: cannot load %s (error %lu)\n", library, error);
    } else {
      std::fprintf(stderr, "velunor_player: %s lacks a function the player needs (error %lu)\n",
                   library, error);
    }
    std::fflush(stderr);
    // Ended at once, as the loader would have ended it: ExitProcess would
    // first wait for the loader's lock and run every library's detach while
    // the endpoint's thread may still be starting COM, and once under Wine
    // it waited there for more than 30 s.
    ::TerminateProcess(::GetCurrentProcess(), 1);
  }
  return nullptr;
}

}  // namespace

void ReportDelayLoadFailures() noexcept { __pfnDliFailureHook2 = &EndOnFailure; }
