// The packages that scripts/package.sh makes, used as a user and an
// administrator use them: the MSI installed, upgraded and removed with the
// system's msiexec, files opened through the registered "Open with" command,
// the Start-menu shortcut started, the zip's copy started from its folder.
// Every change an install makes to C: and to both registry hives must be one
// that packaging/allowed_changes.txt allows, also in a machine where another
// program already registered some of the types, and an uninstall leaves the
// machine as it was. The packages come from the test_packages fixture
// (make_test_packages.sh).
#include <windows.h>
#include <msi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <propkey.h>
#include <propsys.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/app_user_model_id.h"
#include "app/open_verb_class.h"
#include "standin/engine/trace_names.h"
#include "tests/app/player_process.h"
#include "tests/packaging/allowed_changes.h"
#include "tests/packaging/system_snapshot.h"
#include "tests/packaging/wine_differences.h"
#include "tests/support/engine_trace.h"
#include "tests/support/engine_trace_file.h"
#include "tests/support/made_files.h"
#include "tests/support/test_paths.h"
#include "win32/com_initialization.h"
#include "win32/com_ptr.h"
#include "win32/unique_handle.h"
#include "win32/utf8_conversion.h"
#include "windowing/window_class.h"

namespace {

using velunor_test::AllowedChangeFacts;
using velunor_test::AllowedChanges;
using velunor_test::DecodeJsonStringArray;
using velunor_test::Describe;
using velunor_test::DescribeChanges;
using velunor_test::EngineTraceFile;
using velunor_test::RecordsNamed;
using velunor_test::SnapshotChange;
using velunor_test::SnapshotDifferences;
using velunor_test::SnapshotItem;
using velunor_test::SystemSnapshot;
using velunor_test::TakeSystemSnapshot;
using velunor_test::TraceRecord;

// The product's identity across versions: changing it would leave every
// installed copy behind at the next upgrade.
constexpr wchar_t kUpgradeCode[] = L"{78F48710-AE73-4FE5-AC9B-E7C565C9A2C9}";
constexpr wchar_t kVideoProgId[] = L"VelunorPlayer.Video";
constexpr wchar_t kAudioProgId[] = L"VelunorPlayer.Audio";
constexpr wchar_t kApplicationKey[] = L"Software\\Classes\\Applications\\velunor_player.exe";
constexpr DWORD kMsiexecTimeoutMs = 180000;
constexpr DWORD kShowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 15000;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  return full;
}

// The first line of a text file.
std::wstring FirstLine(const std::wstring& path) {
  const std::string text = ReadWholeFile(path);
  return Widen(text.substr(0, text.find_first_of("\r\n")));
}

// What the fixture made: dist\ (scripts/package.sh), the other versions'
// installers, the unpacked zip and the list of file types.
std::wstring PackagesFolder() {
  return FullPath(velunor_test::ExecutableDirectory() + L"\\..\\packaging-test");
}
std::wstring CurrentVersion() {
  return FirstLine(velunor_test::ExecutableDirectory() + L"\\..\\version.txt");
}
std::wstring CurrentMsi() {
  return PackagesFolder() + L"\\dist\\velunor-player-" + CurrentVersion() + L"-x64.msi";
}
std::wstring UnpackedZipFolder() {
  return PackagesFolder() + L"\\unpacked zip \u00e9\\velunor-player-" + CurrentVersion() + L"-x64";
}

struct FileType {
  std::wstring extension;
  bool video = false;
  const wchar_t* ProgId() const { return video ? kVideoProgId : kAudioProgId; }
};

// The types of packaging/file_types.txt ("extension kind" lines). Each must be
// a plain extension of a known kind: the allowed list reads them too, so a
// line such as "* video" would otherwise let verbs on every file through.
std::vector<FileType> FileTypes() {
  std::vector<FileType> types;
  const std::wregex line_form(LR"((\.[a-z0-9]+) (video|audio)\r?)");
  const std::string text = ReadWholeFile(PackagesFolder() + L"\\file_types.txt");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::wstring line = Widen(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L'#') continue;
    std::wsmatch parts;
    if (!std::regex_match(line, parts, line_form)) {
      ADD_FAILURE() << "file_types.txt: " << Utf16ToUtf8(line);
      continue;
    }
    types.push_back({parts[1], parts[2] == L"video"});
  }
  return types;
}

