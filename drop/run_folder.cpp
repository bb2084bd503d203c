#include "drop/run_folder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "drop/file_group_descriptor.h"
#include "drop/owned_files.h"
#include "drop/run_folder_name.h"
#include "drop/virtual_file_extraction.h"
#include "win32/utf8_conversion.h"

namespace {

// Names already taken are skipped; this many in a row means something else
// is wrong.
constexpr int kNameAttempts = 16;
constexpr unsigned kDropFolderAttempts = 1000;

// What the largest drop the player accepts writes into the manifest (see
// kMaxManifestBytes): for each entry an intent line ("+ K path\n") and a
// made line ("= K <8 digits> <16 digits> path\n"), 36 bytes besides the path
// twice; the path is the drop's number (up to 10 digits) and a '\' before
// the descriptor's name, whose UTF-16 units take at most 3 UTF-8 bytes each.
constexpr std::int64_t kLargestDropManifestBytes =
    static_cast<std::int64_t>(kMaxVirtualFileEntries) *
    (36 + 2 * (11 + 3 * static_cast<std::int64_t>(kFileDescriptorNameUnits - 1)));
static_assert(kMaxManifestBytes >= kLargestDropManifestBytes + kLargestDropManifestBytes / 4,
              "the cleanup reads whatever the largest drop writes, with a quarter to spare");

// Opening what the run made in order to remove it: whoever else has it open
// must have allowed that.
constexpr DWORD kRemovalAccess =
    DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kRemovalSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::uint64_t Ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

std::optional<std::uint64_t> ProcessStartTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return Ticks(created);
}

RunIdentity CurrentRun() {
  return RunIdentity{::GetCurrentProcessId(), ProcessStartTime(::GetCurrentProcess()).value_or(0)};
}

// True when the run is over: no process has its id, or the one that has it
// started at another time, or has exited. A process that cannot be asked
// about might be the run itself, so it counts as running.
bool RunHasEnded(const RunIdentity& run) {
  const UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, run.process_id));
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  const std::optional<std::uint64_t> started = ProcessStartTime(process.get());
  if (!started) return false;
  if (*started != run.start_time) return true;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::wstring Child(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  path += L'\\';
  path += name;
  return path;
}

std::string ChildRelative(const std::string& folder, std::wstring_view name) {
  const std::string utf8 = Utf16ToUtf8(name);
  return folder.empty() ? utf8 : folder + '\\' + utf8;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return bytes.size() <= MAXDWORD &&
         ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<std::string> ReadAll(HANDLE file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > kMaxManifestBytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() &&
      (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    return std::nullopt;
  }
  return bytes;
}

enum class Removal {
  kGone,
  // Still there and still the run's own: held open elsewhere, or a folder
  // that holds something else.
  kStays,
  // Something else is at the name now, or it is no longer the run's.
  kNotOurs,
};

// Removes what the run made at path: opened without following links,
// exactly there, and the very file the run made. Something the run stopped
// before it could learn its id is never touched: whatever holds its name may
// be anyone's.
Removal RemoveMade(const std::wstring& path, ObjectKind kind, const std::optional<FileId>& id) {
  if (!id) return Removal::kNotOurs;
  const UniqueFileHandle handle = OpenExact(path, kind, kRemovalAccess, kRemovalSharing);
  if (!handle) {
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? Removal::kStays
                                                                            : Removal::kNotOurs;
  }
  if (IdOf(handle.get()) != id) return Removal::kNotOurs;
  return DeleteThroughHandle(handle.get()) ? Removal::kGone : Removal::kStays;
}

Removal RemoveEntry(const std::wstring& run_path, const ManifestEntry& entry) {
  return RemoveMade(
      Child(run_path, Utf8ToUtf16(entry.path)),
      entry.kind == ManifestEntryKind::kFolder ? ObjectKind::kFolder : ObjectKind::kFile, entry.id);
}

bool Stopped(const CleanupStopped& stopped) { return stopped && stopped(); }

// Removes every entry, innermost (latest made) first. True when nothing of
// the run's own is left; false as well when stopped before the end.
bool RemoveEntries(const std::wstring& run_path, const std::vector<ManifestEntry>& entries,
                   const CleanupStopped& stopped) {
  bool all_gone = true;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (Stopped(stopped)) return false;
    if (RemoveEntry(run_path, *entry) == Removal::kStays) all_gone = false;
  }
  return all_gone;
}

