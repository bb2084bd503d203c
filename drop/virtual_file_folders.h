// The folders that hold dropped virtual files: under the user's temporary
// folder, the program's folder (program_folder.h); in it one folder for each
// run of the program (run_folder.h); in that, one folder for each drop. A run
// removes what it wrote when its window closes and, when it starts, what runs
// that ended without closing left.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "drop/program_folder.h"
#include "drop/run_folder.h"

// This run's folder, made at the first call; null when none can be made (the
// next call tries again).
std::shared_ptr<RunFolder> ThisRunFolder() noexcept;

// The path of this run's folder, when one has been made.
std::optional<std::wstring> ThisRunFolderPath();

// Removes what this run wrote (RunFolder::RemoveAll). A later drop makes a
// new folder.
void RemoveRunFolder() noexcept;
