// The name of the folder that holds one run's dropped virtual files: the
// process's id and its start time, so that a later process given the same id
// is not taken for the run that made the folder. Pure code.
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

// "<decimal id>-<start time as 16 upper-case hexadecimal digits>".
std::u16string RunFolderName(const RunIdentity& run);

// The run a folder name stands for; none for any other name, so that a folder
// the program did not make is never taken for one of its runs.
std::optional<RunIdentity> ParseRunFolderName(std::u16string_view name);