std::wstring KnownFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring TemporaryFolder(const std::wstring& name) {
  wchar_t base[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, base);
  const std::wstring folder = std::wstring(base) + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// Runs the system's msiexec with the arguments; its exit code, or nothing
// when it could not start or did not end in time.
std::optional<DWORD> Msiexec(const std::wstring& arguments) {
  std::wstring command = L"msiexec.exe " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return std::nullopt;
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);
  if (WaitForSingleObject(process.get(), kMsiexecTimeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return code;
}

std::optional<DWORD> Install(const std::wstring& msi, const std::wstring& properties = L"") {
  return Msiexec(L"/i \"" + msi + L"\" /qn" + (properties.empty() ? L"" : L" " + properties));
}

// The installed products of this upgrade code, per user and per machine.
std::vector<std::wstring> InstalledCopies() {
  std::vector<std::wstring> products;
  wchar_t product[39] = {};
  for (DWORD index = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, index, product) == ERROR_SUCCESS;
       ++index)
    products.emplace_back(product);
  return products;
}

std::wstring ProductProperty(const std::wstring& product, const wchar_t* property) {
  wchar_t value[MAX_PATH * 2] = {};
  DWORD length = static_cast<DWORD>(std::size(value));
  if (MsiGetProductInfoW(product.c_str(), property, value, &length) != ERROR_SUCCESS) return {};
  return std::wstring(value, length);
}

// Uninstalls as Programs and Features does, by product code alone.
std::optional<DWORD> Uninstall(const std::wstring& product) {
  return Msiexec(L"/x " + product + L" /qn");
}

std::optional<std::wstring> RegistryText(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(value);
}

// A GUID as Windows Installer writes it in its keys: the first three groups
// reversed, then each byte's two digits swapped, without braces or dashes.
std::wstring PackedGuid(const std::wstring& guid) {
  std::wstring digits;
  for (const wchar_t c : guid) {
    if (iswxdigit(c)) digits += c;
  }
  if (digits.size() != 32) return {};
  std::wstring packed;
  for (const auto& [start, length] : {std::pair{0, 8}, std::pair{8, 4}, std::pair{12, 4}})
    packed.append(digits.rbegin() + (32 - start - length), digits.rbegin() + (32 - start));
  for (int index = 16; index < 32; index += 2) {
    packed += digits[index + 1];
    packed += digits[index];
  }
  return packed;
}

// Another program's registration for some of the types, in both hives, as
// a machine with another player has it, with another program's empty keys
// of a type the player supports, and the user's programs folder, empty;
// removed again at the end, key by key and folder that it made. Its values,
// keys and folders must come through every install and uninstall exactly as
// they were.
class OtherPlayerRegistration {
 public:
  struct Value {
    std::wstring key, name, data;
  };

  OtherPlayerRegistration() {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      for (const Value& value : Values()) {
        Create(root, value.key);
        RegSetKeyValueW(root, value.key.c_str(), value.name.empty() ? nullptr : value.name.c_str(),
                        REG_SZ, value.data.c_str(),
                        static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
      }
      for (const std::wstring& key : EmptyKeys()) Create(root, key);
    }
    made_programs_folder_ = velunor_test::MakeNewFolder(UserProgramsFolder());
  }
  ~OtherPlayerRegistration() {
    // The deepest first, so that each is empty of ours when it goes.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made)
      RegDeleteTreeW(made->first, made->second.c_str());
    // Only the folder made above, still empty: never what a link at its name
    // leads to, nor a folder that took its place.
    if (made_programs_folder_) {
      velunor_test::RemoveIfStillMade(UserProgramsFolder(), *made_programs_folder_);
    }
  }

  // Keys another program made and left empty, of a type the player
  // supports: its uninstall, which removes what it wrote beside them, must
  // leave them.
  static std::vector<std::wstring> EmptyKeys() {
    return {L"Software\\Classes\\.webm", L"Software\\Classes\\.webm\\OpenWithProgids"};
  }
  // Where a per-user install puts its folder; a user may have it already.
  static std::wstring UserProgramsFolder() {
    return KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs";
  }
  OtherPlayerRegistration(const OtherPlayerRegistration&) = delete;
  OtherPlayerRegistration& operator=(const OtherPlayerRegistration&) = delete;

  static std::vector<Value> Values() {
    const std::wstring classes = L"Software\\Classes\\";
    const std::wstring command = L"\"C:\\Other Player\\other.exe\" \"%1\"";
    return {
        {classes + L".mkv", L"", L"OtherPlayer.Video"},
        {classes + L".mkv", L"Content Type", L"video/x-matroska"},
        {classes + L".mkv\\OpenWithProgids", L"OtherPlayer.Video", L""},
        {classes + L".mp3", L"", L"OtherPlayer.Audio"},
        {classes + L".mp3", L"PerceivedType", L"audio"},
        {classes + L".mp3\\OpenWithProgids", L"OtherPlayer.Audio", L""},
        {classes + L"OtherPlayer.Video", L"", L"Other Player video"},
        {classes + L"OtherPlayer.Video\\shell\\open\\command", L"", command},
        {classes + L"OtherPlayer.Audio", L"", L"Other Player audio"},
        {classes + L"OtherPlayer.Audio\\shell\\open\\command", L"", command},
        {classes + L"Applications\\other.exe\\SupportedTypes", L".mkv", L""},
        {classes + L"Applications\\other.exe\\SupportedTypes", L".mp3", L""},
        {classes + L"Applications\\other.exe\\shell\\open\\command", L"", command},
    };
  }

  // Each value of the registration that is not exactly as it was made.
  static std::string Differences() {
    std::string differences;
    for (const auto& [root, hive] :
         {std::pair{HKEY_CURRENT_USER, "HKCU\\"}, std::pair{HKEY_LOCAL_MACHINE, "HKLM\\"}}) {
      for (const Value& value : Values()) {
        const std::optional<std::wstring> now =
            RegistryText(root, value.key, value.name.empty() ? nullptr : value.name.c_str());
        if (now != value.data) {
          differences += hive + Utf16ToUtf8(value.key) + " | " + Utf16ToUtf8(value.name) + ": " +
                         (now ? Utf16ToUtf8(*now) : "(missing)") + "\n";
        }
      }
      for (const std::wstring& key : EmptyKeys()) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
          differences += hive + Utf16ToUtf8(key) + ": (missing)\n";
        else
          RegCloseKey(opened);
      }
    }
    for (const std::wstring& folder : {UserProgramsFolder(), KnownFolder(CSIDL_PROGRAM_FILES)}) {
      const DWORD attributes = GetFileAttributesW(folder.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        differences += Utf16ToUtf8(folder) + ": (missing)\n";
    }
    return differences;
  }

 private:
  // Creates the key and the missing ones above it, remembering the topmost
  // it made: everything below that goes with it.
  void Create(HKEY root, const std::wstring& key) {
    for (std::size_t end = key.find(L'\\');; end = key.find(L'\\', end + 1)) {
      const std::wstring part = key.substr(0, end);
      HKEY opened = nullptr;
      if (RegOpenKeyExW(root, part.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                            nullptr) == ERROR_SUCCESS) {
          RegCloseKey(opened);
          made_.emplace_back(root, part);
        }
        return;
      }
      RegCloseKey(opened);
      if (end == std::wstring::npos) return;
    }
  }

  std::vector<std::pair<HKEY, std::wstring>> made_;
  // The Programs folder this made; none otherwise.
  std::optional<velunor_test::MadeIdentity> made_programs_folder_;
};

