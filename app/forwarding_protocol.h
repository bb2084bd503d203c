// What a launch and the running player say to each other: the request that
// carries a launch's items, its limits, and the one-byte replies. Pure code,
// no Windows types; builds in every tree and is fuzzed.
//
// The exchange, one message each way at a time, decides at one point which
// side takes the items:
//   launch  -> player   the request
//   player  -> launch   kReadyReply (it can take them) or kRefusedReply
//   launch  -> player   kTakeReply, only while the launch still waits; it
//                       then exits. The player delivers only after reading it.
// A launch that gives up closes the connection instead, so the player never
// delivers what it was sent.
//
// A request, all numbers 32-bit little-endian:
//   "VPOR"  version (1)  item count  then per item: unit count, the UTF-16LE units
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint32_t kOpenRequestVersion = 1;
inline constexpr std::size_t kOpenRequestHeaderSize = 12;

// Limits of one request, and of anything else that hands the player items
// (the open verb's server). A path is at most 32,767 UTF-16 units on Windows.
inline constexpr std::size_t kMaxOpenItems = 65536;
inline constexpr std::size_t kMaxOpenItemUnits = 32767;
inline constexpr std::size_t kMaxOpenRequestBytes = std::size_t{16} << 20;

// A launch waits this long for kReadyReply; a player that has sent it waits
// kTakeWaitMs for kTakeReply, far longer than any launch can still be waiting.
inline constexpr std::uint64_t kForwardingPatienceMs = 2000;
inline constexpr std::uint64_t kTakeWaitMs = 2 * kForwardingPatienceMs;

// The replies, each a message of one byte.
inline constexpr std::uint8_t kReadyReply = 'R';
inline constexpr std::uint8_t kRefusedReply = 'N';
inline constexpr std::uint8_t kTakeReply = 'T';

// What the player accepts as one item: 1 to kMaxOpenItemUnits units of
// valid UTF-16 without U+0000, and either a launch link or an absolute path
// ("X:\..." or "\\...").
bool IsForwardableItem(std::u16string_view item);

// True when 1 to kMaxOpenItems items, each forwardable, make a request of
// at most kMaxOpenRequestBytes.
bool FitsOneOpenRequest(const std::vector<std::u16string>& items);

// The request's bytes; empty when the items do not fit one request.
std::vector<std::uint8_t> EncodeOpenRequest(const std::vector<std::u16string>& items);

// Why a request was refused.
enum class OpenRequestFault {
  kNone,
  kTruncated,    // ends inside its header or inside an item
  kOversized,    // more than kMaxOpenRequestBytes
  kNotARequest,  // another magic or version
  kNoItems,
  kTooManyItems,   // more than kMaxOpenItems
  kItemTooLong,    // more than kMaxOpenItemUnits units
  kInvalidItem,    // empty, not valid UTF-16, holds U+0000, or neither a link nor an absolute path
  kTrailingBytes,  // bytes after the last item
};

struct DecodedOpenRequest {
  // Empty unless fault is kNone.
  std::vector<std::u16string> items;
  OpenRequestFault fault = OpenRequestFault::kNone;
};

// Reads a request from bytes another process sent: nothing is read past
// data + size, and only a request that is whole and within every limit gives
// items. Memory taken stays within a small multiple of size.
DecodedOpenRequest DecodeOpenRequest(const std::uint8_t* data, std::size_t size);
