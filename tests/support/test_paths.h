// Where the test program and the stand-in bundle beside it lie.
#pragma once

#include <string>

namespace velunor_test {

// The folder of the running executable, without a trailing backslash.
std::wstring ExecutableDirectory();

// The stand-in bundle the build lays out beside the binaries ("...\data").
std::wstring StandinBundleDirectory();

}  // namespace velunor_test