// Every file under a folder by its relative path, with its content.
void CollectFiles(const std::wstring& folder, const std::wstring& prefix,
                  std::map<std::wstring, std::string>& files) {
  WIN32_FIND_DATAW found{};
  const UniqueFindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!search) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      CollectFiles(folder + L"\\" + name, prefix + name + L"\\", files);
    else
      files[prefix + name] = ReadWholeFile(folder + L"\\" + name);
  } while (FindNextFileW(search.get(), &found));
}

std::map<std::wstring, std::string> FilesUnder(const std::wstring& folder) {
  std::map<std::wstring, std::string> files;
  CollectFiles(folder, L"", files);
  return files;
}

std::wstring Names(const std::map<std::wstring, std::string>& files) {
  std::wstring names;
  for (const auto& [name, content] : files)
    names += name + L" (" + std::to_wstring(content.size()) + L") ";
  return names;
}

// Removes every installed copy, so that a run interrupted earlier does not
// change what the next one sees, and a failed test leaves nothing behind.
class InstallerTest : public testing::Test {
 protected:
  void SetUp() override { RemoveEveryCopy(); }
  void TearDown() override { RemoveEveryCopy(); }

  static void RemoveEveryCopy() {
    for (const std::wstring& product : InstalledCopies()) Uninstall(product);
  }

