// The primary's receiving end on the user-interface thread: a message-only
// window that takes what the endpoint's threads queued, gathers it into
// batches (app/open_batch.h) and hands each due batch, in natural order and
// each item once, to the application.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/open_batch.h"
#include "app/opened_items_inbox.h"
#include "win32/unique_handle.h"

class OpenedItemsReceiver {
 public:
  // Runs on each arrival: the player comes to the front.
  using ArrivedFunction = std::function<void()>;
  // Sends one batch (UTF-8 items) to the application.
  using DeliverFunction = std::function<void(std::vector<std::string>)>;

  // Makes the window on the calling thread, which must run its messages.
  explicit OpenedItemsReceiver(ArrivedFunction arrived);
  // Closes the inbox: later items are refused, waiting threads let go.
  ~OpenedItemsReceiver();
  OpenedItemsReceiver(const OpenedItemsReceiver&) = delete;
  OpenedItemsReceiver& operator=(const OpenedItemsReceiver&) = delete;

  // For the endpoint's threads and objects; shared, as COM may hold it.
  const std::shared_ptr<OpenedItemsInbox>& inbox() const noexcept { return inbox_; }

  // From now on due batches go to `deliver`, and the receiver answers that it
  // takes items. Until then (the engine does not exist yet) items wait.
  void StartDelivering(DeliverFunction deliver) noexcept;

  // The player's close has begun: nothing more goes to the application, and
  // the receiver answers that it takes no items.
  void StopDelivering() noexcept;

  // Once nothing can arrive any more (the endpoint is gone): closes the
  // inbox and gives every item taken and not sent to the application, each
  // once, in the order a message would hold them.
  std::vector<std::u16string> TakeUndelivered() noexcept;

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                          LPARAM lparam) noexcept;
  void OnArrived() noexcept;
  // Sends the batch when it is due, else sets the timer for when it will be.
  void DeliverWhenDue() noexcept;
  void Deliver() noexcept;

  ArrivedFunction arrived_;
  DeliverFunction deliver_;
  OpenBatch batch_;
  UniqueWindow window_;
  std::shared_ptr<OpenedItemsInbox> inbox_;
};

// The order of items within a message: the system's natural order of names
// (StrCmpLogicalW), paths equal without regard to case counting as one.
OpenItemOrder NaturalItemOrder();
