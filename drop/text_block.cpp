#include "drop/text_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

inline std::uint16_t LoadUnit(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t LoadU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr std::size_t kNamesOffsetAt = 0;
constexpr std::size_t kWideFlagAt = 16;

}  // namespace

bool IsTrailingBlank(unsigned char byte) {
  return byte == 0x00 || byte == ' ' || byte == '\r' || byte == '\n' || byte == '\t';
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  std::size_t size = text.size();
  while (size > 0 && IsTrailingBlank(static_cast<unsigned char>(text[size - 1]))) --size;
  return text.substr(0, size);
}

void TrimTrailingBlanks(std::string& text) {
  text.resize(TrimTrailingBlanks(std::string_view(text)).size());
}

std::string_view NarrowBlockText(const void* block, std::size_t size) {
  if (block == nullptr || size == 0) return {};
  const char* bytes = static_cast<const char*>(block);
  const void* nul = std::memchr(bytes, 0, size);
  const std::size_t length =
      nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
  return std::string_view(bytes, length);
}

std::size_t WideBlockUnitCount(const void* block, std::size_t size) {
  if (block == nullptr) return 0;
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::size_t count = size / 2;
  while (count > 0 && LoadUnit(bytes + 2 * (count - 1)) == 0) --count;
  return count;
}

std::string ReadBlockText(const void* block, std::size_t size, bool wide,
                          WideToUtf8Function wide_to_utf8) {
  std::string text;
  if (wide) {
    const std::size_t count = WideBlockUnitCount(block, size);
    if (count > 0) text = wide_to_utf8(block, count);
  } else {
    text = std::string(NarrowBlockText(block, size));
  }
  TrimTrailingBlanks(text);
  return text;
}

std::optional<DroppedFileListShape> CheckDroppedFileList(const void* block, std::size_t size) {
  if (block == nullptr || size < kDroppedFileListHeaderSize) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(block);
  DroppedFileListShape shape;
  shape.names_offset = LoadU32(bytes + kNamesOffsetAt);
  shape.wide = LoadU32(bytes + kWideFlagAt) != 0;
  if (shape.names_offset < kDroppedFileListHeaderSize || shape.names_offset >= size) {
    return std::nullopt;
  }
  std::size_t at = shape.names_offset;
  if (shape.wide) {
    // Whole units only: an odd last byte is no unit.
    while (true) {
      if (size - at < 2) return std::nullopt;
      if (LoadUnit(bytes + at) == 0) return shape;
      do {
        at += 2;
        if (size - at < 2) return std::nullopt;
      } while (LoadUnit(bytes + at) != 0);
      at += 2;
      ++shape.name_count;
    }
  }
  while (true) {
    if (at >= size) return std::nullopt;
    if (bytes[at] == 0) return shape;
    const void* nul = std::memchr(bytes + at, 0, size - at);
    if (nul == nullptr) return std::nullopt;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) + 1;
    ++shape.name_count;
  }
}

std::vector<DroppedFileName> DroppedFileNames(const void* block, std::size_t size,
                                              const DroppedFileListShape& shape) {
  std::vector<DroppedFileName> names;
  if (block == nullptr || shape.names_offset >= size) return names;
  const auto* bytes = static_cast<const unsigned char*>(block);
  names.reserve(std::min(shape.name_count, size - shape.names_offset));
  std::size_t at = shape.names_offset;
  while (names.size() < shape.name_count) {
    DroppedFileName name{at, 0};
    if (shape.wide) {
      while (true) {
        if (size - at < 2) return names;
        if (LoadUnit(bytes + at) == 0) break;
        at += 2;
        ++name.length;
      }
      at += 2;
    } else {
      if (at >= size) return names;
      const void* nul = std::memchr(bytes + at, 0, size - at);
      if (nul == nullptr) return names;
      name.length = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes) - at;
      at += name.length + 1;
    }
    // The empty name ends the list, whatever count the shape holds.
    if (name.length == 0) return names;
    names.push_back(name);
  }
  return names;
}
