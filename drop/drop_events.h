// The events of a drag over the view as the application hears them on the
// drop channel, sent through the engine's messenger without waiting for a
// reply. The OLE drop target and the window's file-drop fallback both send
// through one of these.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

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
  // The drop's end with its items; when the list cannot be built, an empty
  // one is sent, so the application always learns that the drop ended.
  void PerformOperation(std::vector<std::string> items) noexcept;

  // From now on nothing is sent: the messenger may be about to go.
  void Detach() noexcept { detached_ = true; }
  bool detached() const noexcept { return detached_; }

 private:
  void SendPosition(const char* method, POINT point) noexcept;

  flutter::MethodChannel channel_;
  bool detached_ = false;
};