  static void ExpectUnchanged(const SystemSnapshot& earlier, const char* what) {
    const std::vector<SnapshotChange> differences =
        SnapshotDifferences(earlier, TakeSystemSnapshot());
    EXPECT_TRUE(differences.empty()) << what << ":\n" << Utf16ToUtf8(DescribeChanges(differences));
  }

  // Exactly one copy is installed, of this version, at this place.
  static void ExpectOneCopy(const std::wstring& version, const std::wstring& folder) {
    const std::vector<std::wstring> copies = InstalledCopies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ProductProperty(copies[0], INSTALLPROPERTY_VERSIONSTRING), version);
    EXPECT_EQ(ProductProperty(copies[0], INSTALLPROPERTY_INSTALLLOCATION), folder + L"\\");
  }
};

// Closes a player that another program started, as a user closes it, and
// checks how it was started: the engine found its bundle (so it shows) with
// exactly these arguments, in this working folder.
void ExpectStartedAndClose(HWND window, const EngineTraceFile& trace,
                           const std::wstring& working_folder,
                           const std::vector<std::string>& arguments) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  const UniqueKernelHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  ASSERT_TRUE(process);
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), kExitTimeoutMs), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  EXPECT_EQ(code, 0u);

  const std::vector<TraceRecord> created =
      RecordsNamed(trace.Read(), ENGINE_FN(FlutterDesktopEngineCreate));
  ASSERT_EQ(created.size(), 1u);
  EXPECT_FALSE(created[0].Has("failure")) << created[0].Text("failure");
  EXPECT_EQ(created[0].Text("working_directory"), Utf16ToUtf8(working_folder));
  EXPECT_EQ(created[0].Integer("argc"), static_cast<int64_t>(arguments.size()));
  if (!arguments.empty()) {
    EXPECT_EQ(DecodeJsonStringArray(created[0].Raw("argv")), arguments) << created[0].Raw("argv");
  }
}

// Opens a file with the "open" verb of the installed ProgID, as Explorer's
// "Open with" does: the registered command line, run from the file's folder.
void ExpectOpenWithStartsThePlayer(HKEY root, const std::wstring& install_folder,
                                   const wchar_t* prog_id_name, const std::wstring& file_name) {
  SCOPED_TRACE(Utf16ToUtf8(file_name));
  const std::wstring folder = TemporaryFolder(L"velunor open with");
  ASSERT_NE(folder, install_folder);
  const std::wstring file = folder + L"\\" + file_name;
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(root, (std::wstring(L"Software\\Classes\\") + prog_id_name).c_str(), 0,
                          KEY_READ, &opened),
            ERROR_SUCCESS);
  const UniqueRegistryKey prog_id(opened);
  const EngineTraceFile trace;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_CLASSKEY | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.hkeyClass = prog_id.get();
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  const UniqueKernelHandle process(info.hProcess);
  ASSERT_TRUE(process);

  const HWND window = WaitForVisiblePlayerWindow(GetProcessId(process.get()), kShowTimeoutMs);
  ASSERT_NE(window, nullptr);
  ExpectStartedAndClose(window, trace, folder, {Utf16ToUtf8(file)});
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

void ExpectShortcut(const std::wstring& shortcut, const std::wstring& install_folder) {
  const ScopedComInitialization com(COINIT_APARTMENTTHREADED);
  IShellLinkW* created = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                             reinterpret_cast<void**>(&created)),
            S_OK);
  const ComPtr<IShellLinkW> link = ComPtr<IShellLinkW>::Adopt(created);
  IPersistFile* persist = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
  const ComPtr<IPersistFile> file = ComPtr<IPersistFile>::Adopt(persist);
  ASSERT_EQ(file->Load(shortcut.c_str(), STGM_READ), S_OK) << Utf16ToUtf8(shortcut);

  wchar_t target[MAX_PATH] = {}, working[MAX_PATH] = {}, arguments[MAX_PATH] = {};
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetWorkingDirectory(working, MAX_PATH);
  link->GetArguments(arguments, MAX_PATH);
  EXPECT_EQ(std::wstring(target), install_folder + L"\\velunor_player.exe");
  // Windows Installer writes its folders with a final backslash.
  EXPECT_EQ(std::wstring(working), install_folder + L"\\");
  EXPECT_EQ(std::wstring(arguments), L"");

  // The taskbar groups a pinned shortcut with the running player by this ID.
  std::wstring app_id;
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
    const ComPtr<IPropertyStore> properties = ComPtr<IPropertyStore>::Adopt(store);
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(properties->GetValue(PKEY_AppUserModel_ID, &value)) && value.vt == VT_LPWSTR) {
      app_id = value.pwszVal;
    }
    PropVariantClear(&value);
  }
  EXPECT_EQ(app_id, velunor_test::InstallerWritesShortcutProperties()
                        ? std::wstring(kAppUserModelId)
                        : L"");
}

