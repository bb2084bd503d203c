/*
 * Turns the stages of a drag into method calls on one channel. Positions and exits go out at once,
 * while a drop's end passes through order_: BeginDrop takes a place, EndDrop stores the items
 * under it, and SendDue sends whatever order_ releases. A held end moves only when EndDrop or
 * SendDue is called again, so the owner has to follow DueInMs. Standard exceptions raised while
 * building or sending a message are swallowed, because they must not leave a noexcept method.
 */
#include "drop/drop_events.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "drop/drop_channel.h"
#include "engine/encodable_value.h"
#include "engine/standard_method_codec.h"

DropEvents::DropEvents(flutter::BinaryMessenger* messenger)
    : channel_(messenger, kDropChannel, &flutter::StandardMethodCodec::GetInstance()) {}

void DropEvents::Entered(POINT point) noexcept { SendPosition(kDragEnteredMethod, point); }

void DropEvents::Updated(POINT point) noexcept { SendPosition(kDragUpdatedMethod, point); }

void DropEvents::Exited() noexcept {
  if (detached_) return;
  try {
    channel_.InvokeMethod(kDragExitedMethod, nullptr);
  } catch (const std::exception&) {
  }
}

DropOrder::Place DropEvents::BeginDrop() noexcept {
  if (detached_) return DropOrder::kNoPlace;
  return order_.Join();
}

void DropEvents::EndDrop(DropOrder::Place place, std::vector<std::string> items) noexcept {
  if (detached_) return;
  if (place == DropOrder::kNoPlace) {
    SendDropEnd(std::move(items));
    return;
  }
  order_.Ready(place, std::move(items), ::GetTickCount64());
  SendDue();
}

void DropEvents::SendDue() noexcept {
  // A send that lets another end in (a messenger that dispatches messages)
  // leaves it to the loop below.
  if (sending_ || detached_) return;
  sending_ = true;
  // The flag and the clock are read afresh each round: a send may let Detach in, and may last long
  // enough for another wait to run out.
  while (!detached_) {
    std::optional<std::vector<std::string>> next = order_.TakeNext(::GetTickCount64());
    if (!next) break;
    SendDropEnd(std::move(*next));
  }
  sending_ = false;
}

std::optional<DWORD> DropEvents::DueInMs() const noexcept {
  if (detached_) return std::nullopt;
  const std::optional<DropOrder::Millis> due = order_.NextDue();
  if (!due) return std::nullopt;
  const ULONGLONG now = ::GetTickCount64();
  // A due time already past gives 0, as the unsigned subtraction would wrap. With a due time of
  // 5000 and now at 4200 the result is 800.
  return static_cast<DWORD>(*due > now ? *due - now : 0);
}

void DropEvents::PerformOperation(std::vector<std::string> items) noexcept {
  EndDrop(BeginDrop(), std::move(items));
}

void DropEvents::Detach() noexcept {
  detached_ = true;
  order_.Clear();
}

void DropEvents::SendDropEnd(std::vector<std::string> items) noexcept {
  try {
    flutter::EncodableList list;
    list.reserve(items.size());
    for (std::string& item : items) list.emplace_back(std::move(item));
    channel_.InvokeMethod(kPerformOperationMethod,
                          std::make_unique<flutter::EncodableValue>(std::move(list)));
    return;
  } catch (const std::exception&) {
  }
  // Reached only when the first attempt threw. The items may be moved from by then, so nothing of
  // them is reused.
  try {
    channel_.InvokeMethod(kPerformOperationMethod,
                          std::make_unique<flutter::EncodableValue>(flutter::EncodableList{}));
  } catch (const std::exception&) {
  }
}

void DropEvents::SendPosition(const char* method, POINT point) noexcept {
  if (detached_) return;
  try {
    flutter::EncodableList position{flutter::EncodableValue(static_cast<double>(point.x)),
                                    flutter::EncodableValue(static_cast<double>(point.y))};
    channel_.InvokeMethod(method, std::make_unique<flutter::EncodableValue>(std::move(position)));
  } catch (const std::exception&) {
  }
}
