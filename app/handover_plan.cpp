/*
 * Divides a list of items between a command line and requests. Both counting functions begin at
 * the given index, stop at the first item that does not fit and return how many they took, so
 * index plus count is where the caller goes on.
 */
#include "app/handover_plan.h"

#include "app/forwarding_protocol.h"

std::u16string QuotedArgument(std::u16string_view argument) {
  std::u16string quoted = u"\"";
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
    // Backslashes are held back until the next unit shows whether they stand before a quote: one
    // backslash and a quote become three backslashes and a quote.
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; others stay.
    quoted.append(unit == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
    backslashes = 0;
    quoted.push_back(unit);
  }
  // Before the closing quote, backslashes are doubled too.
  quoted.append(2 * backslashes, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

std::size_t AppendItemsThatFit(std::u16string& command_line,
                               const std::vector<std::u16string>& items, std::size_t first) {
  std::size_t appended = 0;
  for (std::size_t index = first; index < items.size(); ++index) {
    const std::u16string quoted = QuotedArgument(items[index]);
    if (command_line.size() + 1 + quoted.size() > kMaxCommandLineUnits) break;
    command_line += u' ';
    command_line += quoted;
    ++appended;
  }
  return appended;
}

std::size_t ItemsForOneRequest(const std::vector<std::u16string>& items, std::size_t first) {
  std::size_t bytes = kOpenRequestHeaderSize;
  std::size_t count = 0;
  for (std::size_t index = first; index < items.size() && count < kMaxOpenItems; ++index) {
    const std::u16string& item = items[index];
    if (!IsForwardableItem(item)) break;
    // The item's share of the request, as EncodeOpenRequest writes it.
    const std::size_t size = 4 + 2 * item.size();
    if (bytes + size > kMaxOpenRequestBytes) break;
    bytes += size;
    ++count;
  }
  return count;
}
