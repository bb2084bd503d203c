/*
 * Plants links, items owned by someone else and folders that look like those of ended runs, and
 * keeps a canary folder that shows whether anything in it was touched. Symbolic links and
 * ownership changes are made by Unix programs under Wine: UnixPath translates the path, and
 * RunUnix starts the program and polls the file system for its effect. Forged runs take the
 * identity of a process that has really ended and a manifest naming real file ids. Canary builds
 * such a run too, records its whole tree, and later compares the tree with that record.
 */
#include "tests/support/hostile_files.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "drop/owned_files.h"
#include "drop/run_manifest.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"

namespace velunor_test {
namespace {

namespace fs = std::filesystem;

// The Unix path Wine maps a Windows path to.
std::string UnixPath(const fs::path& path) {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  // The lookup happens once. Only Wine's kernel32 exports this function, so on Windows the pointer
  // is null, the path comes back empty and the callers return false.
  static const auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_file_name == nullptr) return {};
  char* name = unix_file_name(path.c_str());
  if (name == nullptr) return {};
  // Copied first, because the buffer comes from the process heap and is freed on the next line.
  std::string unix_path(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return unix_path;
}

// Runs a Unix program with its arguments, each quoted, until done() says
// it has done its work (Wine gives neither its exit code nor a handle that
// waits for its end). False when it was not done within 10 s.
bool RunUnix(const std::wstring& program, const std::vector<std::string>& arguments,
             const std::function<bool()>& done) {
  std::wstring command = program;
  for (const std::string& argument : arguments) command += L" \"" + Utf8ToUtf16(argument) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // CreateProcessW may write into the command line, so it is given the string's own mutable
  // buffer.
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    return false;
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  // The condition is tested before each sleep, and once more after the last one so that work
  // finished during it still counts.
  for (int waited = 0; waited < 1000; ++waited) {
    if (done()) return true;
    ::Sleep(10);
  }
  return done();
}

bool Exists(const fs::path& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A new folder's path under the temporary folder, unique to this process.
fs::path UniqueTempFolder(const std::wstring& name) {
  static unsigned next = 0;
  wchar_t temp[MAX_PATH + 1];
  ::GetTempPathW(MAX_PATH + 1, temp);
  return fs::path(temp) / (L"velunor-" + name + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                           L"-" + std::to_wstring(++next));
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<FileId> IdOfPath(const fs::path& path, bool folder) {
  // Reading the id needs no more than attribute access, and full sharing lets the open succeed
  // beside other handles. A folder can be opened only with FILE_FLAG_BACKUP_SEMANTICS.
  const UniqueFileHandle handle(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr));
  return handle ? IdOf(handle.get()) : std::nullopt;
}

}  // namespace

bool PlantLink(const fs::path& link, const fs::path& target) {
  const std::string unix_link = UnixPath(link);
  const std::string unix_target = UnixPath(target);
  if (unix_link.empty() || unix_target.empty()) return false;
  // With -T the link name is taken as the link itself; without it, an existing folder of that name
  // would get the link inside it. Nothing may exist at `link` beforehand, since the condition only
  // asks whether something is there.
  return RunUnix(L"Z:\\bin\\ln", {"-s", "-T", unix_target, unix_link},
                 [&] { return Exists(link); });
}

bool RemoveLink(const fs::path& link) {
  const std::string unix_link = UnixPath(link);
  if (unix_link.empty()) return false;
  // rm without -r removes a link, never what it leads to.
  return RunUnix(L"Z:\\bin\\rm", {"-f", unix_link}, [&] { return !Exists(link); });
}

bool PlantHardLink(const fs::path& link, const fs::path& target) {
  // Both names must be on the same volume, and the target must be a file, not a folder.
  return ::CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
}

std::optional<DWORD> LinkCount(const fs::path& path) {
  const UniqueFileHandle handle(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_STANDARD_INFO standard{};
  if (!handle ||
      !::GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard)) {
    return std::nullopt;
  }
  // Counts each name of the file, including the one asked about: a plain file gives 1, and 2 after
  // one PlantHardLink.
  return standard.NumberOfLinks;
}

bool GiveToAnotherUser(const fs::path& path) {
  const std::string unix_path = UnixPath(path);
  if (unix_path.empty()) return false;
  return RunUnix(L"Z:\\bin\\chown", {"-R", "4321", unix_path}, [&] {
    // READ_CONTROL is the right needed to read an owner. A failed open counts as not done yet, so
    // polling goes on.
    const UniqueFileHandle handle(::CreateFileW(
        path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle && !IsOwnedByCurrentUser(handle.get());
  });
}

bool WriteNewFile(const fs::path& path, const std::string& bytes, DWORD attributes) {
  // CREATE_NEW makes an existing file a failure instead of overwriting it.
  const UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    return false;
  }
  return attributes == FILE_ATTRIBUTE_NORMAL || ::SetFileAttributesW(path.c_str(), attributes);
}

// Gives a process id and creation time that belonged to a real process which is now gone. The
// creation time is what tells it from a later process given the same id. If no process can be
// started, the identity is left at its defaults.
RunIdentity EndedRunIdentity() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  std::wstring command = L"cmd.exe /c exit";
  // Started suspended, so the command never runs and can't end before its times are read.
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started)) {
    return {};
  }
  const UniqueKernelHandle process(started.hProcess);
  const UniqueKernelHandle thread(started.hThread);
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(process.get(), &created, &exited, &kernel, &user);
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 5000);
  // Joins the two halves of the FILETIME: high 1 and low 2 give 0x100000002.
  return RunIdentity{started.dwProcessId, static_cast<std::uint64_t>(created.dwHighDateTime) << 32 |
                                              created.dwLowDateTime};
}

