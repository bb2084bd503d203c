#include "windowing/file_drop_acceptance.h"

#include <shellapi.h>

#include "win32/unique_handle.h"

namespace {

// The shell sends the dropped list's data with this message before
// WM_DROPFILES; it has no name in the headers.
constexpr UINT kCopyGlobalDataMessage = 0x0049;

ElevationCheck elevation_check = &IsProcessElevated;

}  // namespace

bool IsProcessElevated() noexcept {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const UniqueKernelHandle owned_token(token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(owned_token.get(), TokenElevation, &elevation, sizeof(elevation),
                           &size)) {
    return false;
  }
  return elevation.TokenIsElevated != 0;
}

ElevationCheck ReplaceElevationCheck(ElevationCheck check) noexcept {
  const ElevationCheck previous = elevation_check;
  elevation_check = check;
  return previous;
}

bool AcceptFileDrops(HWND window) noexcept {
  DragAcceptFiles(window, TRUE);
  if (!elevation_check()) return true;
  bool all_allowed = true;
  // Only what a drop from a lower level needs; a feature that needs another
  // message admits it itself and checks what it receives.
  for (const UINT message : {UINT{WM_DROPFILES}, kCopyGlobalDataMessage}) {
    if (!ChangeWindowMessageFilterEx(window, message, MSGFLT_ALLOW, nullptr)) all_allowed = false;
  }
  return all_allowed;
}
