/*
 * Asks Windows for the executable's path and cuts it to the folder, from which the bundle's path
 * is built.
 */
#include "tests/support/test_paths.h"

#include <windows.h>

namespace velunor_test {

std::wstring ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A cut-off path returns the full buffer size, so 260 means retry with 520.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/"));
}

std::wstring StandinBundleDirectory() { return ExecutableDirectory() + L"\\data"; }

}  // namespace velunor_test
