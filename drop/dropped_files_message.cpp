#include "drop/dropped_files_message.h"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drop/global_block_check.h"
#include "drop/payload_extraction.h"
#include "drop/text_block.h"
#include "win32/global_lock.h"

namespace {

HGLOBAL BlockOf(HDROP drop) noexcept { return reinterpret_cast<HGLOBAL>(drop); }

// Whether the handle is a block that a system drop path made: a global block
// of ours holding a list as those paths write one. Anything else is neither
// read further nor freed.
bool IsSystemDropBlock(HGLOBAL block) noexcept {
  const std::optional<DropBlockKind> kind = GlobalBlockKindOf(block);
  if (!kind) return false;
  const ScopedGlobalLock lock(block);
  return lock && IsSystemDroppedFileList(lock.data(), lock.size(), *kind);
}

// The drop point in the view's client pixels. The list's header holds it in
// the receiver's client coordinates, or in screen coordinates for a drop on
// its frame.
POINT DropPointInView(const DroppedFileListPoint& recorded, HWND receiver, HWND view) noexcept {
  POINT point{recorded.x, recorded.y};
  if (recorded.non_client) {
    ::ScreenToClient(view, &point);
  } else {
    ::MapWindowPoints(receiver, view, &point, 1);
  }
  return point;
}

}  // namespace

void DeliverDroppedFiles(HDROP drop, HWND receiver, HWND view, DropEvents& events) noexcept {
  if (!IsSystemDropBlock(BlockOf(drop))) return;
  std::vector<std::string> items;
  POINT point{};
  {
    const ScopedGlobalLock lock(BlockOf(drop));
    if (!lock) return;
    // A checked list has its header.
    point = DropPointInView(*ReadDroppedFileListPoint(lock.data(), lock.size()), receiver, view);
    try {
      AppendDroppedFilePaths(lock.data(), lock.size(), items);
    } catch (const std::exception&) {
      items.clear();
    }
  }
  // Unlocked above: finishing frees the block.
  ::DragFinish(drop);
  events.Entered(point);
  events.Updated(point);
  events.PerformOperation(std::move(items));
}

void DiscardDroppedFiles(HDROP drop) noexcept {
  if (!IsSystemDropBlock(BlockOf(drop))) return;
  ::DragFinish(drop);
}
