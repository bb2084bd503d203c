// The reading of a run's manifest, for any bytes: a manifest is read at the
// start from folders that anyone who can write the temporary folder could
// have planted. Whatever the bytes, every path read back is one IsManifestPath
// accepts (no way out of the run's folder), and what is read back is written
// and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "drop/run_manifest.h"
#include "fuzz_invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<RunManifest> manifest = ParseRunManifest(text);
  // Asked whether to stop and never told to, a reading reads the same.
  const std::optional<RunManifest> asked = ParseRunManifest(text, [] { return false; });
  Require(asked.has_value() == manifest.has_value(), "asking to stop changes nothing");
  if (!manifest) return 0;
  Require(asked->entries.size() == manifest->entries.size(), "as many entries when asked");
  std::string written = ManifestHeader(manifest->run_folder, manifest->manifest);
  for (const ManifestEntry& entry : manifest->entries) {
    Require(IsManifestPath(entry.path), "a path read back is one the player could make");
    written += ManifestIntentLine(entry.kind, entry.path);
    if (entry.id) written += ManifestMadeLine(entry.kind, *entry.id, entry.path);
  }
  const std::optional<RunManifest> again = ParseRunManifest(written);
  Require(again.has_value(), "what was read back reads again");
  Require(again->run_folder == manifest->run_folder && again->manifest == manifest->manifest,
          "the ids read again");
  Require(again->entries.size() == manifest->entries.size(), "as many entries");
  for (std::size_t index = 0; index < again->entries.size(); ++index) {
    Require(again->entries[index].kind == manifest->entries[index].kind, "the same kind");
    Require(again->entries[index].path == manifest->entries[index].path, "the same path");
    Require(again->entries[index].id == manifest->entries[index].id, "the same id");
  }
  return 0;
}
