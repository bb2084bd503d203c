// A launch's argument as a path in the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The absolute path of the existing file or folder that `argument` names,
// resolved against the working folder (GetFullPathNameW); nothing when
// there is none. Paths longer than MAX_PATH are looked up as "\\?\" paths
// and given back without that prefix.
std::optional<std::u16string> ExistingAbsolutePath(std::u16string_view argument);
