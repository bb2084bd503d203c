/*
 * Turns the name a drop gives into path components that Windows accepts as file names.
 * SafeRelativePath skips a drive, share or device prefix, splits the rest at either slash and
 * passes each part through SafeName, which replaces forbidden units, trims the end, shortens and
 * sidesteps device names. IsSafeName tests a finished name against the same rules without changing
 * it. ShortenName and NumberedName take units from the stem before the extension to meet a limit.
 * Lengths are counted in UTF-16 units, and cuts avoid splitting a surrogate pair.
 */
#include "drop/virtual_file_names.h"

#include <algorithm>
#include <array>

namespace {

constexpr char16_t kReplacement = u'_';

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}
char16_t AsciiUpper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - 32 : unit; }

bool IsForbiddenCharacter(char16_t unit) {
  if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return true;
  switch (unit) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'/':
    case u'\\':
    case u'|':
    case u'?':
    case u'*':
      return true;
    default:
      return false;
  }
}

bool IsTrailingTrimmed(char16_t unit) { return unit == u'.' || unit == u' '; }

void TrimTrailingDotsAndSpaces(std::u16string& name) {
  while (!name.empty() && IsTrailingTrimmed(name.back())) name.pop_back();
}

// Where the extension starts, or the name's size when it has none.
std::size_t ExtensionStart(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  // A dot in front starts a name, not an extension: .profile has none.
  if (dot == std::u16string_view::npos || dot == 0) return name.size();
  // The dot counts toward this limit; a longer tail is treated as part of the stem, so shortening
  // may cut into it.
  if (name.size() - dot > kMaxExtensionUnits) return name.size();
  return dot;
}

// The first units of text, at most count, without a high surrogate cut off
// from its pair.
std::u16string_view Head(std::u16string_view text, std::size_t count) {
  if (count >= text.size()) return text;
  // Cutting between the halves would leave a lone surrogate, which IsSafeName refuses, so the
  // result is one unit shorter instead.
  if (count > 0 && IsHighSurrogate(text[count - 1])) --count;
  return text.substr(0, count);
}

bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (AsciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Replaces every unit SafeName does not keep; pairs of surrogates stay.
std::u16string ReplaceForbidden(std::u16string_view name) {
  std::u16string safe(name);
  for (std::size_t i = 0; i < safe.size(); ++i) {
    const char16_t unit = safe[i];
    if (IsHighSurrogate(unit) && i + 1 < safe.size() && IsLowSurrogate(safe[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit) || IsForbiddenCharacter(unit)) {
      safe[i] = kReplacement;
    }
  }
  return safe;
}

// The length of a leading drive, root, UNC share or device prefix, separators
// counted as they come.
std::size_t PrefixLength(std::u16string_view path) {
  // Gives the position just past the component and its separator, or the end of the path.
  const auto skip_component = [&](std::size_t at) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    return at < path.size() ? at + 1 : at;
  };
  const bool device = path.size() >= 4 && IsSeparator(path[0]) &&
                      (IsSeparator(path[1]) || path[1] == u'?') &&
                      (path[2] == u'?' || path[2] == u'.') && IsSeparator(path[3]);
  if (device) {
    // "\\?\UNC\server\share\", or the drive, volume or device it names.
    const std::size_t after = 4;
    if (path.size() >= after + 4 && EqualsIgnoringAsciiCase(path.substr(after, 3), u"UNC") &&
        IsSeparator(path[after + 3])) {
      return skip_component(skip_component(after + 4));
    }
    return skip_component(after);
  }
  // For \\server\share\a.txt the two skips go to 9 and then to 15, which leaves a.txt.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    return skip_component(skip_component(2));
  }
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':') return 2;
  return 0;
}

}  // namespace

