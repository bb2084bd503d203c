// The reading of a dropped memory block: the trimmed text of a UTF-16, UTF-8
// or ANSI block, the items cut from it, and the shape check of a dropped-file
// list, for any bytes and any size, odd sizes and unaligned blocks included.
// The block is a heap allocation of exactly its size, so AddressSanitizer
// catches any read past it. The first input byte chooses: its two low bits
// the encoding (0 and 3 UTF-16, 1 UTF-8, 2 ANSI), bit 2 an unaligned block. Whatever the bytes, the
// text and every item cut from it are well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "drop/link_rules.h"
#include "drop/text_block.h"
#include "link_reference.h"
#include "fuzz_invariant.h"

namespace {

std::size_t g_block_size = 0;
std::size_t g_units_converted = 0;

std::string CheckedUtf16ToUtf8(const void* units, std::size_t count) {
  Require(count > 0 && count <= g_block_size / 2, "the conversion gets whole units of the block");
  const auto* last = static_cast<const unsigned char*>(units) + 2 * (count - 1);
  Require(last[0] != 0 || last[1] != 0, "trailing U+0000 units are removed before conversion");
  g_units_converted = count;
  return reference::Utf16ToUtf8(units, count);
}

bool EndsWithBlank(const std::string& text) {
  return !text.empty() && IsTrailingBlank(static_cast<unsigned char>(text.back()));
}

// An independent walk over a dropped-file list, every read bounds-checked.
std::size_t CountNames(const unsigned char* bytes, std::size_t size, std::size_t at, bool wide,
                       bool* complete) {
  const std::size_t step = wide ? 2 : 1;
  std::size_t names = 0;
  std::size_t length = 0;
  for (; at + step <= size; at += step) {
    const bool zero = bytes[at] == 0 && (!wide || bytes[at + 1] == 0);
    if (!zero) {
      ++length;
      continue;
    }
    if (length == 0) {
      *complete = true;
      return names;
    }
    ++names;
    length = 0;
  }
  *complete = false;
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto encoding = static_cast<TextEncoding>((data[0] & 3) % 3);
  const bool wide = encoding == TextEncoding::kUtf16;
  const std::size_t offset = (data[0] & 4) != 0 ? 1 : 0;
  const std::size_t block_size = size - 1;
  auto storage = std::make_unique<unsigned char[]>(block_size + offset);
  unsigned char* block = storage.get() + offset;
  if (block_size > 0) std::memcpy(block, data + 1, block_size);
  g_block_size = block_size;

  // The text of the block.
  g_units_converted = 0;
  const std::string text = ReadBlockText(block, block_size, encoding,
                                         wide ? CheckedUtf16ToUtf8 : reference::Latin1ToUtf8);
  Require(!EndsWithBlank(text), "no trailing blank stays");
  Require(reference::IsValidUtf8(text), "the text is well-formed UTF-8");
  if (wide) {
    Require(g_units_converted == WideBlockUnitCount(block, block_size),
            "every unit up to the last nonzero one is converted");
  } else {
    const std::string_view raw = NarrowBlockText(block, block_size);
    Require(raw.size() <= block_size, "a narrow text stays within its block");
    Require(raw.find('\0') == std::string_view::npos, "a narrow text stops at the first NUL");
    Require(raw.size() == block_size || block[raw.size()] == 0, "a narrow text ends at a NUL");
    if (encoding == TextEncoding::kUtf8) {
      if (reference::IsValidUtf8(raw)) {
        Require(text == TrimTrailingBlanks(raw), "well-formed UTF-8 is taken byte for byte");
      }
      std::string raw_ascii;
      std::string text_ascii;
      for (const char byte : TrimTrailingBlanks(raw)) {
        if (static_cast<unsigned char>(byte) < 0x80) raw_ascii += byte;
      }
      for (const char byte : text) {
        if (static_cast<unsigned char>(byte) < 0x80) text_ascii += byte;
      }
      Require(raw_ascii == text_ascii, "repairing keeps every ASCII byte, in order");
    }
  }
  DroppedItems items;
  AppendTextOrLinks(text, items);
  for (const std::string& item : items) {
    Require(reference::IsValidUtf8(item), "every item is well-formed UTF-8");
  }
  std::string again = text;
  TrimTrailingBlanks(again);
  Require(again == text, "trimming twice changes nothing");

  // The same bytes as a dropped-file list.
  const auto shape = CheckDroppedFileList(block, block_size);
  if (block_size >= kDroppedFileListHeaderSize) {
    std::uint32_t names_offset = 0;
    for (int i = 3; i >= 0; --i) names_offset = names_offset << 8 | block[i];
    const bool wide_names = (block[16] | block[17] | block[18] | block[19]) != 0;
    bool complete = false;
    std::size_t names = 0;
    if (names_offset >= kDroppedFileListHeaderSize && names_offset < block_size) {
      names = CountNames(block, block_size, names_offset, wide_names, &complete);
    }
    Require(shape.has_value() == complete, "a list is accepted exactly when it is complete");
    if (shape) {
      Require(shape->wide == wide_names, "the width is read from the header");
      Require(shape->names_offset == names_offset, "the offset is read from the header");
      Require(shape->name_count == names, "every name is counted");
    }
  } else {
    Require(!shape.has_value(), "a block shorter than the header is no list");
  }
  return 0;
}