bool IsUnder(std::string_view path, std::string_view folder) {
  return path == folder || (path.size() > folder.size() &&
                            path.substr(0, folder.size()) == folder && path[folder.size()] == '\\');
}

}  // namespace

std::shared_ptr<RunFolder> RunFolder::Create() {
  try {
    std::optional<ProgramFolder> program = OpenProgramFolder();
    if (!program) return nullptr;
    const RunIdentity run = CurrentRun();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::optional<std::uint64_t> nonce = RandomNonce();
      if (!nonce) return nullptr;
      const std::wstring path =
          Child(program->final_path, ToWide(FormatRunFolderName({run, *nonce})));
      // A name that exists is never taken over, whoever made it.
      if (!CreatePrivateFolder(path)) {
        if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
        return nullptr;
      }
      UniqueFileHandle folder =
          OpenExact(path, ObjectKind::kFolder, kHeldFolderAccess, kHeldFolderSharing);
      const std::optional<FileId> folder_id = folder ? IdOf(folder.get()) : std::nullopt;
      if (!folder_id) return nullptr;
      const std::wstring manifest_path = Child(path, ToWide(kManifestFileName));
      UniqueFileHandle manifest(::CreateFileW(manifest_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      const std::optional<FileId> manifest_id = manifest ? IdOf(manifest.get()) : std::nullopt;
      if (!manifest_id || !WriteAll(manifest.get(), ManifestHeader(*folder_id, *manifest_id))) {
        manifest.reset();
        RemoveMade(manifest_path, ObjectKind::kFile, manifest_id);
        folder.reset();
        RemoveMade(path, ObjectKind::kFolder, folder_id);
        return nullptr;
      }
      return std::shared_ptr<RunFolder>(
          new RunFolder(std::move(*program), HeldFolder{std::move(folder), path, {}}, *folder_id,
                        std::move(manifest), *manifest_id));
    }
  } catch (const std::exception&) {
  }
  return nullptr;
}

RunFolder::RunFolder(ProgramFolder program, HeldFolder run, FileId run_id,
                     UniqueFileHandle manifest, FileId manifest_id)
    : program_(std::move(program)),
      program_id_(IdOf(program_.handle.get())),
      run_(std::move(run)),
      run_id_(run_id),
      manifest_(std::move(manifest)),
      manifest_id_(manifest_id) {}

RunFolder::~RunFolder() = default;

std::wstring RunFolder::display_path() const { return DisplayPath(run_.final_path); }

bool RunFolder::Record(const std::string& line) { return WriteAll(manifest_.get(), line); }

std::optional<HeldFolder> RunFolder::CreateDropFolder() {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (unsigned attempt = 0; attempt < kDropFolderAttempts && !closed_; ++attempt) {
      const std::wstring name = std::to_wstring(next_drop_++);
      if (std::optional<HeldFolder> folder = CreateFolderLocked(run_, name)) return folder;
      if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::optional<HeldFolder> RunFolder::CreateFolder(const HeldFolder& parent,
                                                  std::wstring_view name) {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    return CreateFolderLocked(parent, name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<HeldFolder> RunFolder::CreateFolderLocked(const HeldFolder& parent,
                                                        std::wstring_view name) {
  if (closed_) return std::nullopt;
  HeldFolder folder{{}, Child(parent.final_path, name), ChildRelative(parent.relative_path, name)};
  if (!IsManifestPath(folder.relative_path)) return std::nullopt;
  ManifestEntry entry{ManifestEntryKind::kFolder, folder.relative_path, std::nullopt};
  if (!Record(ManifestIntentLine(entry.kind, entry.path))) return std::nullopt;
  if (!CreatePrivateFolder(folder.final_path)) {
    const DWORD error = ::GetLastError();
    // Whatever holds the name is not the run's.
    Record(ManifestNotMadeLine(entry.kind, entry.path));
    ::SetLastError(error);
    return std::nullopt;
  }
  entries_.push_back(entry);
  folder.handle =
      OpenExact(folder.final_path, ObjectKind::kFolder, kHeldFolderAccess, kHeldFolderSharing);
  const std::optional<FileId> id = folder.handle ? IdOf(folder.handle.get()) : std::nullopt;
  if (!id || !Record(ManifestMadeLine(entry.kind, *id, entry.path))) return std::nullopt;
  entries_.back().id = id;
  return folder;
}

UniqueFileHandle RunFolder::CreateFile(const HeldFolder& parent, std::wstring_view name) {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return {};
    const std::wstring path = Child(parent.final_path, name);
    ManifestEntry entry{ManifestEntryKind::kFile, ChildRelative(parent.relative_path, name),
                        std::nullopt};
    if (!IsManifestPath(entry.path) || !Record(ManifestIntentLine(entry.kind, entry.path))) {
      return {};
    }
    // Never opens or replaces what exists, a link included.
    UniqueFileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
      Record(ManifestNotMadeLine(entry.kind, entry.path));
      return {};
    }
    entries_.push_back(entry);
    const std::optional<FileId> id = IdOf(file.get());
    // Made where it was asked for, through the held folders, or not used
    // (and removed with the drop's folder).
    if (!id || !SameFinalPath(FinalPath(file.get()), path) ||
        !Record(ManifestMadeLine(entry.kind, *id, entry.path))) {
      return {};
    }
    entries_.back().id = id;
    return file;
  } catch (const std::exception&) {
    return {};
  }
}

bool RunFolder::RemoveEntryLocked(std::size_t index) {
  ManifestEntry& entry = entries_[index];
  const Removal removal = RemoveEntry(run_.final_path, entry);
  return removal != Removal::kStays;
}

void RunFolder::RemoveUnder(std::string_view relative_path) noexcept {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t index = entries_.size(); index-- > 0;) {
      if (!IsUnder(entries_[index].path, relative_path)) continue;
      if (RemoveEntryLocked(index))
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    }
  } catch (const std::exception&) {
  }
}

void RunFolder::RemoveAll() noexcept {
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    bool all_gone = true;
    for (std::size_t index = entries_.size(); index-- > 0;) {
      if (RemoveEntryLocked(index)) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
      } else {
        all_gone = false;
      }
    }
    // The folders are let go; each is opened again and checked to be gone.
    manifest_.reset();
    run_.handle.reset();
    program_.handle.reset();
    // What is left stays listed, for the next start to remove.
    if (!all_gone ||
        RemoveMade(Child(run_.final_path, ToWide(kManifestFileName)), ObjectKind::kFile,
                   manifest_id_) != Removal::kGone ||
        RemoveMade(run_.final_path, ObjectKind::kFolder, run_id_) != Removal::kGone) {
      return;
    }
    if (program_.made_for_this_run && program_id_) {
      RemoveMade(program_.final_path, ObjectKind::kFolder, program_id_);
    }
  } catch (const std::exception&) {
  }
}

