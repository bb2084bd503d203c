// The events of a drag over the view as the application hears them on the
// drop channel, sent through the engine's messenger without waiting for a
// reply. The OLE drop target and the window's file-drop fallback both send
// through one of these.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "drop/drop_order.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

class DropEvents {
 public:
  // The messenger is not owned and must outlive the object, or Detach must
  // be called before it goes.
  explicit DropEvents(flutter::BinaryMessenger* messenger);

  DropEvents(const DropEvents&) = delete;
  DropEvents& operator=(const DropEvents&) = delete;

  // Positions are in the view's client pixels. An event that cannot be built
  // for lack of memory is lost; the drag goes on.
  void Entered(POINT point) noexcept;
  void Updated(POINT point) noexcept;
  void Exited() noexcept;

  // A drop's end ("performOperation") follows the ends of the drops that
  // began before it (see drop_order.h: a ready drop waits for an earlier one
  // at most DropOrder::kMaxWaitMs). BeginDrop takes the drop's place in line;
  // it sends nothing, so it may come first in a drop, before anything that
  // can let another drop in. EndDrop gives the drop's items; they are sent
  // once no earlier drop holds them up, together with those of later drops
  // that were waiting behind it. When the list cannot be built, an empty one
  // is sent, so the application always learns that the drop ended. A drop
  // that could get no place (no memory left) is sent when it ends.
  DropOrder::Place BeginDrop() noexcept;
  void EndDrop(DropOrder::Place place, std::vector<std::string> items) noexcept;
  // Sends the ends whose wait is over. The owner calls it once DueInMs has
  // passed.
  void SendDue() noexcept;
  // How long until a held drop's wait ends; nothing when no drop waits.
  std::optional<DWORD> DueInMs() const noexcept;
  // A drop that begins and ends at once, in line behind those still running.
  void PerformOperation(std::vector<std::string> items) noexcept;

  // From now on nothing is sent, and drops still in line never are: the
  // messenger may be about to go.
  void Detach() noexcept;
  bool detached() const noexcept { return detached_; }

 private:
  void SendPosition(const char* method, POINT point) noexcept;
  // The one place where "performOperation" is encoded and sent.
  void SendDropEnd(std::vector<std::string> items) noexcept;

  flutter::MethodChannel channel_;
  DropOrder order_;
  // Set while ends go out, so that an end given meanwhile waits its turn.
  bool sending_ = false;
  bool detached_ = false;
};
