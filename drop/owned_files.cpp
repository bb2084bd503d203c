/*
 * Opens, identifies, creates and deletes file system objects by handle, so that a check and the
 * action after it concern the same object even if its name is swapped in between. OpenExact yields
 * a handle only after comparing FinalPath with the path asked for; IdOf, IsOwnedByCurrentUser and
 * DeleteThroughHandle then work on such a handle. Deletion checks neither owner nor path itself,
 * so those checks come first. The two functions that deal with the user's identity read the
 * process token afresh on each call. The one shared state is the replaceable source of random
 * numbers.
 */
#include "drop/owned_files.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A token's information of one class, in a buffer of the size it asks for.
std::vector<std::byte> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const UniqueKernelHandle owned(token);
  // The first call has no buffer and is expected to fail; it only fills in the size, which stays 0
  // if the query itself is refused.
  DWORD size = 0;
  ::GetTokenInformation(owned.get(), kind, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<std::byte> buffer(size);
  if (!::GetTokenInformation(owned.get(), kind, buffer.data(), size, &size)) return {};
  return buffer;
}

// The SID lies inside the buffer, so the vector must outlive the returned pointer. Null for an
// empty buffer, which is how TokenInformation reports failure.
PSID TokenUserSid(const std::vector<std::byte>& information) {
  return information.empty() ? nullptr
                             : reinterpret_cast<const TOKEN_USER*>(information.data())->User.Sid;
}

PSID TokenOwnerSid(const std::vector<std::byte>& information) {
  return information.empty() ? nullptr
                             : reinterpret_cast<const TOKEN_OWNER*>(information.data())->Owner;
}

// With no algorithm handle given, the system-preferred flag is what makes the call valid.
std::optional<std::uint64_t> SystemRandomNonce() noexcept {
  std::uint64_t nonce = 0;
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&nonce), sizeof nonce,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::nullopt;
  }
  return nonce;
}

// Read and swapped without a lock, and called without a null check.
NonceSource nonce_source = &SystemRandomNonce;

}  // namespace

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  // Two attempts: the second has the size the system asked for. For a path of 300 characters the
  // first call returns 301, the buffer grows to 301, and the second returns 300, which is below
  // the size and so means success. A path that grows again in between gives the empty string.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    // Too small: length is the size needed, terminator included.
    path.assign(length, L'\0');
  }
  return {};
}

std::wstring DisplayPath(std::wstring_view final_path) {
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  // The UNC form is tested first because it also begins with the local prefix, which would turn
  // "\\?\UNC\server\share" into "UNC\server\share".
  if (final_path.substr(0, kUnc.size()) == kUnc) {
    return L"\\\\" + std::wstring(final_path.substr(kUnc.size()));
  }
  if (final_path.substr(0, kLocal.size()) == kLocal) {
    return std::wstring(final_path.substr(kLocal.size()));
  }
  return std::wstring(final_path);
}

bool SameFinalPath(std::wstring_view left, std::wstring_view right) {
  // An ordinal comparison goes unit by unit, so differing lengths already settle it; the upper
  // limit keeps the casts to int exact.
  if (left.size() != right.size() || left.size() > INT_MAX) return false;
  return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::optional<FileId> IdOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 4294967298.
  return FileId{
      information.dwVolumeSerialNumber,
      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

UniqueFileHandle OpenExact(const std::wstring& path, ObjectKind kind, DWORD access, DWORD sharing) {
  // Backup semantics are needed to open a folder at all, and the added attribute access lets the
  // queries below work whatever access the caller asked for.
  UniqueFileHandle handle(
      ::CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, sharing, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return {};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return {};
  }
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return {};
  const bool folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder != (kind == ObjectKind::kFolder)) return {};
  // Where a link on the way (or at the name, where the system followed it
  // anyway) was followed, the object lies elsewhere.
  if (!SameFinalPath(FinalPath(handle.get()), path)) return {};
  return handle;
}

// The handle needs READ_CONTROL. Any failure to read the owner or the token counts as not owned.
bool IsOwnedByCurrentUser(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // The owner SID points into this descriptor, so it must stay allocated until the comparisons are
  // done.
  const UniqueLocalMemory owned_descriptor(descriptor);
  if (owner == nullptr || !::IsValidSid(owner)) return false;
  const std::vector<std::byte> user = TokenInformation(TokenUser);
  const std::vector<std::byte> default_owner = TokenInformation(TokenOwner);
  const PSID user_sid = TokenUserSid(user);
  const PSID owner_sid = TokenOwnerSid(default_owner);
  return (user_sid != nullptr && ::EqualSid(owner, user_sid)) ||
         (owner_sid != nullptr && ::EqualSid(owner, owner_sid));
}

bool CreatePrivateFolder(const std::wstring& path) {
  const std::vector<std::byte> user = TokenInformation(TokenUser);
  const PSID sid = TokenUserSid(user);
  if (sid == nullptr || !::IsValidSid(sid)) return false;
  // ACCESS_ALLOWED_ACE already counts the SID's first DWORD, hence the subtraction: a 28-byte SID
  // needs 8 + 12 - 4 + 28 = 44 bytes.
  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
  std::vector<std::byte> acl_buffer(acl_size);
  auto* acl = reinterpret_cast<ACL*>(acl_buffer.data());
  // The descriptor keeps a pointer to the ACL instead of a copy, so acl_buffer must live until the
  // folder is created.
  SECURITY_DESCRIPTOR descriptor{};
  if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, sid) ||
      !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      // Protected: nothing is inherited from the folders above.
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return ::CreateDirectoryW(path.c_str(), &attributes) != FALSE;
}

bool DeleteThroughHandle(HANDLE handle) {
  // A file with another name elsewhere (a hard link) is someone else's too:
  // its attributes and its data are theirs.
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  // Checked before the attributes are touched, because hard links share them. No system call has
  // failed here, so the error is set by hand for callers that read it.
  if (!standard.Directory && standard.NumberOfLinks != 1) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
    // Times left at zero stay unchanged, but zero attributes would also mean no change. A file
    // that is only read-only (0x1) would thus keep the flag, so it gets FILE_ATTRIBUTE_NORMAL
    // instead.
    FILE_BASIC_INFO changed{};
    changed.FileAttributes = basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (changed.FileAttributes == 0) changed.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &changed, sizeof changed)) {
      return false;
    }
  }
  // Comes after the read-only flag is gone, as the system refuses to mark a read-only file for
  // deletion. A folder with entries fails here.
  FILE_DISPOSITION_INFO disposition{TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

std::optional<std::uint64_t> RandomNonce() { return nonce_source(); }

// Pass the returned pointer back in to restore the earlier source.
NonceSource ReplaceNonceSource(NonceSource source) noexcept {
  return std::exchange(nonce_source, source);
}
