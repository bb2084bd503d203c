#include "drop/dropped_files_message.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drop/payload_extraction.h"
#include "drop/text_block.h"
#include "win32/global_lock.h"
#include "win32/unique_handle.h"

namespace {

// The drop point in the view's client pixels. The list's header holds it in
// the receiver's client coordinates, or in screen coordinates for a drop on
// its frame; it is read from the checked block rather than with
// DragQueryPoint, which would read a header that is not there.
POINT DropPointInView(const void* block, std::size_t size, HWND receiver, HWND view) noexcept {
  const std::optional<DroppedFileListPoint> recorded = ReadDroppedFileListPoint(block, size);
  POINT point{};
  if (!recorded) {
    ::GetCursorPos(&point);
    ::ScreenToClient(view, &point);
  } else {
    point = POINT{recorded->x, recorded->y};
    if (recorded->non_client) {
      ::ScreenToClient(view, &point);
    } else {
      ::MapWindowPoints(receiver, view, &point, 1);
    }
  }
  return point;
}

}  // namespace

void DeliverDroppedFiles(HDROP drop, HWND receiver, HWND view, DropEvents& events) noexcept {
  const UniqueDropHandle finished(drop);
  std::vector<std::string> items;
  POINT point{};
  {
    // A drop handle is a global memory block holding a dropped-file list.
    const ScopedGlobalLock lock(reinterpret_cast<HGLOBAL>(drop));
    point = DropPointInView(lock.data(), lock.size(), receiver, view);
    try {
      AppendDroppedFilePaths(lock.data(), lock.size(), items);
    } catch (const std::exception&) {
      items.clear();
    }
  }
  events.Entered(point);
  events.Updated(point);
  events.PerformOperation(std::move(items));
}
