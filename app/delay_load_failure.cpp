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
    ::ExitProcess(1);
  }
  return nullptr;
}

}  // namespace

void ReportDelayLoadFailures() noexcept { __pfnDliFailureHook2 = &EndOnFailure; }
