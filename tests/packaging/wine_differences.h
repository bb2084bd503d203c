// The one place where these tests expect of Wine's installer what it does
// instead of what Windows does; everything else is expected as on Windows.
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace velunor_test {

inline bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Start-menu folder of a per-machine install: the common one on Windows;
// Wine's installer keeps the user's own.
inline int MachineStartMenuFolder() {
  return RunningUnderWine() ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS;
}

// Shortcut properties (the package's MsiShortcutProperty table, which holds
// the Start-menu shortcut's AppUserModelID): Windows Installer writes them
// into the shortcut; Wine's installer does not read the table.
inline bool InstallerWritesShortcutProperties() { return !RunningUnderWine(); }

}  // namespace velunor_test