// Starts the shortcut as the Start menu does. Under Wine the start does not
// wait for the program, so its window is polled for.
void ExpectShortcutStartsThePlayer(const std::wstring& shortcut,
                                   const std::wstring& install_folder) {
  const EngineTraceFile trace;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpFile = shortcut.c_str();
  info.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
  const UniqueKernelHandle launcher(info.hProcess);
  const HWND window = WaitForVisiblePlayerWindow(0, kShowTimeoutMs);
  ASSERT_NE(window, nullptr);
  ExpectStartedAndClose(window, trace, install_folder, {});
}

// The default program of each type, in the hive and as the shell sees it,
// before an install: it must not change.
struct TypeDefaults {
  std::map<std::wstring, std::optional<std::wstring>> in_hive, seen_by_shell;
};

TypeDefaults ReadTypeDefaults(HKEY root) {
  TypeDefaults defaults;
  for (const FileType& type : FileTypes()) {
    defaults.in_hive[type.extension] =
        RegistryText(root, L"Software\\Classes\\" + type.extension, nullptr);
    defaults.seen_by_shell[type.extension] =
        RegistryText(HKEY_CLASSES_ROOT, type.extension, nullptr);
  }
  return defaults;
}

void ExpectRegistration(HKEY root, const std::wstring& install_folder, const TypeDefaults& before) {
  const std::wstring program = install_folder + L"\\velunor_player.exe";
  const std::wstring command = L"\"" + program + L"\" \"%1\"";
  const std::wstring icon = program + L",-" + std::to_wstring(kApplicationIconId);
  const std::wstring classes = L"Software\\Classes\\";
  const std::wstring application = kApplicationKey;
  const std::wstring capabilities = L"Software\\Velunor Player\\Capabilities";

  for (const auto& [prog_id, name] : {std::pair{kVideoProgId, L"Velunor Player video file"},
                                      std::pair{kAudioProgId, L"Velunor Player audio file"}}) {
    SCOPED_TRACE(Utf16ToUtf8(prog_id));
    EXPECT_EQ(RegistryText(root, classes + prog_id, nullptr), name);
    EXPECT_EQ(RegistryText(root, classes + prog_id, L"FriendlyTypeName"), name);
    EXPECT_EQ(RegistryText(root, classes + prog_id + L"\\shell\\open\\command", nullptr), command);
    EXPECT_EQ(RegistryText(root, classes + prog_id + L"\\DefaultIcon", nullptr), icon);
  }
  EXPECT_EQ(RegistryText(root, application + L"\\shell\\open\\command", nullptr), command);
  EXPECT_EQ(RegistryText(root, application + L"\\DefaultIcon", nullptr), icon);
  // The open verb hands a whole selection to the player's own COM class,
  // which COM starts as the program itself.
  const std::wstring open_verb_class = classes + L"CLSID\\" + kOpenVerbClassId;
  EXPECT_EQ(RegistryText(root, open_verb_class, nullptr), L"Velunor Player");
  EXPECT_EQ(RegistryText(root, open_verb_class + L"\\LocalServer32", nullptr),
            L"\"" + program + L"\"");
  for (const std::wstring& verb :
       {classes + kVideoProgId + L"\\shell\\open", classes + kAudioProgId + L"\\shell\\open",
        application + L"\\shell\\open"}) {
    SCOPED_TRACE(Utf16ToUtf8(verb));
    EXPECT_EQ(RegistryText(root, verb, L"MultiSelectModel"), L"Player");
    EXPECT_EQ(RegistryText(root, verb + L"\\DropTarget", L"CLSID"), kOpenVerbClassId);
  }
  EXPECT_EQ(RegistryText(root, application, L"FriendlyAppName"), L"Velunor Player");
  EXPECT_EQ(RegistryText(root, capabilities, L"ApplicationName"), L"Velunor Player");
  EXPECT_EQ(RegistryText(root, capabilities, L"ApplicationIcon"), icon);
  EXPECT_EQ(RegistryText(root, L"Software\\RegisteredApplications", L"Velunor Player"),
            capabilities);

  const std::vector<FileType> types = FileTypes();
  ASSERT_GE(types.size(), 10u);
  for (const FileType& type : types) {
    SCOPED_TRACE(Utf16ToUtf8(type.extension));
    const std::wstring type_key = classes + type.extension;
    // Nothing under the type's own key, which may be another program's.
    for (const wchar_t* prog_id : {kVideoProgId, kAudioProgId})
      EXPECT_EQ(RegistryText(root, type_key + L"\\OpenWithProgids", prog_id), std::nullopt);
    EXPECT_EQ(RegistryText(root, application + L"\\SupportedTypes", type.extension.c_str()), L"");
    EXPECT_EQ(RegistryText(root, capabilities + L"\\FileAssociations", type.extension.c_str()),
              type.ProgId());
    // Offered, never made the default: the type's own value stays as it was.
    EXPECT_EQ(RegistryText(root, type_key, nullptr), before.in_hive.at(type.extension));
    EXPECT_EQ(RegistryText(HKEY_CLASSES_ROOT, type.extension, nullptr),
              before.seen_by_shell.at(type.extension));
  }
}

