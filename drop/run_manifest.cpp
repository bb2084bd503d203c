/*
 * Writes the lines of a run's manifest and reads them back into a list of entries. The writers
 * only build text; ParseRunManifest splits such text at its line feeds, checks the three header
 * lines and then replays the others in order, matching each made or not-made line with the intent
 * that still awaits its path. The path comes last on a line, after fields of fixed width, so it
 * may hold spaces without any quoting. One malformed line rejects the whole text, so callers get
 * either a complete reading or nothing.
 */
#include "drop/run_manifest.h"

#include <unordered_map>

#include "drop/text_block.h"

namespace {

constexpr std::string_view kFormatLine = "velunor-player-run-manifest 1";
constexpr std::string_view kRunFolderTag = "run";
constexpr std::string_view kManifestTag = "manifest";
constexpr char kIntentMark = '+';
constexpr char kMadeMark = '=';
constexpr char kNotMadeMark = '-';
constexpr std::size_t kVolumeDigits = 8;
constexpr std::size_t kIndexDigits = 16;
// Far longer than any path the player makes (32,767 UTF-16 units).
constexpr std::size_t kMaxPathBytes = 3 * 32767;
// How often a reading asks whether to stop: a few milliseconds' work.
constexpr std::size_t kLinesBetweenStops = 4096;

// Writes the highest digit first and drops bits above the width: 0x1F with two digits gives '1'
// from the shift by 4, then 'F' from the shift by 0.
void AppendHex(std::string& line, std::uint64_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t digit = digits; digit-- > 0;)
    line.push_back(kDigits[(value >> (4 * digit)) & 0xF]);
}

std::string IdText(const FileId& id) {
  std::string text;
  AppendHex(text, id.volume, kVolumeDigits);
  text.push_back(' ');
  AppendHex(text, id.index, kIndexDigits);
  return text;
}

