// The program's folder under the user's temporary folder
// ("%TEMP%\Velunor Player"), which holds one folder for each run that was
// given virtual files. The temporary folder is writable by other programs of
// the user, and possibly by others: the folder is used only after a check.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "win32/unique_handle.h"

struct ProgramFolder {
  // Held for as long as the folder is used (see kHeldFolderSharing), so that
  // it cannot be swapped for a link meanwhile.
  UniqueFileHandle handle;
  std::wstring final_path;
  // A fresh folder that this run made beside the usual one because that one
  // failed its check; this run removes it when it is empty.
  bool made_for_this_run = false;
};

// "<temporary folder>\Velunor Player", as the system names the temporary
// folder; empty when it names none.
std::wstring ProgramTempFolder();

// The program's folder, made when missing. Used only when it is a real folder
// (no link, no reparse point), owned by the user this process runs as, and
// exactly where it should be. When it fails that check, a fresh folder that
// this run makes beside it ("Velunor Player <random>") takes its place; none
// when neither can be had.
std::optional<ProgramFolder> OpenProgramFolder();

// The program's folder as it is, never made and never replaced: for looking
// at what ended runs left. None when it is missing or fails the check.
std::optional<ProgramFolder> OpenExistingProgramFolder();

// The fresh folders that runs made beside the program's folder
// ("Velunor Player <random>", exactly as they name them), each as it is and
// passing the same check, for looking at what ended runs left in them; at
// most `limit`, chosen at random among all there are, so that folders that
// stay are no hindrance to the others over later starts. Each is marked as
// made for a run (made_for_this_run), to be removed when empty.
std::vector<ProgramFolder> OpenFreshProgramFolders(std::size_t limit);

// The bytes this user may still write on the temporary folder's volume;
// nothing when that cannot be learnt.
std::optional<std::uint64_t> TemporaryFolderFreeSpace();