bool RemoveEndedRunFolder(const std::wstring& path, const CleanupStopped& stopped) noexcept {
  try {
    // Held while the run's files go, so that the folder stays this one.
    UniqueFileHandle folder =
        OpenExact(path, ObjectKind::kFolder, kHeldFolderAccess, kHeldFolderSharing);
    if (!folder || !IsOwnedByCurrentUser(folder.get())) return false;
    const std::wstring manifest_path = Child(path, ToWide(kManifestFileName));
    std::optional<RunManifest> parsed;
    {
      const UniqueFileHandle manifest =
          OpenExact(manifest_path, ObjectKind::kFile, GENERIC_READ, FILE_SHARE_READ);
      if (!manifest) return false;
      const std::optional<std::string> text = ReadAll(manifest.get());
      if (text) parsed = ParseRunManifest(*text, stopped);
      if (!parsed || IdOf(folder.get()) != parsed->run_folder ||
          IdOf(manifest.get()) != parsed->manifest) {
        return false;
      }
    }
    if (!RemoveEntries(path, parsed->entries, stopped)) return true;
    // The manifest goes last but one, so that whatever stays is still listed.
    if (RemoveMade(manifest_path, ObjectKind::kFile, parsed->manifest) != Removal::kGone) {
      return true;
    }
    folder.reset();
    RemoveMade(path, ObjectKind::kFolder, parsed->run_folder);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The folder's subfolders named for a run that has ended, listed through the
// held handle (so the listing is of this folder), each offered to the sample.

void OfferEndedRuns(const ProgramFolder& program, const RunIdentity& self,
                    RandomSample<std::wstring>& sample, const CleanupStopped& stopped) {
  alignas(8) std::byte buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS listing = FileIdBothDirectoryRestartInfo;
  while (!Stopped(stopped) &&
         ::GetFileInformationByHandleEx(program.handle.get(), listing, buffer, sizeof buffer)) {
    listing = FileIdBothDirectoryInfo;
    for (auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer);;
         entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
             reinterpret_cast<const std::byte*>(entry) + entry->NextEntryOffset)) {
      if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        const std::u16string_view name(reinterpret_cast<const char16_t*>(entry->FileName),
                                       entry->FileNameLength / sizeof(wchar_t));
        const std::optional<RunFolderName> parsed = ParseRunFolderName(name);
        if (parsed && parsed->run != self && RunHasEnded(parsed->run)) {
          sample.Offer(Child(program.final_path, std::wstring_view(entry->FileName, name.size())));
        }
      }
      if (entry->NextEntryOffset == 0) break;
    }
  }
}

}  // namespace

