// Files and folders inside the folders the player owns, opened, checked and
// removed so that no link is ever followed: each object is opened without
// following a link at its own name, and used only when it is a plain file or
// a real folder (no reparse point) whose final path, as the system resolves
// it for the open handle, is exactly the path asked for, so that no link on
// the way was followed either. Paths here are final paths ("\\?\C:\...").
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drop/run_manifest.h"
#include "win32/unique_handle.h"

enum class ObjectKind { kFile, kFolder };

// Access and sharing of a folder the player works in: others may read and
// write in it, but nobody may delete or rename it (and so swap it for a link)
// while the handle is open.
inline constexpr DWORD kHeldFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                                           FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                           READ_CONTROL | SYNCHRONIZE;
inline constexpr DWORD kHeldFolderSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The handle's path with every link resolved ("\\?\C:\..." or
// "\\?\UNC\server\share\..."); empty when the system cannot tell.
std::wstring FinalPath(HANDLE handle);

// A final path as programs take it: "C:\..." or "\\server\share\...".
std::wstring DisplayPath(std::wstring_view final_path);

// As the file system compares names: ordinal, without regard to case.
bool SameFinalPath(std::wstring_view left, std::wstring_view right);

// The volume's serial number and the file's index; none when unreadable.
std::optional<FileId> IdOf(HANDLE handle);

// Opens the object at `path` (a final path) without following a link at its
// name. None unless it is of `kind`, not a reparse point, and its final path
// is `path`.
UniqueFileHandle OpenExact(const std::wstring& path, ObjectKind kind, DWORD access, DWORD sharing);

// True when the object's owner is the user this process runs as (the token's
// user, or its default owner, which elevated tokens set to the administrators).
bool IsOwnedByCurrentUser(HANDLE handle);

// Makes a new folder that only the user this process runs as may read and
// write (a protected DACL, inherited by what is made inside). False when
// anything exists at the name, or the folder cannot be made.
bool CreatePrivateFolder(const std::wstring& path);

// Removes the object through its handle, which was opened with DELETE,
// FILE_READ_ATTRIBUTES and FILE_WRITE_ATTRIBUTES: a read-only attribute is
// taken away first, and a folder goes only when it is empty. A file with more
// than one name (hard links) is left exactly as it is. The object is gone
// when the handle closes.
bool DeleteThroughHandle(HANDLE handle);

// 64 bits from the system's random number generator; none when it fails.
std::optional<std::uint64_t> RandomNonce();

// Keeps at most `limit` of the items offered, each offered item as likely to
// be kept as any other (reservoir sampling), without holding more than
// `limit` at once: for looking at a few of a folder's entries, however many
// it has, and at others the next time.
template <typename T>
class RandomSample {
 public:
  explicit RandomSample(std::size_t limit)
      : limit_(limit),
        state_(RandomNonce().value_or(::GetTickCount64() ^ ::GetCurrentProcessId())) {}

  void Offer(T item) {
    ++offered_;
    if (kept_.size() < limit_) {
      kept_.push_back(std::move(item));
      return;
    }
    const std::uint64_t slot = Next() % offered_;
    if (slot < limit_) kept_[static_cast<std::size_t>(slot)] = std::move(item);
  }

  std::vector<T> Take() { return std::move(kept_); }

 private:
  // SplitMix64: plenty for spreading the choice, seeded from the system.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::size_t limit_;
  std::uint64_t state_;
  std::uint64_t offered_ = 0;
  std::vector<T> kept_;
};

// Where RandomNonce takes its numbers from. Replaceable so that tests can
// make a name that is already taken come up. Returns the previous source.
using NonceSource = std::optional<std::uint64_t> (*)() noexcept;
NonceSource ReplaceNonceSource(NonceSource source) noexcept;