// Makes a run folder whose manifest is filled with entries up to about `bytes` in size. The
// entries name files that are never created. An empty path is returned on failure.
fs::path PlantForgedEndedRun(const fs::path& folder, std::uint64_t bytes) {
  const RunFolderName name{EndedRunIdentity(), RandomNonce().value_or(0)};
  const std::u16string text = FormatRunFolderName(name);
  const fs::path run = folder / std::wstring(text.begin(), text.end());
  std::error_code error;
  // The manifest is created empty first because its header has to contain the file's own id, which
  // exists only once the file does.
  if (!fs::create_directory(run, error) || !WriteNewFile(run / L"manifest", "")) return {};
  const std::optional<FileId> run_id = IdOfPath(run, true);
  const std::optional<FileId> manifest_id = IdOfPath(run / L"manifest", false);
  if (!run_id || !manifest_id) return {};
  std::string manifest = ManifestHeader(*run_id, *manifest_id);
  manifest.reserve(static_cast<std::size_t>(bytes));
  for (std::uint64_t index = 0;; ++index) {
    const std::string line =
        ManifestMadeLine(ManifestEntryKind::kFile, FileId{run_id->volume, index + 1},
                         "1\\missing " + std::to_string(index) + ".mp4");
    // Stops before the line that would pass the limit: at 980 of 1000 bytes, a 40-byte line is
    // left out and the manifest stays at 980.
    if (manifest.size() + line.size() > bytes) break;
    manifest += line;
  }
  // Truncating keeps the same file and so the id already written in the header; deleting and
  // creating it anew could change that id.
  const UniqueFileHandle file(::CreateFileW((run / L"manifest").c_str(), GENERIC_WRITE, 0, nullptr,
                                            TRUNCATE_EXISTING, 0, nullptr));
  DWORD written = 0;
  if (!file ||
      !::WriteFile(file.get(), manifest.data(), static_cast<DWORD>(manifest.size()), &written,
                   nullptr) ||
      written != manifest.size() ||
      // On the disk before anyone is timed: its writing must not weigh on them.
      !::FlushFileBuffers(file.get())) {
    return {};
  }
  return run;
}

