#include "drop/virtual_file_folders.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "drop/run_folder_name.h"
#include "win32/unique_handle.h"

namespace {

// Folders already taken by earlier drops are skipped; this many in a row
// means something else is wrong.
constexpr unsigned kDropFolderAttempts = 1000;

std::uint64_t Ticks(const FILETIME& time) {
  return static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

std::optional<std::uint64_t> ProcessStartTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return Ticks(created);
}

RunIdentity CurrentRun() {
  static const RunIdentity run{::GetCurrentProcessId(),
                               ProcessStartTime(::GetCurrentProcess()).value_or(0)};
  return run;
}

std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string ToUtf16(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(ExtendedLengthPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool EnsureFolder(const std::wstring& path) {
  return ::CreateDirectoryW(ExtendedLengthPath(path).c_str(), nullptr) || IsFolder(path);
}

bool IsDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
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

// The names of the folders directly in folder; links are not folders here.
std::vector<std::wstring> SubfolderNames(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const UniqueFindHandle search(::FindFirstFileExW((ExtendedLengthPath(folder) + L"\\*").c_str(),
                                                   FindExInfoBasic, &found, FindExSearchNameMatch,
                                                   nullptr, 0));
  if (!search) return names;
  do {
    const bool folder_entry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    if (folder_entry && !IsDotEntry(found.cFileName)) names.emplace_back(found.cFileName);
  } while (::FindNextFileW(search.get(), &found));
  return names;
}

// The user's temporary folder, full and ending in '\\'; empty when the system
// names none.
std::wstring TemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  // The variable it comes from may hold any spelling of the path; the
  // extended-length form used for files needs the full, clean one.
  wchar_t full[MAX_PATH + 1];
  const DWORD full_length = ::GetFullPathNameW(temp, MAX_PATH + 1, full, nullptr);
  if (full_length == 0 || full_length > MAX_PATH) return {};
  std::wstring folder(full, full_length);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

}  // namespace

std::wstring ProgramTempFolder() {
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return {};
  return temp + kProgramTempFolderName;
}

std::optional<std::uint64_t> TemporaryFolderFreeSpace() {
  const std::wstring temp = TemporaryFolder();
  ULARGE_INTEGER available{};
  if (temp.empty() || !::GetDiskFreeSpaceExW(temp.c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

std::wstring RunFolder() {
  const std::wstring program = ProgramTempFolder();
  if (program.empty()) return {};
  return program + L"\\" + ToWide(RunFolderName(CurrentRun()));
}

std::optional<std::wstring> CreateDropFolder() {
  static std::atomic<unsigned> next_number{1};
  const std::wstring run = RunFolder();
  if (run.empty() || !EnsureFolder(ProgramTempFolder()) || !EnsureFolder(run)) return std::nullopt;
  for (unsigned attempt = 0; attempt < kDropFolderAttempts; ++attempt) {
    const std::wstring folder = run + L"\\" + std::to_wstring(next_number++);
    if (::CreateDirectoryW(ExtendedLengthPath(folder).c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

void RemoveRunFolder() noexcept {
  try {
    const std::wstring run = RunFolder();
    if (!run.empty()) RemoveFolderTree(run);
  } catch (const std::exception&) {
  }
}

void RemoveFoldersOfEndedRuns() noexcept {
  try {
    const std::wstring program = ProgramTempFolder();
    if (program.empty()) return;
    const RunIdentity self = CurrentRun();
    for (const std::wstring& name : SubfolderNames(program)) {
      const std::optional<RunIdentity> run = ParseRunFolderName(ToUtf16(name));
      if (run && *run != self && RunHasEnded(*run)) RemoveFolderTree(program + L"\\" + name);
    }
  } catch (const std::exception&) {
  }
}

bool RemoveFolderTree(const std::wstring& folder) noexcept {
  try {
    const std::wstring root = ExtendedLengthPath(folder);
    std::vector<std::wstring> pending{root};
    // Every folder met, each after the folder that holds it.
    std::vector<std::wstring> met;
    while (!pending.empty()) {
      std::wstring current = std::move(pending.back());
      pending.pop_back();
      WIN32_FIND_DATAW found;
      const UniqueFindHandle search(::FindFirstFileExW((current + L"\\*").c_str(), FindExInfoBasic,
                                                       &found, FindExSearchNameMatch, nullptr, 0));
      met.push_back(std::move(current));
      if (!search) continue;
      do {
        if (IsDotEntry(found.cFileName)) continue;
        const std::wstring child = met.back() + L"\\" + found.cFileName;
        const DWORD attributes = found.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          // A link to a folder is removed itself; what it points to is not ours.
          if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ::RemoveDirectoryW(child.c_str());
          } else {
            pending.push_back(child);
          }
          continue;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
          ::SetFileAttributesW(child.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
        }
        ::DeleteFileW(child.c_str());
      } while (::FindNextFileW(search.get(), &found));
    }
    for (auto folder_met = met.rbegin(); folder_met != met.rend(); ++folder_met) {
      ::RemoveDirectoryW(folder_met->c_str());
    }
    return ::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES;
  } catch (const std::exception&) {
    return false;
  }
}

std::wstring ExtendedLengthPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  return path;
}
