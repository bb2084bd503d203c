/*
 * Turns the text of an allow list into rules of regular expressions and filters snapshot changes
 * through them. Parse reads the text line by line: a set line stores a named pattern, and a
 * folder, file, key or value line has its placeholders expanded, then gives one rule for each
 * reading. Sets are seen only by the lines below them, and the first bad line ends the reading
 * with an object that holds an error and no rules. Disallowed then tests each change against the
 * rules, and also lets a container through when an allowed file or value lies in it.
 */
#include "tests/packaging/allowed_changes.h"

#include <windows.h>

#include <algorithm>
#include <sstream>

#include "win32/utf8_conversion.h"

namespace velunor_test {
namespace {

// Lines are split at the newline alone, so the carriage return of a CRLF file is stripped here.
std::wstring Trim(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t\r");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

// A pattern as a whole-text regex: ** any text, * any text within one path
// part, everything else as written.
std::wregex PatternRegex(const std::wstring& pattern) {
  std::wstring expression;
  for (std::size_t index = 0; index < pattern.size(); ++index) {
    const wchar_t c = pattern[index];
    if (c == L'*') {
      if (index + 1 < pattern.size() && pattern[index + 1] == L'*') {
        expression += L".*";
        ++index;
      } else {
        expression += L"[^\\\\]*";
      }
    } else if (std::wstring_view(L"\\^$.|?+()[]{}").find(c) != std::wstring_view::npos) {
      // For example, a.b* becomes a\.b[^\\]*, which matches a.bc but neither axb nor a.b\c.
      expression += L'\\';
      expression += c;
    } else {
      expression += c;
    }
  }
  return std::wregex(expression, std::regex::ECMAScript | std::regex::icase);
}

// Every reading of a text, left to right: a fact's {Name} replaced by each
// of its texts as they are, a set's by each of its patterns, read in turn.
// An unknown name is kept in `unknown`.
std::vector<std::wstring> Expand(const std::wstring& text, const AllowedChangeFacts& facts,
                                 const AllowedChangeFacts& sets, std::wstring& unknown) {
  const std::size_t open = text.find(L'{');
  const std::size_t close = open == std::wstring::npos ? open : text.find(L'}', open);
  // Without a complete pair of braces the text is its own single reading, which also ends the
  // recursion.
  if (close == std::wstring::npos) return {text};
  const std::wstring head = text.substr(0, open), name = text.substr(open + 1, close - open - 1),
                     tail = text.substr(close + 1);
  std::vector<std::wstring> readings;
  if (const auto fact = facts.find(name); fact != facts.end()) {
    // Every value is combined with every reading of the tail, so placeholders with two and three
    // texts give six readings. A fact with no texts gives none, and so no rule, without an error.
    for (const std::wstring& value : fact->second) {
      for (const std::wstring& rest : Expand(tail, facts, sets, unknown))
        readings.push_back(head + value + rest);
    }
  } else if (const auto set = sets.find(name); set != sets.end()) {
    for (const std::wstring& pattern : set->second) {
      for (const std::wstring& rest : Expand(pattern + tail, facts, sets, unknown))
        readings.push_back(head + rest);
    }
  } else {
    unknown = name;
  }
  return readings;
}

// Whether a file or value lies in a folder or key, at any depth (a value's
// path is its key's).
bool Holds(const SnapshotItem& container, const SnapshotItem& inner) {
  const std::wstring& outer = container.path;
  const std::wstring& path = inner.path;
  if (path.size() < outer.size() ||
      CompareStringOrdinal(path.data(), static_cast<int>(outer.size()), outer.data(),
                           static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL)
    return false;
  if (path.size() == outer.size()) return inner.kind == SnapshotItem::Kind::kValue;
  // The separator is needed: C:\App holds C:\App\x but not C:\Apple.
  return path[outer.size()] == L'\\';
}

bool IsContainer(SnapshotItem::Kind kind) {
  return kind == SnapshotItem::Kind::kFolder || kind == SnapshotItem::Kind::kKey;
}

}  // namespace

AllowedChanges AllowedChanges::Parse(const std::string& utf8_text,
                                     const AllowedChangeFacts& facts) {
  AllowedChanges allowed;
  AllowedChangeFacts sets;
  std::wistringstream lines(Utf8ToUtf16(utf8_text));
  std::wstring line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == L'#') continue;
    const std::size_t space = line.find(L' ');
    const std::wstring kind = line.substr(0, space);
    const std::wstring rest = space == std::wstring::npos ? L"" : Trim(line.substr(space + 1));
    const auto fail = [number](const std::string& why) {
      AllowedChanges failed;
      failed.error_ = "allowed changes, line " + std::to_string(number) + ": " + why;
      return failed;
    };
    if (kind == L"set") {
      const std::size_t equals = rest.find(L'=');
      if (equals == std::wstring::npos) return fail("a set without '='");
      const std::wstring name = Trim(rest.substr(0, equals));
      // Expand looks in the facts first, so such a set would silently have no effect.
      if (facts.contains(name)) return fail("a set of a name the test gives");
      // Repeating a set line adds a pattern to the name.
      sets[name].push_back(Trim(rest.substr(equals + 1)));
      continue;
    }
    static const std::map<std::wstring, SnapshotItem::Kind> kKinds = {
        {L"folder", SnapshotItem::Kind::kFolder},
        {L"file", SnapshotItem::Kind::kFile},
        {L"key", SnapshotItem::Kind::kKey},
        {L"value", SnapshotItem::Kind::kValue}};
    const auto found_kind = kKinds.find(kind);
    if (found_kind == kKinds.end()) return fail("no such kind of line");
    Rule rule{found_kind->second, {}, {}, {}};

    std::wstring unknown;
    for (const std::wstring& reading : Expand(rest, facts, sets, unknown)) {
      std::vector<std::wstring> fields;
      std::wistringstream parts(reading);
      for (std::wstring field; std::getline(parts, field, L'|');) fields.push_back(Trim(field));
      // std::getline yields no empty last field, so a value line ending in | would come out one
      // short. With this, key|name| has three fields, the last matching only empty data.
      if (!reading.empty() && reading.back() == L'|') fields.emplace_back();
      const std::size_t expected = rule.kind == SnapshotItem::Kind::kValue ? 3 : 1;
      if (fields.size() != expected)
        return fail("expected " + std::to_string(expected) + " fields");
      rule.path = PatternRegex(fields[0]);
      rule.name = PatternRegex(expected == 3 ? fields[1] : L"");
      rule.data = PatternRegex(expected == 3 ? fields[2] : L"");
      allowed.rules_.push_back(rule);
    }
    // Checked even when rules were added: a set with several patterns can give readings for some
    // while another names something unknown.
    if (!unknown.empty()) return fail("unknown placeholder {" + Utf16ToUtf8(unknown) + "}");
  }
  return allowed;
}

bool AllowedChanges::Allows(const SnapshotItem& item) const {
  const bool is_value = item.kind == SnapshotItem::Kind::kValue;
  return std::any_of(rules_.begin(), rules_.end(), [&](const Rule& rule) {
    // The kind must be the same and regex_match must cover the whole path, so a folder's rule does
    // not reach the files in it.
    return rule.kind == item.kind && std::regex_match(item.path, rule.path) &&
           (!is_value ||
            (std::regex_match(item.name, rule.name) && std::regex_match(item.data, rule.data)));
  });
}

std::vector<SnapshotChange> AllowedChanges::Disallowed(
    const std::vector<SnapshotChange>& changes) const {
  std::vector<SnapshotChange> disallowed;
  for (const SnapshotChange& change : changes) {
    if (Allows(change.item)) continue;
    // A folder or key that holds an allowed change of the same direction.
    if (IsContainer(change.item.kind) &&
        std::any_of(changes.begin(), changes.end(), [&](const SnapshotChange& inner) {
          // An allowed container does not count, so an empty subfolder, though allowed, does not
          // excuse its parent. An added file does not excuse a removed folder either.
          return inner.added == change.added && !IsContainer(inner.item.kind) &&
                 Holds(change.item, inner.item) && Allows(inner.item);
        }))
      continue;
    disallowed.push_back(change);
  }
  return disallowed;
}

}  // namespace velunor_test
