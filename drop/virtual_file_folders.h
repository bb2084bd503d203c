// The folders that hold dropped virtual files: under the user's temporary
// folder, one folder for the program, in it one for each run of the program
// (named for its process, see run_folder_name.h), in that one folder for each
// drop. A run removes its own folder when its window closes and, when it
// starts, the folders of runs that have ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline constexpr wchar_t kProgramTempFolderName[] = L"Velunor Player";

// "<temporary folder>\Velunor Player"; empty when the system names no
// temporary folder.
std::wstring ProgramTempFolder();

// The bytes this user may still write on the temporary folder's volume;
// nothing when that cannot be learnt.
std::optional<std::uint64_t> TemporaryFolderFreeSpace();

// This run's folder in the program's folder; empty as above.
std::wstring RunFolder();

// Makes a new, empty folder for one drop in this run's folder (making the
// folders above it when needed) and returns its path; none when it cannot.
std::optional<std::wstring> CreateDropFolder();

// Removes this run's folder with everything in it that can go. A file that is
// still open stays, and so does the folder that holds it, for the next start
// to remove.
void RemoveRunFolder() noexcept;

// Removes the run folders whose process has ended, or has been followed by
// another process with the same id. Other folders are left alone, and so is a
// folder whose process cannot be asked about.
void RemoveFoldersOfEndedRuns() noexcept;

// Removes a folder with its files and folders as far as it can, without
// following links out of it. True when the folder is gone.
bool RemoveFolderTree(const std::wstring& folder) noexcept;

// The form of an absolute path that file calls take at any length
// ("\\?\C:\...", "\\?\UNC\server\share\..."). Such a path is not normalised
// by the system, so it must already be a full, clean path.
std::wstring ExtendedLengthPath(const std::wstring& path);
