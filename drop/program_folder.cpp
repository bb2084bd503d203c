#include "drop/program_folder.h"

#include <cstdio>

#include "drop/owned_files.h"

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

std::optional<ProgramFolder> MakeFreshFolder(const std::wstring& temp) {
  for (int attempt = 0; attempt < kFreshFolderAttempts; ++attempt) {
    const std::optional<std::uint64_t> nonce = RandomNonce();
    if (!nonce) return std::nullopt;
    wchar_t suffix[24];
    std::swprintf(suffix, 24, L" %016llX", static_cast<unsigned long long>(*nonce));
    const std::wstring path = temp + L"\\" + kProgramTempFolderName + suffix;
    if (!CreatePrivateFolder(path)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return std::nullopt;
    }
    std::optional<ProgramFolder> fresh = OpenChecked(path);
    if (!fresh) return std::nullopt;
    fresh->made_for_this_run = true;
    return fresh;
  }
  return std::nullopt;
}

}  // namespace

std::wstring ProgramTempFolder() {
  const std::wstring temp = TemporaryFolder();
  if (temp.empty()) return {};
  return temp + kProgramTempFolderName;
}

std::optional<ProgramFolder> OpenProgramFolder() {
  const std::wstring temp = TemporaryFolderFinalPath();
  if (temp.empty()) return std::nullopt;
  const std::wstring path = temp + L"\\" + kProgramTempFolderName;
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
  return OpenChecked(temp + L"\\" + kProgramTempFolderName);
}

std::optional<std::uint64_t> TemporaryFolderFreeSpace() {
  const std::wstring temp = TemporaryFolder();
  ULARGE_INTEGER available{};
  if (temp.empty() || !::GetDiskFreeSpaceExW(temp.c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}
