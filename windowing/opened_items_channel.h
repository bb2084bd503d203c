// Sends the items that reach the running player from outside to the
// application, as "openFiles" on the channel "desktop_open", through the
// engine's messenger and without waiting for a reply.
#pragma once

#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

class OpenedItemsChannel {
 public:
  // The messenger is not owned and must outlive the object.
  explicit OpenedItemsChannel(flutter::BinaryMessenger* messenger);

  OpenedItemsChannel(const OpenedItemsChannel&) = delete;
  OpenedItemsChannel& operator=(const OpenedItemsChannel&) = delete;

  // False, with nothing sent, when the message cannot be built for lack of memory.
  bool OpenFiles(std::vector<std::string> items) noexcept;

 private:
  flutter::MethodChannel channel_;
};
