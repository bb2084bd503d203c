/*
 * Sorts a launch's arguments into a plan: a window of its own, an embedding start, or items to
 * forward. The two special forms are tested first and return early; otherwise the arguments are
 * turned into items one by one until one fails. Forwarding is all or nothing, so a single bad
 * argument keeps the whole launch to itself.
 */
#include "app/launch_rules.h"

#include <algorithm>
#include <utility>

#include "app/forwarding_protocol.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

char16_t AsciiLower(char16_t unit) {
  return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

}  // namespace

bool IsLaunchLink(std::u16string_view text) {
  return std::any_of(kLaunchLinkPrefixes.begin(), kLaunchLinkPrefixes.end(),
                     [text](std::u16string_view prefix) { return text.starts_with(prefix); });
}

bool IsValidUtf16(std::u16string_view text) {
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (IsHighSurrogate(text[index])) {
      // The end is tested first, so a high surrogate in last place never causes a read past the
      // text.
      if (index + 1 == text.size() || !IsLowSurrogate(text[index + 1])) return false;
      // Steps over the low half, which the next pass would otherwise reject as unpaired: D83D DE00
      // passes, DE00 alone does not.
      ++index;
    } else if (IsLowSurrogate(text[index])) {
      return false;
    }
  }
  return true;
}

bool IsEmbeddingArgument(std::u16string_view argument) {
  constexpr std::u16string_view kEmbedding = u"embedding";
  if (argument.size() != kEmbedding.size() + 1) return false;
  if (argument[0] != u'-' && argument[0] != u'/') return false;
  for (std::size_t index = 0; index < kEmbedding.size(); ++index) {
    if (AsciiLower(argument[index + 1]) != kEmbedding[index]) return false;
  }
  return true;
}

LaunchPlan PlanLaunch(std::vector<std::u16string> arguments, const ResolveExistingPath& resolve) {
  LaunchPlan plan;
  if (!arguments.empty() && arguments.front() == kNewWindowArgument) {
    plan.new_window = true;
    arguments.erase(arguments.begin());
    plan.application_arguments = std::move(arguments);
    return plan;
  }
  // COM starts its local server with this one argument alone; beside others
  // it is an argument like any other.
  if (arguments.size() == 1 && IsEmbeddingArgument(arguments.front())) {
    plan.embedding = true;
    return plan;
  }

  std::vector<std::u16string> items;
  items.reserve(arguments.size());
  for (const std::u16string& argument : arguments) {
    // Checked before the file system is asked: a name that cannot reach the
    // application intact is not an item.
    if (argument.empty() || !IsValidUtf16(argument)) break;
    if (IsLaunchLink(argument)) {
      items.push_back(argument);
      continue;
    }
    std::optional<std::u16string> path = resolve(argument);
    // The resolved path is tested, not the argument, because the path is what would be sent.
    if (!path || !IsForwardableItem(*path)) break;
    items.push_back(std::move(*path));
  }
  // A break above leaves fewer items than arguments: "a.mkv --x b.mkv" gives at most 1 against 3.
  // The empty test is needed because 0 equals 0.
  if (!arguments.empty() && items.size() == arguments.size() && FitsOneOpenRequest(items)) {
    plan.forward = true;
    plan.items = std::move(items);
  }
  // Filled for a forwarding plan too: the launch opens its own window with these when it finds no
  // primary.
  plan.application_arguments = std::move(arguments);
  return plan;
}
