// The record a run keeps of every file and folder it creates in its folder,
// so that it removes only what it wrote: at its close, and at the next start
// when it ended without closing. Each entry is written before its creation
// and again, with the file id, right after it; a crash leaves a record that
// covers every file. The record is text, one line each. Pure code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What tells one file from another on a machine: the volume's serial number
// and the file's index on it.
struct FileId {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;

  friend bool operator==(const FileId&, const FileId&) = default;
};

enum class ManifestEntryKind : char { kFile = 'F', kFolder = 'D' };

struct ManifestEntry {
  ManifestEntryKind kind = ManifestEntryKind::kFile;
  // Inside the run's folder, components joined by '\', in UTF-8.
  std::string path;
  // None when the run stopped between writing the entry and creating it.
  std::optional<FileId> id;
};

struct RunManifest {
  FileId run_folder;
  FileId manifest;
  // In the order they were created: every folder before what it holds.
  std::vector<ManifestEntry> entries;
};

// The first lines: the format, then the ids of the run's folder and of the
// manifest file itself.
std::string ManifestHeader(const FileId& run_folder, const FileId& manifest);

// The line written before an entry is created, the one written after, and
// the one written when it could not be created (the name was taken, so what
// is there is not the run's).
std::string ManifestIntentLine(ManifestEntryKind kind, std::string_view path);
std::string ManifestMadeLine(ManifestEntryKind kind, const FileId& id, std::string_view path);
std::string ManifestNotMadeLine(ManifestEntryKind kind, std::string_view path);

// Reads a manifest back. A last line without its line feed (the run stopped
// while writing it) is left out; any other line that is not one of the above,
// or names a path that IsManifestPath refuses, makes the whole manifest
// unreadable, and nothing is taken from it. None as well once `stopped`,
// asked every few thousand lines, says so: a manifest may be large.
std::optional<RunManifest> ParseRunManifest(std::string_view text,
                                            const std::function<bool()>& stopped = {});

// True for a relative path whose every component is a name the player could
// have made: well-formed UTF-8, no control characters, none of < > : " / | ?
// *, not "." or "..", no trailing dot or space. Nothing else is ever opened
// from a manifest.
bool IsManifestPath(std::string_view path);

// The manifest's name in the run's folder, beside the numbered drop folders.
inline constexpr char16_t kManifestFileName[] = u"manifest";
