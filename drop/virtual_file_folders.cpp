/*
 * Keeps one shared run folder in a slot behind a mutex: the first caller creates it, later ones
 * get the same pointer, and removal empties the slot.
 */
#include "drop/virtual_file_folders.h"

#include <exception>
#include <mutex>
#include <utility>

namespace {

struct ThisRun {
  std::mutex mutex;
  std::shared_ptr<RunFolder> folder;
};

// Never destroyed: a copy still running when the process ends may use it.
ThisRun& State() {
  static ThisRun* const state = new ThisRun;
  return *state;
}

}  // namespace

std::shared_ptr<RunFolder> ThisRunFolder() noexcept {
  try {
    ThisRun& state = State();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.folder) state.folder = RunFolder::Create();
    return state.folder;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<std::wstring> ThisRunFolderPath() {
  ThisRun& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.folder) return std::nullopt;
  return state.folder->display_path();
}

void RemoveRunFolder() noexcept {
  try {
    std::shared_ptr<RunFolder> folder;
    {
      ThisRun& state = State();
      const std::lock_guard<std::mutex> lock(state.mutex);
      // Taken out under the lock but removed after it, so slow file work does not hold up other
      // callers. Those who already have the pointer keep the object alive.
      folder = std::move(state.folder);
    }
    if (folder) folder->RemoveAll();
  } catch (const std::exception&) {
  }
}
