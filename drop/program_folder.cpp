#include "drop/program_folder.h"

#include <exception>
#include <string_view>

#include "drop/owned_files.h"
#include "drop/run_folder_name.h"

namespace {

// Fresh folders with names already taken are skipped; this many in a row
// means something else is wrong.
constexpr int kFreshFolderAttempts = 16;

// The user's temporary folder, full and ending in '\\'; empty when the system
// names none.
std::wstring TemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return {};
  // The variable it comes from may hold any spelling of the path.
  wchar_t full[MAX_PATH + 1];
  const DWORD full_length = ::GetFullPathNameW(temp, MAX_PATH + 1, full, nullptr);
  if (full_length == 0 || full_length > MAX_PATH) return {};
  std::wstring folder(full, full_length);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  return folder;
}

// The temporary folder's final path: whatever links the user set up above
// the program's folder are the user's own and are followed.
std::wstring TemporaryFolderFinalPath() {
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return {};
  const UniqueFileHandle handle(::CreateFileW(
      temp.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return {};
  return FinalPath(handle.get());
}

std::optional<ProgramFolder> OpenChecked(const std::wstring& path) {
  UniqueFileHandle handle =
      OpenExact(path, ObjectKind::kFolder, kHeldFolderAccess, kHeldFolderSharing);
  if (!handle || !IsOwnedByCurrentUser(handle.get())) return std::nullopt;
  return ProgramFolder{std::move(handle), path, false};
}

std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::optional<ProgramFolder> MakeFreshFolder(const std::wstring& temp) {
  for (int attempt = 0; attempt < kFreshFolderAttempts; ++attempt) {
    const std::optional<std::uint64_t> nonce = RandomNonce();
    if (!nonce) return std::nullopt;
    const std::wstring path = temp + L"\\" + ToWide(FormatFreshProgramFolderName(*nonce));
    if (!CreatePrivateFolder(path)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return std::nullopt;
    }
    std::optional<ProgramFolder> fresh = OpenChecked(path);
    if (!fresh) {
      // Another start took it for an empty leftover before it was held.
      if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      return std::nullopt;
    }
    fresh->made_for_this_run = true;
    return fresh;
  }
  return std::nullopt;
}

}  // namespace

std::wstring ProgramTempFolder() {
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return {};
  return temp + ToWide(kProgramFolderName);
}

std::optional<ProgramFolder> OpenProgramFolder() {
  const std::wstring temp = TemporaryFolderFinalPath();
  if (temp.empty()) return std::nullopt;
  const std::wstring path = temp + L"\\" + ToWide(kProgramFolderName);
  // Made the first time; another run may make it at the same moment.
  if (!CreatePrivateFolder(path) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return MakeFreshFolder(temp);
  }
  if (std::optional<ProgramFolder> folder = OpenChecked(path)) return folder;
  return MakeFreshFolder(temp);
}

std::optional<ProgramFolder> OpenExistingProgramFolder() {
  const std::wstring temp = TemporaryFolderFinalPath();
  if (temp.empty()) return std::nullopt;
  return OpenChecked(temp + L"\\" + ToWide(kProgramFolderName));
}

std::vector<ProgramFolder> OpenFreshProgramFolders(std::size_t limit) {
  std::vector<ProgramFolder> folders;
  try {
    const std::wstring temp = TemporaryFolderFinalPath();
    if (temp.empty() || limit == 0) return folders;
    // The file system picks the names; each is then checked as a whole.
    const std::wstring pattern = temp + L"\\" + ToWide(kProgramFolderName) + L" *";
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle search(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                                     FindExSearchLimitToDirectories, nullptr,
                                                     FIND_FIRST_EX_LARGE_FETCH));
    if (!search) return folders;
    RandomSample<std::wstring> names(limit);
    do {
      const std::wstring_view name(found.cFileName);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          IsFreshProgramFolderName(
              std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()))) {
        names.Offer(std::wstring(name));
      }
    } while (::FindNextFileW(search.get(), &found));
    for (const std::wstring& name : names.Take()) {
      if (std::optional<ProgramFolder> folder = OpenChecked(temp + L"\\" + name)) {
        folder->made_for_this_run = true;
        folders.push_back(std::move(*folder));
      }
    }
  } catch (const std::exception&) {
  }
  return folders;
}

std::optional<std::uint64_t> TemporaryFolderFreeSpace() {
  const std::wstring temp = TemporaryFolder();
  ULARGE_INTEGER available{};
  if (temp.empty() || !::GetDiskFreeSpaceExW(temp.c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}