struct ScopeCase {
  const char* name;
  const wchar_t* properties;
  HKEY root;
  bool per_machine;
  // Another program registered some of the types before the install.
  bool seeded;
};

std::wstring InstallFolder(const ScopeCase& scope) {
  return scope.per_machine ? KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Velunor Player"
                           : KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Velunor Player";
}

std::wstring StartMenuFolder(const ScopeCase& scope) {
  return KnownFolder(scope.per_machine ? velunor_test::MachineStartMenuFolder() : CSIDL_PROGRAMS);
}

std::wstring StartMenuShortcut(const ScopeCase& scope) {
  return StartMenuFolder(scope) + L"\\Velunor Player.lnk";
}

// The allowed list read with what the test knows of the installed copy.
AllowedChanges AllowedChangesFor(const ScopeCase& scope, const std::wstring& product_code) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring folder = InstallFolder(scope);
  AllowedChangeFacts facts = {
      {L"Hive", {scope.per_machine ? L"HKLM" : L"HKCU"}},
      {L"InstallFolder", {folder}},
      {L"ProgramsFolder", {folder.substr(0, folder.rfind(L'\\'))}},
      {L"StartMenu", {StartMenuFolder(scope)}},
      {L"AppDataFolder", {KnownFolder(CSIDL_APPDATA)}},
      {L"WindowsFolder", {windows}},
      {L"Version", {CurrentVersion()}},
      {L"ProductCode", {product_code}},
      {L"PackedProductCode", {PackedGuid(product_code)}},
      {L"UpgradeCode", {kUpgradeCode}},
      {L"PackedUpgradeCode", {PackedGuid(kUpgradeCode)}},
      {L"IconId", {std::to_wstring(kApplicationIconId)}},
      {L"OpenVerbClass", {kOpenVerbClassId}},
      {L"VideoType", {}},
      {L"AudioType", {}},
  };
  for (const FileType& type : FileTypes())
    facts[type.video ? L"VideoType" : L"AudioType"].push_back(type.extension);
  return AllowedChanges::Parse(ReadWholeFile(PackagesFolder() + L"\\allowed_changes.txt"), facts);
}

class InstallScopeTest : public InstallerTest, public testing::WithParamInterface<ScopeCase> {};

