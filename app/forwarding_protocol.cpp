/*
 * Packs a launch's items into one block of bytes and unpacks it again under the same limits.
 * Encoding checks the whole list first and then writes the header and the items; decoding checks
 * each count and length before using it and puts each item through the same test the encoder used.
 * The functions share no state, and the first fault ends the decoding with no items.
 */
#include "app/forwarding_protocol.h"

#include <algorithm>
#include <array>

#include "app/launch_rules.h"

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'V', 'P', 'O', 'R'};

bool IsDriveLetter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

// "C:\a" passes; "C:a", which depends on the drive's current folder, and "C:/a" do not.
bool IsAbsolutePath(std::u16string_view item) {
  if (item.size() >= 3 && IsDriveLetter(item[0]) && item[1] == u':' && item[2] == u'\\') {
    return true;
  }
  return item.size() >= 3 && item[0] == u'\\' && item[1] == u'\\';
}

// Lowest byte first, whatever the machine's own order: 258 becomes 2, 1, 0, 0.
void AppendNumber(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::uint32_t ReadNumber(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Must match what EncodeOpenRequest writes: one item of 3 units takes 12 + 4 + 6 = 22 bytes.
std::size_t RequestSize(const std::vector<std::u16string>& items) {
  std::size_t size = kOpenRequestHeaderSize;
  for (const std::u16string& item : items) size += 4 + 2 * item.size();
  return size;
}

DecodedOpenRequest Refused(OpenRequestFault fault) { return DecodedOpenRequest{{}, fault}; }

}  // namespace

bool IsForwardableItem(std::u16string_view item) {
  if (item.empty() || item.size() > kMaxOpenItemUnits) return false;
  if (item.find(u'\0') != std::u16string_view::npos || !IsValidUtf16(item)) return false;
  return IsLaunchLink(item) || IsAbsolutePath(item);
}

bool FitsOneOpenRequest(const std::vector<std::u16string>& items) {
  if (items.empty() || items.size() > kMaxOpenItems) return false;
  if (!std::all_of(items.begin(), items.end(),
                   [](const std::u16string& item) { return IsForwardableItem(item); })) {
    return false;
  }
  return RequestSize(items) <= kMaxOpenRequestBytes;
}

std::vector<std::uint8_t> EncodeOpenRequest(const std::vector<std::u16string>& items) {
  // An empty result cannot be mistaken for a request, which has at least its header's 12 bytes.
  if (!FitsOneOpenRequest(items)) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(RequestSize(items));
  bytes.insert(bytes.end(), kMagic.begin(), kMagic.end());
  AppendNumber(bytes, kOpenRequestVersion);
  AppendNumber(bytes, static_cast<std::uint32_t>(items.size()));
  for (const std::u16string& item : items) {
    AppendNumber(bytes, static_cast<std::uint32_t>(item.size()));
    for (const char16_t unit : item) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
  }
  return bytes;
}

DecodedOpenRequest DecodeOpenRequest(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxOpenRequestBytes) return Refused(OpenRequestFault::kOversized);
  if (data == nullptr || size < kOpenRequestHeaderSize) {
    return Refused(OpenRequestFault::kTruncated);
  }
  if (!std::equal(kMagic.begin(), kMagic.end(), data) ||
      ReadNumber(data + 4) != kOpenRequestVersion) {
    return Refused(OpenRequestFault::kNotARequest);
  }
  const std::uint32_t count = ReadNumber(data + 8);
  if (count == 0) return Refused(OpenRequestFault::kNoItems);
  if (count > kMaxOpenItems) return Refused(OpenRequestFault::kTooManyItems);

  std::size_t at = kOpenRequestHeaderSize;
  DecodedOpenRequest request;
  // Each item takes at least its four-byte length: a count the bytes cannot
  // hold is not believed when reserving.
  request.items.reserve(std::min<std::size_t>(count, (size - at) / 4));
  for (std::uint32_t index = 0; index < count; ++index) {
    // The position never passes size, so this subtraction cannot wrap around.
    if (size - at < 4) return Refused(OpenRequestFault::kTruncated);
    const std::uint32_t units = ReadNumber(data + at);
    at += 4;
    if (units > kMaxOpenItemUnits) return Refused(OpenRequestFault::kItemTooLong);
    // Compared in whole units, so the claimed length is not multiplied: 5 bytes left hold 2 units,
    // and a claim of 3 is refused before the string is allocated.
    if ((size - at) / 2 < units) return Refused(OpenRequestFault::kTruncated);
    std::u16string item(units, u'\0');
    for (std::uint32_t unit = 0; unit < units; ++unit, at += 2) {
      item[unit] = static_cast<char16_t>(data[at] | data[at + 1] << 8);
    }
    // One bad item refuses the whole request, including the items already read.
    if (!IsForwardableItem(item)) return Refused(OpenRequestFault::kInvalidItem);
    request.items.push_back(std::move(item));
  }
  // Without this, a count lower than the items sent would drop the rest unnoticed.
  if (at != size) return Refused(OpenRequestFault::kTrailingBytes);
  return request;
}
