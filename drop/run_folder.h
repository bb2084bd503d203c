// The folder of one run of the player, in the program's folder: it holds one
// numbered folder for each drop of virtual files. Everything the run creates
// in it is written into its manifest first (see run_manifest.h), and the run
// removes only what the manifest names, through handles, after checking that
// each is still the file it made. Safe to use from several threads.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/program_folder.h"
#include "drop/run_manifest.h"
#include "win32/unique_handle.h"

// A folder the run made and holds open while it works in it, so that nobody
// can swap it for a link meanwhile (see kHeldFolderSharing).
struct HeldFolder {
  UniqueFileHandle handle;
  std::wstring final_path;
  // Inside the run's folder, as the manifest names it (UTF-8, '\'-joined).
  std::string relative_path;
};

class RunFolder {
 public:
  // Makes a new folder for this run, under a name nobody could know before
  // (the process, its start time and a random part), with its manifest. None
  // when no folder can be made.
  static std::shared_ptr<RunFolder> Create();

  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  // Removes nothing: RemoveAll does.
  ~RunFolder();

  // The run's folder as programs take the path.
  std::wstring display_path() const;

  // A new numbered folder for one drop; none once the run is closed or when
  // it cannot be made.
  std::optional<HeldFolder> CreateDropFolder();
  // A new folder named `name` (one safe component) in parent.
  std::optional<HeldFolder> CreateFolder(const HeldFolder& parent, std::wstring_view name);
  // A new file named `name` in parent, open for reading and writing (others
  // may only read it meanwhile); none when the name is taken or the file
  // cannot be made.
  UniqueFileHandle CreateFile(const HeldFolder& parent, std::wstring_view name);

  // Removes what this run made at relative_path and below it, innermost
  // first, each only when it is still what the run made. Whatever else is
  // there, and the folders that hold it, stays.
  void RemoveUnder(std::string_view relative_path) noexcept;

  // Closes the run: nothing more is made, everything the run made goes as
  // with RemoveUnder, then the manifest and the run's folder when nothing is
  // left of the run's own (what is still open elsewhere stays, with the
  // manifest, for the next start), and a folder made in place of the
  // program's folder when it is empty.
  void RemoveAll() noexcept;

 private:
  RunFolder(ProgramFolder program, HeldFolder run, FileId run_id, UniqueFileHandle manifest,
            FileId manifest_id);

  // Writes a line to the manifest; false when it could not be written whole.
  bool Record(const std::string& line);
  std::optional<HeldFolder> CreateFolderLocked(const HeldFolder& parent, std::wstring_view name);
  // Removes entries_[index]; true when it is gone (or was never made).
  bool RemoveEntryLocked(std::size_t index);

  std::mutex mutex_;
  ProgramFolder program_;
  std::optional<FileId> program_id_;
  HeldFolder run_;
  FileId run_id_;
  UniqueFileHandle manifest_;
  FileId manifest_id_;
  std::vector<ManifestEntry> entries_;
  unsigned next_drop_ = 1;
  bool closed_ = false;
};

// The bounds of the start's cleanup of ended runs.
//
// The largest manifest it reads: the largest drop the player accepts is
// kMaxVirtualFileEntries entries, each naming at most
// kFileDescriptorNameUnits - 1 UTF-16 units (3 UTF-8 bytes each at most) and
// written as two lines (intent and made: 36 bytes besides the path, twice
// the path, the drop's number of up to 10 digits in front): 8,192 x
// (36 + 2 x (11 + 3 x 259)) = 13,205,504 bytes. The bound is that with a
// quarter to spare (names numbered to keep them apart grow), rounded up to
// 16 MiB. A larger manifest is none a single drop wrote; its folder stays as
// it is, for the user.
inline constexpr std::int64_t kMaxManifestBytes = std::int64_t{16} << 20;
// How many ended runs' folders (and fresh program folders) one start looks
// at, chosen at random among all there are: a run leaves at most one of each
// behind, so each start can remove more than runs leave, and folders that
// stay (a file still open, a manifest that does not match) never keep the
// others waiting for good. With the manifest's bound, this bounds one start's
// work: at most 8 manifests of 16 MiB read.
inline constexpr std::size_t kMaxEndedRunsPerStart = 8;
inline constexpr std::size_t kMaxFreshFoldersPerStart = 8;

// Asked between steps of the cleanup; true ends it at once, leaving each
// folder whole enough (listed in its manifest) for a later start.
using CleanupStopped = std::function<bool()>;

// Removes what ended runs left in the program's folder and in the fresh
// folders runs made beside it: the folders of runs whose process has ended,
// or whose id another process now has, that hold a manifest matching the
// folder. Only what each manifest names goes, checked as the run itself
// checks it; a folder without a readable manifest stays as it is. A fresh
// folder goes when it is empty and no run holds it.
void RemoveFoldersOfEndedRuns(const CleanupStopped& stopped = {}) noexcept;

// The folder of a run that ended: what its manifest names and, when nothing
// of the run's own is left, the manifest and the folder. `path` is a final
// path in the program's folder. False when the folder was left as it is.
bool RemoveEndedRunFolder(const std::wstring& path, const CleanupStopped& stopped = {}) noexcept;

// The start's cleanup on a thread of its own, at background priority, so
// that no start ever waits for it: the thread is started with the window and
// begins once the window is shown (or after kBeginAfterMs), so the start's
// own work goes first. Stopping asks it to end between two steps and waits
// for that at most a moment; what it did not reach, a later start does.
class EndedRunCleanup {
 public:
  // None when no thread can be started (the cleanup is then left to a later
  // start).
  static std::unique_ptr<EndedRunCleanup> Start() noexcept;

  // The window is shown: the cleanup may begin.
  void Begin() noexcept;
  EndedRunCleanup(const EndedRunCleanup&) = delete;
  EndedRunCleanup& operator=(const EndedRunCleanup&) = delete;
  // Stops.
  ~EndedRunCleanup();

  // Asks the cleanup to end and waits up to wait_ms for it; a thread still in
  // a call of the file system is left to end on its own (it owns what it
  // uses). True when it has ended.
  bool Stop(DWORD wait_ms = kStopWaitMs) noexcept;

  static constexpr DWORD kStopWaitMs = 500;
  // A window that is never shown (an engine that draws nothing) does not
  // keep the cleanup waiting for good.
  static constexpr DWORD kBeginAfterMs = 10000;

 private:
  struct State;
  EndedRunCleanup(std::shared_ptr<State> state, UniqueKernelHandle thread);

  std::shared_ptr<State> state_;
  UniqueKernelHandle thread_;
};
