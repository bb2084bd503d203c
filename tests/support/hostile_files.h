// A hostile file system for the tests of what the player deletes: links
// planted where the player's folders are or will be, folders of another
// user, and canaries that must stay exactly as they are. Links are Unix
// symbolic links made through the prefix's drive: Wine shows one that leads
// to a folder as a reparse point, and follows every link when a path is
// opened, deleted or changed, as the Windows calls would follow a link that
// they are not told to leave alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "drop/run_folder_name.h"

namespace velunor_test {

// Makes `link` a symbolic link to `target`. False when it could not.
bool PlantLink(const std::filesystem::path& link, const std::filesystem::path& target);
// Removes a link itself, never what it leads to.
bool RemoveLink(const std::filesystem::path& link);
// Makes `link` another name of the file `target` (a hard link: the same file,
// with the same id, attributes and bytes, and no reparse point).
bool PlantHardLink(const std::filesystem::path& link, const std::filesystem::path& target);
// How many names the file has, as the system reports it through a handle
// (FILE_STANDARD_INFO); none when it cannot be read.
std::optional<DWORD> LinkCount(const std::filesystem::path& path);
// Gives a file or folder to another (Unix) user; Wine then names another
// owner for it.
bool GiveToAnotherUser(const std::filesystem::path& path);

// A folder outside the player's, with a plain file, a read-only file, a
// folder with a file, an empty folder and a folder named like an ended run of
// the player that holds a manifest naming
// its own files, exactly as the player writes one: a player that followed a
// link here, or took this for one of its folders, would find everything it
// needs to remove it. Removed when the object goes.
class Canary {
 public:
  explicit Canary(const std::wstring& name);
  ~Canary();
  Canary(const Canary&) = delete;
  Canary& operator=(const Canary&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // The name of the folder inside that looks like an ended run's.
  const std::wstring& run_name() const { return run_name_; }
  // Every file and folder under it, with attributes and bytes, as when made.
  bool Intact() const;
  // What differs from when it was made, one line each.
  std::string Differences() const;

 private:
  struct Item {
    DWORD attributes = 0;
    std::string bytes;
    friend bool operator==(const Item&, const Item&) = default;
  };
  std::map<std::wstring, Item> Snapshot() const;

  std::filesystem::path folder_;
  std::wstring run_name_;
  std::map<std::wstring, Item> made_;
};

// A process of this session that did nothing and has ended: its id and start
// time name a run that is over.
RunIdentity EndedRunIdentity();

// A folder named like the folder of a run that has ended, made in `folder`,
// with a manifest that matches it (the folder's and its own ids) and names
// files that are not there, one line each, until it holds about `bytes`
// (never more): what a start's cleanup must read and go through whole. The
// folder's path; empty when it could not be made.
std::filesystem::path PlantForgedEndedRun(const std::filesystem::path& folder, std::uint64_t bytes);

// A file of the given bytes, made new; false when it exists or cannot be made.
bool WriteNewFile(const std::filesystem::path& path, const std::string& bytes,
                  DWORD attributes = FILE_ATTRIBUTE_NORMAL);

}  // namespace velunor_test