bool IsReservedDeviceName(std::u16string_view name) {
  // What follows the first dot does not matter, nor do blanks before it: "nul .tar.gz" has the
  // base "nul" and is reserved.
  std::u16string_view base = name.substr(0, std::min(name.find(u'.'), name.size()));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kFixed = {u"CON", u"PRN",    u"AUX",
                                                                u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view reserved : kFixed) {
    if (EqualsIgnoringAsciiCase(base, reserved)) return true;
  }
  // The names left to test are three letters and one digit: COM1 matches, while COM10 has five
  // units and does not.
  if (base.size() != 4) return false;
  const bool serial = EqualsIgnoringAsciiCase(base.substr(0, 3), u"COM");
  const bool parallel = EqualsIgnoringAsciiCase(base.substr(0, 3), u"LPT");
  if (!serial && !parallel) return false;
  // Superscript one, two and three count as digits here.
  const char16_t digit = base[3];
  return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
         digit == u'\u00B3';
}

std::u16string ShortenName(std::u16string_view name, std::size_t max_units) {
  if (name.size() <= max_units) return std::u16string(name);
  const std::size_t extension_start = ExtensionStart(name);
  const std::u16string_view extension = name.substr(extension_start);
  const std::size_t room = max_units > extension.size() ? max_units - extension.size() : 0;
  std::u16string shortened(Head(name.substr(0, extension_start), room));
  TrimTrailingDotsAndSpaces(shortened);
  if (extension.size() <= max_units) shortened += extension;
  return shortened;
}

std::u16string NumberedName(std::u16string_view name, unsigned number, std::size_t max_units) {
  const std::size_t extension_start = ExtensionStart(name);
  const std::u16string_view extension = name.substr(extension_start);
  std::u16string suffix = u" (";
  for (char digit : std::to_string(number)) suffix.push_back(static_cast<char16_t>(digit));
  suffix += u")";
  // For report.txt with .txt as its extension, number 2 and a limit of 12, " (2)" and ".txt" take
  // 8 units, which leaves 4 for the stem: "repo (2).txt".
  const std::size_t fixed = suffix.size() + extension.size();
  const std::size_t room = max_units > fixed ? max_units - fixed : 0;
  std::u16string numbered(Head(name.substr(0, extension_start), room));
  return numbered + suffix + std::u16string(extension);
}

std::u16string SafeName(std::u16string_view name, std::size_t max_units) {
  max_units = std::max(max_units, kMinNameUnits);
  std::u16string safe = ReplaceForbidden(name);
  // Trimmed before the extension is looked for, so that the last dot of "a.txt." is the one before
  // txt. A name of dots and blanks alone, such as "..", becomes empty.
  TrimTrailingDotsAndSpaces(safe);
  safe = ShortenName(safe, max_units);
  TrimTrailingDotsAndSpaces(safe);
  // Checked after shortening, because a cut that falls in a run of blanks after "con" can itself
  // leave con.txt. Such a name gets the mark in front: _con.txt.
  if (IsReservedDeviceName(safe)) {
    // A leading mark survives any later shortening, which cuts at the end.
    safe = ShortenName(std::u16string(1, kReplacement) + safe, max_units);
  }
  return safe;
}

bool IsSafeName(std::u16string_view name, std::size_t max_units) {
  if (name.empty() || name.size() > max_units) return false;
  if (IsTrailingTrimmed(name.back())) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= name.size() || !IsLowSurrogate(name[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(unit) || IsForbiddenCharacter(unit)) {
      return false;
    }
  }
  return !IsReservedDeviceName(name);
}

std::vector<std::u16string> SafeRelativePath(std::u16string_view name,
                                             std::size_t first_max_units) {
  std::vector<std::u16string> components;
  std::size_t at = PrefixLength(name);
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    // The caller's limit holds for the first part that is kept; parts dropped before it do not use
    // it up.
    std::u16string safe =
        SafeName(name.substr(at, end - at), components.empty() ? first_max_units : kMaxNameUnits);
    // Doubled slashes, "." and ".." all come out empty and are left out, so no component names a
    // parent folder: C:\..\docs\a?.txt gives docs and a_.txt.
    if (!safe.empty()) components.push_back(std::move(safe));
    // After the last part this is name.size() + 1, which ends the loop; a closing separator costs
    // one more pass with an empty part.
    at = end + 1;
  }
  return components;
}
