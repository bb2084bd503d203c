// The name of the folder that holds one run's dropped virtual files: the
// process's id and its start time, so that the next start can tell whether
// the run has ended, and a random part, so that nobody can know the name
// before the run makes the folder. Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct RunIdentity {
  std::uint32_t process_id = 0;
  // The process's creation time as a file time (100-nanosecond ticks since 1601).
  std::uint64_t start_time = 0;

  friend bool operator==(const RunIdentity&, const RunIdentity&) = default;
};

struct RunFolderName {
  RunIdentity run;
  // Drawn from the system's generator for each folder a run makes.
  std::uint64_t nonce = 0;

  friend bool operator==(const RunFolderName&, const RunFolderName&) = default;
};

// "<decimal id>-<start time>-<nonce>", each number of the last two as 16
// upper-case hexadecimal digits.
std::u16string FormatRunFolderName(const RunFolderName& name);

// The run a folder name stands for; none for any other name, so that a folder
// the program did not name is never taken for one of its runs.
std::optional<RunFolderName> ParseRunFolderName(std::u16string_view name);

// The program's folder in the user's temporary folder.
inline constexpr char16_t kProgramFolderName[] = u"Velunor Player";

// "Velunor Player <nonce>", the nonce as 16 upper-case hexadecimal digits: a
// fresh folder a run makes beside the program's folder when that one fails
// its check.
std::u16string FormatFreshProgramFolderName(std::uint64_t nonce);

// True exactly for names FormatFreshProgramFolderName makes.
bool IsFreshProgramFolderName(std::u16string_view name);
