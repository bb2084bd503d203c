// An elevated window receives from processes at lower levels only the
// messages it admits through its message filter. Each feature admits just
// the messages it needs, for itself, and checks what they carry.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <utility>

#include "win32/unique_handle.h"

// Whether this process runs elevated, from its token.
inline bool IsProcessElevated() noexcept {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueKernelHandle owned_token(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(owned_token.get(), TokenElevation, &elevation, sizeof(elevation),
                             &size)) {
    return false;
  }
  return elevation.TokenIsElevated != 0;
}

// Where the elevation is read from. Replaceable so that tests see both
// branches: under Wine as root every process reports itself elevated.
using ElevationCheck = bool (*)() noexcept;

inline ElevationCheck& CurrentElevationCheck() noexcept {
  static ElevationCheck check = &IsProcessElevated;
  return check;
}

// Returns the previous check.
inline ElevationCheck ReplaceElevationCheck(ElevationCheck check) noexcept {
  return std::exchange(CurrentElevationCheck(), check);
}

// When the process is elevated, admits each message into the window from
// lower levels; otherwise they arrive anyway and nothing is changed. Each
// call is made whatever the others gave; false when one of them failed.
inline bool AdmitFromLowerLevels(HWND window, std::initializer_list<UINT> messages) noexcept {
  if (!CurrentElevationCheck()()) return true;
  bool all_admitted = true;
  for (const UINT message : messages) {
    if (!::ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr)) {
      all_admitted = false;
    }
  }
  return all_admitted;
}
