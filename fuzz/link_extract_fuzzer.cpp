// The extraction of one dropped text: the whole text when it begins with a
// link prefix, otherwise every link the scan finds. Checks, for any bytes:
//  - nothing is read outside the input (AddressSanitizer; the input is an
//    exact-size heap copy);
//  - the result is item for item that of the plain reference rules;
//  - a scanned item begins with a link prefix and holds no terminator byte;
//  - the output bound: with a limit L, cutting stops once the items cost more
//    than L (their bytes and kLinkItemCost each), so all but the last item
//    cost at most L, and the items are the first ones of the unbounded scan.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drop/link_rules.h"
#include "link_reference.h"
#include "fuzz_invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  DroppedItems items;
  AppendTextOrLinks(text, items);
  DroppedItems expected;
  reference::AppendTextOrLinks(text, expected);
  Require(items == expected, "same items as the reference rules");
  DroppedItems owned;
  AppendOwnedTextOrLinks(std::string(text), owned);
  Require(owned == items, "the owning form gives the same items");

  if (!text.empty() && StartsWithLinkPrefix(text)) {
    Require(items.size() == 1 && items[0] == text, "a text with a prefix is one item, unchanged");
    return 0;
  }
  for (const std::string& item : items) {
    Require(StartsWithLinkPrefix(item), "a scanned item begins with a link prefix");
    for (unsigned char byte : item) {
      Require(!IsLinkTerminator(byte), "a scanned item holds no terminator byte");
    }
  }

  // A small limit taken from the input, so that the bound is reached often.
  const std::size_t limit = size == 0 ? 0 : data[0] % 64 * (kLinkItemCost / 16);
  DroppedItems bounded;
  const std::size_t appended = AppendLinksFromText(text, bounded, limit);
  DroppedItems bounded_expected;
  reference::AppendLinksFromText(text, bounded_expected, limit);
  Require(bounded == bounded_expected, "same bounded items as the reference rules");
  std::size_t total = 0;
  for (const std::string& item : bounded) total += item.size() + kLinkItemCost;
  Require(total == appended, "the cost of what was appended is reported");
  if (!bounded.empty()) {
    Require(total - bounded.back().size() - kLinkItemCost <= limit,
            "cutting stops once past the limit");
  }
  Require(bounded.size() <= items.size(), "the bound only removes items");
  for (std::size_t i = 0; i < bounded.size(); ++i) {
    Require(bounded[i] == items[i], "the bounded items are the first of the unbounded scan");
  }
  Require(bounded.size() == items.size() || total > limit,
          "cutting stops only once past the limit");
  return 0;
}
