// Link recognition over UTF-8 byte strings: what counts as a link, where a
// link ends, and how a link is cut out of the text around it and cleaned.
// Pure code: no Windows types, no state; every function only reads its text
// and appends to the item list it is given. Builds in every tree.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The dropped item list: UTF-8 file paths or links, in the order found,
// duplicates kept.
using DroppedItems = std::vector<std::string>;

// The six link prefixes, compared byte for byte and case-sensitively, in the
// order in which StartsWithLinkPrefix tries them. At one position at most
// one of them can match ("http://" never matches inside "https://").
inline constexpr std::array<std::string_view, 6> kLinkPrefixes = {"http://", "https://", "rtsp://",
                                                                  "rtmp://", "file://",  "magnet:"};

// What one cut item costs beyond its bytes, in the scan's output bound: the
// string object, its place while it is being cut, and its slot in the lists
// it passes through on its way to the application. Counting it bounds the
// scan's memory, not only its bytes, when a text holds a great many small
// links (" magnet:" over and over makes an item of every 8 bytes).
inline constexpr std::size_t kLinkItemCost = 64;

// The output bound of one scan: once the items cut out of one text cost more
// than this (their bytes plus kLinkItemCost each), no more are cut from that
// text; those already cut stay, in order. So one scan appends at most
// kLinkScanOutputLimit plus the cost of its last item, however large or
// however full of links the text is. A whole-text item is not cut out and is
// not counted.
inline constexpr std::size_t kLinkScanOutputLimit = std::size_t{64} << 20;

// True for the bytes that end a link: 0x00 to 0x20, '"', '\'', ')', '<',
// '>' and ']'. Every other byte, 0x7F to 0xFF included, belongs to a link.
bool IsLinkTerminator(unsigned char byte);

// True when text begins with one of the six link prefixes. Nothing is
// trimmed or case-folded first; the empty text gives false.
bool StartsWithLinkPrefix(std::string_view text);

// The length of the link prefix that begins at position, or 0 when none does
// (also when position is at or past the end of text).
std::size_t LinkPrefixLengthAt(std::string_view text, std::size_t position);

// Replaces every "&amp;" by '&' in one pass from left to right; the output
// is not scanned again ("&amp;amp;" gives "&amp;").
std::string UnescapeAmp(std::string_view link);

// Cuts out the link that begins at position (where the caller guarantees a
// link prefix begins), cleans it and appends it to items: exactly one item.
// The link runs up to the first terminator byte or the end of text, loses
// its trailing '.', ',' and ';' bytes, then has "&amp;" decoded.
void CutOutLinkAt(std::string_view text, std::size_t position, DroppedItems& items);

// Scans text: at every position where a link prefix begins, in ascending
// order, cuts out the link there (CutOutLinkAt), also inside a link found
// earlier. Stops cutting once the items appended by this call cost more than
// output_limit (their bytes plus kLinkItemCost each). Returns that cost. Runs
// in time linear in the text's size plus the bytes appended.
std::size_t AppendLinksFromText(std::string_view text, DroppedItems& items,
                                std::size_t output_limit = kLinkScanOutputLimit);

// What one text format contributes, given its read and trimmed text: nothing
// for an empty text; the whole text, unchanged, as one item when it begins
// with a link prefix; otherwise the links that AppendLinksFromText finds.
void AppendTextOrLinks(std::string_view text, DroppedItems& items);

// The same, taking the text: a whole-text item is moved into the list, not
// copied (a dropped text can be many megabytes).
void AppendOwnedTextOrLinks(std::string&& text, DroppedItems& items);