Canary::Canary(const std::wstring& name) : folder_(UniqueTempFolder(name)) {
  fs::create_directories(folder_ / L"inner");
  fs::create_directories(folder_ / L"empty");
  WriteNewFile(folder_ / L"plain.txt", "a document of the user's");
  WriteNewFile(folder_ / L"read-only.txt", "kept read-only", FILE_ATTRIBUTE_READONLY);
  WriteNewFile(folder_ / L"inner" / L"clip.mp4", "the user's clip");
  // A folder named like an ended run, with a manifest that names its
  // contents by their real ids.
  const std::u16string run_name = FormatRunFolderName({EndedRunIdentity(), 0x0123456789ABCDEF});
  run_name_.assign(run_name.begin(), run_name.end());
  const fs::path run = folder_ / run_name_;
  fs::create_directories(run / L"1");
  WriteNewFile(run / L"1" / L"song.flac", "the user's song");
  WriteNewFile(run / L"manifest", "");
  const std::optional<FileId> run_id = IdOfPath(run, true);
  const std::optional<FileId> manifest_id = IdOfPath(run / L"manifest", false);
  const std::optional<FileId> drop_id = IdOfPath(run / L"1", true);
  const std::optional<FileId> song_id = IdOfPath(run / L"1" / L"song.flac", false);
  if (run_id && manifest_id && drop_id && song_id) {
    // Opening the existing file for output empties it but keeps its id, so the header still
    // matches.
    std::ofstream(run / L"manifest", std::ios::binary)
        << ManifestHeader(*run_id, *manifest_id)
        << ManifestMadeLine(ManifestEntryKind::kFolder, *drop_id, "1")
        << ManifestMadeLine(ManifestEntryKind::kFile, *song_id, "1\\song.flac");
  }
  // Taken last, after the manifest is written, so that the setup itself doesn't show up as a
  // difference.
  made_ = Snapshot();
}

Canary::~Canary() {
  std::error_code error;
  // Windows refuses to delete read-only files, such as the one planted here, so the attributes are
  // reset before the tree is removed.
  for (const auto& entry : fs::recursive_directory_iterator(folder_, error)) {
    ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(folder_, error);
}

std::map<std::wstring, Canary::Item> Canary::Snapshot() const {
  std::map<std::wstring, Item> items;
  std::error_code error;
  // Folders are recorded by attributes alone and files also by content, under paths relative to
  // the canary folder. Links to folders are not followed by default, so what lies behind them
  // stays out of the record.
  for (const auto& entry : fs::recursive_directory_iterator(folder_, error)) {
    Item item;
    item.attributes = ::GetFileAttributesW(entry.path().c_str());
    if (entry.is_regular_file()) item.bytes = ReadBytes(entry.path());
    items.emplace(entry.path().lexically_relative(folder_).wstring(), std::move(item));
  }
  return items;
}

// An empty record means that the setup failed; without this test, two empty snapshots would
// compare as equal and pass.
bool Canary::Intact() const { return !made_.empty() && Snapshot() == made_; }

std::string Canary::Differences() const {
  const std::map<std::wstring, Item> now = Snapshot();
  std::ostringstream text;
  // The first pass finds what is gone or changed since construction; the second finds what has
  // been added, which the old record can't show.
  for (const auto& [path, item] : made_) {
    const auto found = now.find(path);
    if (found == now.end()) {
      text << "gone: " << Utf16ToUtf8(path) << "\n";
    } else if (!(found->second == item)) {
      text << "changed: " << Utf16ToUtf8(path) << "\n";
    }
  }
  for (const auto& [path, item] : now) {
    if (made_.count(path) == 0) text << "added: " << Utf16ToUtf8(path) << "\n";
  }
  return text.str();
}

}  // namespace velunor_test
