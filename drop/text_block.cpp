/*
 * Reads text and lists of dropped files out of raw memory blocks, keeping its reads within the
 * size the caller gives. Text is cut at its terminator, converted or repaired to UTF-8, and then
 * trimmed. For a file list, CheckDroppedFileList walks the names to the empty one that ends them
 * and returns a shape, with which DroppedFileNames walks them again to give their places;
 * IsSystemDroppedFileList uses both for a stricter test. Numbers are put together byte by byte,
 * lowest first, so a block needs no alignment.
 */
#include "drop/text_block.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

inline std::uint16_t LoadUnit(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Each byte is made unsigned and 32 bits wide before its shift; as an int, a top byte of 0x80 or
// more would be shifted into the sign bit.
inline std::uint32_t LoadU32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Where the fields of the shell's DROPFILES header lie, in bytes: the offset of the names, the
// point (two 32-bit numbers), the non-client flag and the wide flag.
constexpr std::size_t kNamesOffsetAt = 0;
constexpr std::size_t kPointAt = 4;
constexpr std::size_t kNonClientFlagAt = 12;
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
  // The view points into text itself, so only its size is used; the bytes that remain do not move.
  text.resize(TrimTrailingBlanks(std::string_view(text)).size());
}

// Without a zero byte the whole block is text. "ab", a zero and "cd" give "ab".
std::string_view NarrowBlockText(const void* block, std::size_t size) {
  if (block == nullptr || size == 0) return {};
  const char* bytes = static_cast<const char*>(block);
  const void* nul = std::memchr(bytes, 0, size);
  const std::size_t length =
      nul == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
  return std::string_view(bytes, length);
}

// Unlike the narrow form, this takes zeros off the end only: a zero unit between others is
// counted. An odd last byte is ignored, so 7 bytes hold at most 3 units.
std::size_t WideBlockUnitCount(const void* block, std::size_t size) {
  if (block == nullptr) return 0;
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::size_t count = size / 2;
  while (count > 0 && LoadUnit(bytes + 2 * (count - 1)) == 0) --count;
  return count;
}

std::string ReadBlockText(const void* block, std::size_t size, TextEncoding encoding,
                          ToUtf8Function to_utf8) {
  std::string text;
  if (encoding == TextEncoding::kUtf16) {
    const std::size_t count = WideBlockUnitCount(block, size);
    // The converter gets a count of units here but a count of bytes for ANSI text, and it is not
    // called for empty text.
    if (count > 0) text = to_utf8(block, count);
  } else {
    const std::string_view bytes = NarrowBlockText(block, size);
    if (encoding == TextEncoding::kAnsi) {
      if (!bytes.empty()) text = to_utf8(bytes.data(), bytes.size());
    } else {
      text = std::string(bytes);
      RepairUtf8(text);
    }
  }
  // Trimmed after the conversion, when the text is UTF-8: there a blank's byte value is never part
  // of a longer character.
  TrimTrailingBlanks(text);
  return text;
}

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

void RepairUtf8(std::string& text) {
  std::size_t at = ValidUtf8Prefix(text);
  if (at == text.size()) return;
  std::string repaired(text, 0, at);
  repaired.reserve(text.size() + 16);
  const std::string_view rest(text);
  while (at < rest.size()) {
    // A negative length tells how many malformed bytes one replacement character stands for.
    const std::ptrdiff_t length = Utf8SequenceAt(rest.substr(at));
    if (length < 0) {
      repaired += kReplacementCharacter;
      at += static_cast<std::size_t>(-length);
      continue;
    }
    // Copies the whole well-formed stretch at once. The loop moves on only if this is at least one
    // byte, so Utf8SequenceAt and ValidUtf8Prefix must agree on what is well-formed.
    const std::size_t valid = ValidUtf8Prefix(rest.substr(at));
    repaired.append(rest, at, valid);
    at += valid;
  }
  // Assigned only now, because rest is a view of text and is read until the loop ends.
  text = std::move(repaired);
}

// Gives a shape only when the empty name that ends the list lies inside the block. With names at
// offset 20, the bytes "a", 0, "b", 0, 0 move at from 20 to 22 to 24 and give two names; without
// the last zero, at reaches size and there is no shape.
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

bool IsSystemDroppedFileList(const void* block, std::size_t size, DropBlockKind kind) {
  const std::optional<DroppedFileListShape> shape = CheckDroppedFileList(block, size);
  if (!shape || shape->names_offset != kDroppedFileListHeaderSize) return false;
  const auto* bytes = static_cast<const unsigned char*>(block);
  const std::uint32_t non_client = LoadU32(bytes + kNonClientFlagAt);
  const std::uint32_t wide = LoadU32(bytes + kWideFlagAt);
  // CheckDroppedFileList takes any wide flag but zero as set; here both flags must be exactly 0 or
  // 1.
  if (non_client > 1 || wide > 1) return false;
  // A movable block may hold an empty list or bytes after its end; for the other kind the list
  // must name something and fill the block exactly.
  if (kind == DropBlockKind::kMovable) return true;
  if (shape->name_count == 0) return false;
  // The list ends with the empty name after the last one.
  const std::vector<DroppedFileName> names = DroppedFileNames(block, size, *shape);
  if (names.size() != shape->name_count) return false;
  const std::size_t unit = shape->wide ? 2 : 1;
  const DroppedFileName& last = names.back();
  // The 2 counts the last name's own terminator and the empty name. Wide names "a" and "b" from
  // offset 20 put the last at 24, and 24 + (1 + 2) * 2 = 30 must be the size.
  return last.offset + (last.length + 2) * unit == size;
}

std::optional<DroppedFileListPoint> ReadDroppedFileListPoint(const void* block, std::size_t size) {
  if (block == nullptr || size < kDroppedFileListHeaderSize) return std::nullopt;
  const auto* bytes = static_cast<const unsigned char*>(block);
  DroppedFileListPoint point;
  // Coordinates can be negative, so the bits are taken as signed: 0xFFFFFFFF is -1.
  point.x = static_cast<std::int32_t>(LoadU32(bytes + kPointAt));
  point.y = static_cast<std::int32_t>(LoadU32(bytes + kPointAt + 4));
  point.non_client = LoadU32(bytes + kNonClientFlagAt) != 0;
  return point;
}

std::vector<DroppedFileName> DroppedFileNames(const void* block, std::size_t size,
                                              const DroppedFileListShape& shape) {
  std::vector<DroppedFileName> names;
  if (block == nullptr || shape.names_offset >= size) return names;
  const auto* bytes = static_cast<const unsigned char*>(block);
  // A name takes at least one byte, so the bytes left bound the memory reserved, however large the
  // count in the shape is.
  names.reserve(std::min(shape.name_count, size - shape.names_offset));
  std::size_t at = shape.names_offset;
  while (names.size() < shape.name_count) {
    // The offset is in bytes from the start of the block, the length in units without the
    // terminator. A name cut off by the end of the block is left out, and those before it are
    // returned.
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
