#include "drop/drop_events.h"

#include <exception>
#include <memory>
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

void DropEvents::PerformOperation(std::vector<std::string> items) noexcept {
  if (detached_) return;
  try {
    flutter::EncodableList list;
    list.reserve(items.size());
    for (std::string& item : items) list.emplace_back(std::move(item));
    channel_.InvokeMethod(kPerformOperationMethod,
                          std::make_unique<flutter::EncodableValue>(std::move(list)));
    return;
  } catch (const std::exception&) {
  }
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
