/*
 * Packs opened items into one encoded list and passes it to the engine as a single method call.
 */
#include "windowing/opened_items_channel.h"

#include <exception>
#include <memory>
#include <utility>

#include "engine/encodable_value.h"
#include "engine/standard_method_codec.h"
#include "windowing/open_channel.h"

OpenedItemsChannel::OpenedItemsChannel(flutter::BinaryMessenger* messenger)
    : channel_(messenger, kOpenChannel, &flutter::StandardMethodCodec::GetInstance()) {}

bool OpenedItemsChannel::OpenFiles(std::vector<std::string> items) noexcept {
  try {
    flutter::EncodableList list;
    list.reserve(items.size());
    // The list was taken by value, so its strings can be moved out.
    for (std::string& item : items) list.emplace_back(std::move(item));
    channel_.InvokeMethod(kOpenFilesMethod,
                          std::make_unique<flutter::EncodableValue>(std::move(list)));
    return true;
  } catch (const std::exception&) {
    // An exception leaving this noexcept function would end the process.
    return false;
  }
}
