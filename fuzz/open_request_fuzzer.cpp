// The reading of a forwarded launch's request, for any bytes: another process
// of the user writes them into the running player. Whatever the bytes, a
// request read is within every limit, each of its items is one the player
// takes, and writing the items again gives exactly the bytes read (the format
// has one way to write each request).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/forwarding_protocol.h"
#include "fuzz_invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DecodedOpenRequest request = DecodeOpenRequest(data, size);
  if (request.fault != OpenRequestFault::kNone) {
    Require(request.items.empty(), "a refused request gives no items");
    return 0;
  }
  Require(!request.items.empty() && request.items.size() <= kMaxOpenItems, "within the item limit");
  for (const std::u16string& item : request.items) {
    Require(IsForwardableItem(item), "every item is one the player takes");
  }
  const std::vector<std::uint8_t> again = EncodeOpenRequest(request.items);
  Require(again.size() == size && std::equal(again.begin(), again.end(), data),
          "the items written again are the bytes read");
  return 0;
}