// The count must be at most 16, or the shifts would push the first digits out of the 64 bits.
std::optional<std::uint64_t> ParseHex(std::string_view digits, std::size_t count) {
  if (digits.size() != count) return std::nullopt;
  std::uint64_t value = 0;
  for (const char digit : digits) {
    if (digit >= '0' && digit <= '9') {
      value = value << 4 | static_cast<std::uint64_t>(digit - '0');
    } else if (digit >= 'A' && digit <= 'F') {
      value = value << 4 | static_cast<std::uint64_t>(digit - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// "<volume> <index>" at the start of text, followed by a space or the end.
std::optional<FileId> ParseId(std::string_view& text) {
  const std::size_t length = kVolumeDigits + 1 + kIndexDigits;
  if (text.size() < length || text[kVolumeDigits] != ' ') return std::nullopt;
  const auto volume = ParseHex(text.substr(0, kVolumeDigits), kVolumeDigits);
  const auto index = ParseHex(text.substr(kVolumeDigits + 1, kIndexDigits), kIndexDigits);
  if (!volume || !index) return std::nullopt;
  // The view moves past the 25 bytes of the id only on success. What follows is left for the
  // caller to check: ParseTaggedId wants the end of the line, ParseEntryLine a space.
  text.remove_prefix(length);
  return FileId{static_cast<std::uint32_t>(*volume), *index};
}

std::optional<ManifestEntryKind> ParseKind(char mark) {
  // The values of the enum are the very characters written in a line, so a changed value would
  // make existing manifests unreadable.
  if (mark == static_cast<char>(ManifestEntryKind::kFile)) return ManifestEntryKind::kFile;
  if (mark == static_cast<char>(ManifestEntryKind::kFolder)) return ManifestEntryKind::kFolder;
  return std::nullopt;
}

bool IsSafeComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows drops trailing dots and spaces from a name in an ordinary path, so "a." would open the
  // file "a", which the manifest does not name.
  if (name.back() == '.' || name.back() == ' ') return false;
  for (const char byte : name) {
    // Where char is signed, the bytes of a multi-byte character are negative and would count as
    // control characters without this cast. They pass here; IsManifestPath has already checked
    // that they are well-formed.
    const auto unit = static_cast<unsigned char>(byte);
    if (unit < 0x20 || unit == 0x7F) return false;
    if (std::string_view("<>:\"/\\|?*").find(byte) != std::string_view::npos) return false;
  }
  return true;
}

// "<tag> <id>"
std::optional<FileId> ParseTaggedId(std::string_view line, std::string_view tag) {
  if (line.substr(0, tag.size()) != tag || line.size() <= tag.size() || line[tag.size()] != ' ') {
    return std::nullopt;
  }
  line.remove_prefix(tag.size() + 1);
  std::optional<FileId> id = ParseId(line);
  if (!id || !line.empty()) return std::nullopt;
  return id;
}

struct EntryLine {
  char mark = kIntentMark;
  ManifestEntry entry;
};

// "+ <kind> <path>", "= <kind> <id> <path>" or "- <kind> <path>"
std::optional<EntryLine> ParseEntryLine(std::string_view line) {
  // Four bytes are the mark, the kind and their two spaces. The path may still be empty at this
  // point; IsManifestPath refuses that below.
  if (line.size() < 4 || line[1] != ' ' || line[3] != ' ') return std::nullopt;
  if (line[0] != kIntentMark && line[0] != kMadeMark && line[0] != kNotMadeMark) {
    return std::nullopt;
  }
  EntryLine parsed;
  parsed.mark = line[0];
  const std::optional<ManifestEntryKind> kind = ParseKind(line[2]);
  if (!kind) return std::nullopt;
  parsed.entry.kind = *kind;
  line.remove_prefix(4);
  // Only a made line carries an id. In "= F 0000002A 0000000000000100 1\a.txt" the first four
  // bytes are gone by now, ParseId takes the next 25, and the space before "1\a.txt" is removed
  // last.
  if (parsed.mark == kMadeMark) {
    parsed.entry.id = ParseId(line);
    if (!parsed.entry.id || line.empty() || line[0] != ' ') return std::nullopt;
    line.remove_prefix(1);
  }
  if (!IsManifestPath(line)) return std::nullopt;
  parsed.entry.path = std::string(line);
  return parsed;
}

}  // namespace

std::string ManifestHeader(const FileId& run_folder, const FileId& manifest) {
  std::string header(kFormatLine);
  header += '\n';
  header += kRunFolderTag;
  header += ' ' + IdText(run_folder) + '\n';
  header += kManifestTag;
  header += ' ' + IdText(manifest) + '\n';
  return header;
}

// The path is written as it is given. One that IsManifestPath refuses makes ParseRunManifest
// reject the whole manifest later, so callers must pass only paths that it accepts.
std::string ManifestIntentLine(ManifestEntryKind kind, std::string_view path) {
  std::string line{kIntentMark, ' ', static_cast<char>(kind), ' '};
  line += path;
  line += '\n';
  return line;
}

std::string ManifestNotMadeLine(ManifestEntryKind kind, std::string_view path) {
  std::string line{kNotMadeMark, ' ', static_cast<char>(kind), ' '};
  line += path;
  line += '\n';
  return line;
}

std::string ManifestMadeLine(ManifestEntryKind kind, const FileId& id, std::string_view path) {
  std::string line{kMadeMark, ' ', static_cast<char>(kind), ' '};
  line += IdText(id);
  line += ' ';
  line += path;
  line += '\n';
  return line;
}

std::optional<RunManifest> ParseRunManifest(std::string_view text,
                                            const std::function<bool()>& stopped) {
  // The lines, and the keys of the map below, are views into the caller's buffer. Moving the front
  // of text changes only the local view, not the bytes they point to.
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = text.find('\n');
    // A line cut short by the end of the run is not one.
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() < 3 || lines[0] != kFormatLine) return std::nullopt;
  const std::optional<FileId> run_folder = ParseTaggedId(lines[1], kRunFolderTag);
  const std::optional<FileId> manifest = ParseTaggedId(lines[2], kManifestTag);
  if (!run_folder || !manifest) return std::nullopt;
  RunManifest parsed{*run_folder, *manifest, {}};
  // Entries written but not yet made, by path: copies that run at the same
  // time write their lines between each other's.
  std::unordered_map<std::string_view, std::size_t> awaiting;
  for (std::size_t index = 3; index < lines.size(); ++index) {
    if (index % kLinesBetweenStops == 0 && stopped && stopped()) return std::nullopt;
    std::optional<EntryLine> line = ParseEntryLine(lines[index]);
    if (!line) return std::nullopt;
    // Taken from the manifest's text and not from the entry: the entry is moved into the vector
    // below, and the vector moves its strings when it grows, either of which could leave a key
    // dangling. The path ends the line, so its size is enough to find it.
    const std::string_view path =
        lines[index].substr(lines[index].size() - line->entry.path.size());
    const auto intent = awaiting.find(path);
    const bool completes =
        intent != awaiting.end() && parsed.entries[intent->second].kind == line->entry.kind;
    if (line->mark == kIntentMark) {
      // A second intent for the same path takes over the wait; the earlier entry stays in the list
      // without an id.
      awaiting[path] = parsed.entries.size();
      parsed.entries.push_back(std::move(line->entry));
    } else if (line->mark == kMadeMark) {
      if (completes) {
        parsed.entries[intent->second].id = line->entry.id;
        awaiting.erase(intent);
      } else {
        // A made line without a matching intent still counts, as an entry of its own placed where
        // the line stands.
        parsed.entries.push_back(std::move(line->entry));
      }
    } else {
      // Only an entry still awaiting creation can turn out not made.
      if (!completes) return std::nullopt;
      // Emptied here and removed after the loop, because the map holds indexes into entries and
      // erasing now would shift them. An empty path is a clear mark, as no parsed line can have
      // one. "+ F 1\a", "+ F 1\b", "- F 1\a" leaves only 1\b.
      parsed.entries[intent->second].path.clear();
      awaiting.erase(intent);
    }
  }
  std::erase_if(parsed.entries, [](const ManifestEntry& entry) { return entry.path.empty(); });
  return parsed;
}

bool IsManifestPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes || !IsValidUtf8(path)) return false;
  while (true) {
    const std::size_t separator = path.find('\\');
    // A backslash at the start, at the end or doubled yields an empty component, and a drive such
    // as "C:" holds a colon, so absolute paths are refused here too.
    if (!IsSafeComponent(path.substr(0, separator))) return false;
    if (separator == std::string_view::npos) return true;
    path.remove_prefix(separator + 1);
  }
}
