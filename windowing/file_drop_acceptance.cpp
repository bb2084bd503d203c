#include "windowing/file_drop_acceptance.h"

#include <shellapi.h>

#include "win32/message_filter.h"

namespace {

// The shell sends the dropped list's data with this message before
// WM_DROPFILES; it has no name in the headers.
constexpr UINT kCopyGlobalDataMessage = 0x0049;

}  // namespace

bool AcceptFileDrops(HWND window) noexcept {
  DragAcceptFiles(window, TRUE);
  // Only what a drop from a lower level needs; the list is checked before
  // anything of it is read.
  return AdmitFromLowerLevels(window, {WM_DROPFILES, kCopyGlobalDataMessage});
}