TEST_P(InstallScopeTest, ChangesOnlyWhatIsAllowedOpensFilesStartsAndUninstallsCleanly) {
  const ScopeCase& scope = GetParam();
  std::optional<OtherPlayerRegistration> other_player;
  if (scope.seeded) other_player.emplace();
  const SystemSnapshot before = TakeSystemSnapshot();
  const TypeDefaults defaults_before = ReadTypeDefaults(scope.root);
  ASSERT_EQ(Install(CurrentMsi(), scope.properties), 0u);
  const std::wstring folder = InstallFolder(scope);
  ExpectOneCopy(CurrentVersion(), folder);
  const std::vector<std::wstring> copies = InstalledCopies();
  ASSERT_EQ(copies.size(), 1u);

  const AllowedChanges allowed = AllowedChangesFor(scope, copies[0]);
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  const std::vector<SnapshotChange> installed_changes =
      SnapshotDifferences(before, TakeSystemSnapshot());
  EXPECT_GT(installed_changes.size(), 50u);
  const std::vector<SnapshotChange> refused = allowed.Disallowed(installed_changes);
  EXPECT_TRUE(refused.empty()) << "changes that packaging/allowed_changes.txt does not allow:\n"
                               << Utf16ToUtf8(DescribeChanges(refused));
  if (scope.seeded) {
    EXPECT_EQ(OtherPlayerRegistration::Differences(), "") << "changed by the install";
  }

  // The same staged bundle as the zip's, byte for byte, without its text.
  std::map<std::wstring, std::string> expected = FilesUnder(UnpackedZipFolder());
  ASSERT_EQ(expected.erase(L"README.txt"), 1u);
  const std::map<std::wstring, std::string> installed = FilesUnder(folder);
  EXPECT_TRUE(installed == expected) << Utf16ToUtf8(Names(installed)) << "\nexpected\n"
                                     << Utf16ToUtf8(Names(expected));
  ExpectRegistration(scope.root, folder, defaults_before);
  ExpectShortcut(StartMenuShortcut(scope), folder);

  ExpectOpenWithStartsThePlayer(scope.root, folder, kVideoProgId, L"a b \u00e9.mkv");
  ExpectOpenWithStartsThePlayer(scope.root, folder, kVideoProgId, L"%PATH% 100%.mp4");
  ExpectOpenWithStartsThePlayer(scope.root, folder, kAudioProgId, L"Tom & Jerry.mp3");
  ExpectShortcutStartsThePlayer(StartMenuShortcut(scope), folder);

  ASSERT_EQ(Uninstall(copies[0]), 0u);
  EXPECT_TRUE(InstalledCopies().empty());
  ExpectUnchanged(before, "left by install and uninstall");
  if (scope.seeded) {
    EXPECT_EQ(OtherPlayerRegistration::Differences(), "") << "changed by the uninstall";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, InstallScopeTest,
    testing::Values(ScopeCase{"PerUser", L"", HKEY_CURRENT_USER, false, false},
                    ScopeCase{"PerMachine", L"ALLUSERS=1", HKEY_LOCAL_MACHINE, true, false},
                    ScopeCase{"PerUserBesideAnotherPlayer", L"", HKEY_CURRENT_USER, false, true},
                    ScopeCase{"PerMachineBesideAnotherPlayer", L"ALLUSERS=1", HKEY_LOCAL_MACHINE,
                              true, true}),
    [](const testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

// The allowed list catches what it is there for: the fixture's harmful.msi is
// the current package with the player hidden from Programs and Features,
// verbs on every file and every folder, a type's default program set and a
// value outside the player's keys. Each is reported, and nothing else.
TEST_F(InstallerTest, AllowedListRefusesAHarmfulPackagesChanges) {
  const ScopeCase scope{"PerUser", L"", HKEY_CURRENT_USER, false, false};
  const SystemSnapshot before = TakeSystemSnapshot();
  ASSERT_EQ(Install(PackagesFolder() + L"\\harmful.msi"), 0u);
  const std::vector<std::wstring> copies = InstalledCopies();
  ASSERT_EQ(copies.size(), 1u);
  const AllowedChanges allowed = AllowedChangesFor(scope, copies[0]);
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  const std::vector<SnapshotChange> refused =
      allowed.Disallowed(SnapshotDifferences(before, TakeSystemSnapshot()));

  const std::wstring classes = L"HKCU\\Software\\Classes\\";
  std::vector<std::pair<std::wstring, std::wstring>> planted = {
      {classes + L"*\\shell\\Play\\command", L"(default)"},
      {classes + L"Directory\\shell\\Play\\command", L"(default)"},
      {classes + L".mkv", L"(default)"},
      {L"HKCU\\Software\\Velunor Elsewhere", L"Planted"},
  };
  // Windows Installer writes the hiding value into its entries for the
  // product, wherever it keeps them; each is refused.
  std::size_t hidden_entries = 0;
  for (const SnapshotChange& change : refused) {
    if (change.item.kind == SnapshotItem::Kind::kValue && change.item.name == L"SystemComponent") {
      planted.emplace_back(change.item.path, change.item.name);
      ++hidden_entries;
    }
  }
  EXPECT_GE(hidden_entries, 1u) << "the entry hidden from Programs and Features went unnoticed";
  for (const auto& [key, name] : planted) {
    EXPECT_TRUE(std::any_of(refused.begin(), refused.end(),
                            [&](const SnapshotChange& change) {
                              return change.added &&
                                     change.item.kind == SnapshotItem::Kind::kValue &&
                                     change.item.path == key && change.item.name == name;
                            }))
        << "not refused: " << Utf16ToUtf8(key) << " | " << Utf16ToUtf8(name);
  }
  // Everything else refused is a key that holds one of them.
  for (const SnapshotChange& change : refused) {
    const bool planted_value = std::any_of(planted.begin(), planted.end(), [&](const auto& value) {
      return change.item.path == value.first && change.item.name == value.second;
    });
    const bool holding_key = change.item.kind == SnapshotItem::Kind::kKey &&
                             std::any_of(planted.begin(), planted.end(), [&](const auto& value) {
                               return value.first.rfind(change.item.path, 0) == 0;
                             });
    EXPECT_TRUE(planted_value || holding_key)
        << "refused as well: " << Utf16ToUtf8(Describe(change.item));
  }

  ASSERT_EQ(Uninstall(copies[0]), 0u);
  ExpectUnchanged(before, "left by the harmful package's install and uninstall");
}

// Versions from the fixture: an older one (whose installer also held a file
// that the current one has no more), and another build of the current
// version (the same version, other contents).
TEST_F(InstallerTest, NewerReplacesOlderAndOlderOrAnotherBuildOverNewerIsRefused) {
  const std::wstring older = PackagesFolder() + L"\\older.msi";
  const std::wstring rebuild = PackagesFolder() + L"\\rebuild.msi";
  const std::wstring folder = KnownFolder(CSIDL_LOCAL_APPDATA) + L"\\Programs\\Velunor Player";
  const SystemSnapshot before = TakeSystemSnapshot();

  ASSERT_EQ(Install(older), 0u);
  ExpectOneCopy(FirstLine(PackagesFolder() + L"\\older.version"), folder);
  ASSERT_EQ(Install(CurrentMsi()), 0u);
  ExpectOneCopy(CurrentVersion(), folder);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\README.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  const std::vector<std::wstring> current = InstalledCopies();

  const SystemSnapshot upgraded = TakeSystemSnapshot();
  // Refused by the launch conditions (their messages are in the package:
  // packaging_tables_test). Seen from a Linux shell, Wine's msiexec exits
  // 67: 1603 cut to eight bits.
  EXPECT_EQ(Install(older), static_cast<DWORD>(ERROR_INSTALL_FAILURE));
  ExpectUnchanged(upgraded, "changed by the refused downgrade");
  EXPECT_EQ(Install(rebuild), static_cast<DWORD>(ERROR_INSTALL_FAILURE));
  ExpectUnchanged(upgraded, "changed by the refused other build of the same version");
  EXPECT_EQ(InstalledCopies(), current);
  // The same package again is no other build: it is taken (and changes
  // nothing).
  EXPECT_EQ(Install(CurrentMsi()), 0u);
  EXPECT_EQ(InstalledCopies(), current);

  ASSERT_EQ(Uninstall(current.at(0)), 0u);
  ExpectUnchanged(before, "left by upgrades and uninstall");
}

// The zip's folder, unpacked elsewhere (a path with a space and a non-ASCII
// letter), runs as it is, started from yet another folder.
TEST(ZipTest, UnpackedAnywhereStartsThePlayer) {
  const std::wstring folder = UnpackedZipFolder();
  EXPECT_NE(ReadWholeFile(folder + L"\\README.txt").find("velunor_player.exe"), std::string::npos);

  PlayerLaunch launch;
  launch.program_directory = folder;
  launch.working_directory = TemporaryFolder(L"velunor zip elsewhere");
  launch.arguments = L"\"C:\\Videos\\clip.mkv\"";
  const ClosedPlayerRun run = RunUntilShownAndClose(launch, kShowTimeoutMs, kExitTimeoutMs);
  ASSERT_TRUE(run.shown) << run.standard_error;
  EXPECT_EQ(run.exit_code, 0u);

  const std::vector<TraceRecord>& created = run.engine_creations;
  ASSERT_EQ(created.size(), 1u);
  EXPECT_FALSE(created[0].Has("failure"));
  EXPECT_EQ(created[0].Text("working_directory"), Utf16ToUtf8(launch.working_directory));
  EXPECT_EQ(DecodeJsonStringArray(created[0].Raw("argv")),
            std::vector<std::string>{"C:\\Videos\\clip.mkv"});
  RemoveDirectoryW(launch.working_directory.c_str());
}

}  // namespace