void RemoveFoldersOfEndedRuns(const CleanupStopped& stopped) noexcept {
  try {
    // Every folder looked in is held until the end, so that none is swapped
    // for a link meanwhile.
    std::vector<ProgramFolder> programs = OpenFreshProgramFolders(kMaxFreshFoldersPerStart);
    if (std::optional<ProgramFolder> program = OpenExistingProgramFolder()) {
      programs.insert(programs.begin(), std::move(*program));
    }
    const RunIdentity self = CurrentRun();
    RandomSample<std::wstring> runs(kMaxEndedRunsPerStart);
    for (const ProgramFolder& program : programs) OfferEndedRuns(program, self, runs, stopped);
    for (const std::wstring& path : runs.Take()) {
      if (Stopped(stopped)) return;
      RemoveEndedRunFolder(path, stopped);
    }
    // A fresh folder that holds nothing now, and that no run holds, goes.
    for (ProgramFolder& program : programs) {
      if (Stopped(stopped)) return;
      if (!program.made_for_this_run) continue;
      const std::optional<FileId> id = IdOf(program.handle.get());
      program.handle.reset();
      RemoveMade(program.final_path, ObjectKind::kFolder, id);
    }
  } catch (const std::exception&) {
  }
}

struct EndedRunCleanup::State {
  std::atomic<bool> stop{false};
  // Set when the cleanup may begin, or must end.
  UniqueKernelHandle go{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

EndedRunCleanup::EndedRunCleanup(std::shared_ptr<State> state, UniqueKernelHandle thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

EndedRunCleanup::~EndedRunCleanup() { Stop(); }

std::unique_ptr<EndedRunCleanup> EndedRunCleanup::Start() noexcept {
  try {
    auto state = std::make_shared<State>();
    if (!state->go) return nullptr;
    // The thread owns a reference of its own: it may outlive this object.
    auto owned = std::make_unique<std::shared_ptr<State>>(state);
    const auto run = [](void* parameter) -> DWORD {
      const std::unique_ptr<std::shared_ptr<State>> held(
          static_cast<std::shared_ptr<State>*>(parameter));
      // Behind everything the user is waiting for, disk included.
      if (!::SetThreadPriority(::GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
      }
      const State& state = **held;
      ::WaitForSingleObject(state.go.get(), kBeginAfterMs);
      if (!state.stop.load()) RemoveFoldersOfEndedRuns([&state] { return state.stop.load(); });
      return 0;
    };
    UniqueKernelHandle thread(::CreateThread(nullptr, 0, run, owned.get(), 0, nullptr));
    if (!thread) return nullptr;
    owned.release();
    return std::unique_ptr<EndedRunCleanup>(
        new EndedRunCleanup(std::move(state), std::move(thread)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void EndedRunCleanup::Begin() noexcept { ::SetEvent(state_->go.get()); }

bool EndedRunCleanup::Stop(DWORD wait_ms) noexcept {
  if (!thread_) return true;
  state_->stop.store(true);
  ::SetEvent(state_->go.get());
  if (::WaitForSingleObject(thread_.get(), wait_ms) != WAIT_OBJECT_0) return false;
  thread_.reset();
  return true;
}
