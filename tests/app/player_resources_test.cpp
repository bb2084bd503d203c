// The resources of the built velunor_player.exe, read back from the file in
// the bundle as Windows' own resource and version functions see them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/app/player_process.h"
#include "velunor_version.h"
#include "windowing/window_class.h"

// Checks the built player executable from outside, without ever running it. The first two tests
// map the file as data through LoadedDataFile, whose Resource method copies out one resource as
// bytes, and then inspect the icon group and the manifest. The version test goes through the
// Windows version functions instead, and the last test parses the raw PE headers from the file's
// bytes. The tests share no state, since each one opens the file again through PlayerFile.
#define WIDEN_TEXT(text) L##text
// The extra step lets the argument expand before L is pasted on: WIDEN_TEXT(VELUNOR_COMMIT) used
// directly would give the identifier LVELUNOR_COMMIT, not a wide literal.
#define WIDEN(text) WIDEN_TEXT(text)

namespace {

std::wstring PlayerFile() { return BundleDirectory() + L"\\velunor_player.exe"; }

class LoadedDataFile {
 public:
  // Mapped as data, the program runs no code and loads no imports. A failed load leaves the module
  // null, so tests assert get() before they read resources.
  explicit LoadedDataFile(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~LoadedDataFile() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // A copy would free the same module twice.
  LoadedDataFile(const LoadedDataFile&) = delete;
  LoadedDataFile& operator=(const LoadedDataFile&) = delete;
  HMODULE get() const { return module_; }

  // The bytes of one resource; empty when it is missing.
  std::string Resource(const wchar_t* type, const wchar_t* name) const {
    // FindResourceW takes the name before the type, the reverse of this method's own parameters.
    const HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    const HGLOBAL loaded = LoadResource(module_, found);
    const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
    if (bytes == nullptr) return {};
    // The explicit size keeps embedded zero bytes, and the copy stays valid after the module is
    // freed.
    return std::string(static_cast<const char*>(bytes), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

#pragma pack(push, 2)
struct IconGroupHeader {
  std::uint16_t reserved;
  std::uint16_t type;
  std::uint16_t count;
};
// With the packing of 2 an entry takes 14 bytes, as it does in the resource; natural alignment
// would pad it to 16 and shift each entry after the first.
struct IconGroupEntry {
  std::uint8_t width;
  std::uint8_t height;
  std::uint8_t colours;
  std::uint8_t reserved;
  std::uint16_t planes;
  std::uint16_t bits;
  std::uint32_t size;
  std::uint16_t id;
};
#pragma pack(pop)

TEST(PlayerResourcesTest, IconGroupHoldsLoadableImagesUpTo256Pixels) {
  const LoadedDataFile file(PlayerFile());
  ASSERT_NE(file.get(), nullptr);
  const std::string group = file.Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(kApplicationIconId));
  ASSERT_GE(group.size(), sizeof(IconGroupHeader));
  IconGroupHeader header{};
  std::memcpy(&header, group.data(), sizeof(header));
  EXPECT_EQ(header.type, 1);
  // An exact match, so the loop below stays inside the bytes: six images need 6 + 6 * 14 = 90.
  ASSERT_EQ(group.size(), sizeof(header) + header.count * sizeof(IconGroupEntry));

  std::vector<int> edges;
  for (std::uint16_t i = 0; i < header.count; ++i) {
    IconGroupEntry entry{};
    std::memcpy(&entry, group.data() + sizeof(header) + i * sizeof(entry), sizeof(entry));
    // The width is a single byte, which cannot hold 256; the format stores 0 for it.
    edges.push_back(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.bits, 32);
    const std::string image = file.Resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
    EXPECT_EQ(image.size(), entry.size);
  }
  // Compares the order as well as the sizes.
  EXPECT_EQ(edges, (std::vector<int>{16, 24, 32, 48, 64, 256}));

  // What the window class registers: the icon by its identifier, from the program.
  const HMODULE program = LoadLibraryExW(PlayerFile().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr);
  // Loaded without LR_SHARED, so the test owns the icon and has to destroy it.
  const HANDLE icon =
      LoadImageW(program, MAKEINTRESOURCEW(kApplicationIconId), IMAGE_ICON, 32, 32, 0);
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  FreeLibrary(program);
}

TEST(PlayerResourcesTest, ManifestAsksForPerMonitorV2AndLongPathsAndRunsAsInvoker) {
  const LoadedDataFile file(PlayerFile());
  ASSERT_NE(file.get(), nullptr);
  const std::string manifest = file.Resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(manifest.empty());
  // Plain text matches, so attribute order and spacing count. The first part stops at PerMonitorV2
  // and accepts a list that continues after it, while "true/pm<" also pins the end of the value.
  for (const char* part : {
           "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "PerMonitorV2",
           "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm<",
           "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
           "name=\"VelunorPlayerProject.VelunorPlayer\"",
           "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true<",
           "<description>Velunor Player",
       }) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST(PlayerResourcesTest, VersionInformationNamesTheProduct) {
  const std::wstring path = PlayerFile();
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  // The pointers that VerQueryValueW returns point into block, which must outlive them.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  // The version the build was given: project(VERSION) and the commit count.
  const DWORD major_minor = MAKELONG(VELUNOR_VERSION_MINOR, VELUNOR_VERSION_MAJOR);
  // MAKELONG takes the low word first, so version 1.2 gives 0x00010002 above; here BUILD is the
  // third number and TWEAK the fourth.
  const DWORD patch_tweak = MAKELONG(VELUNOR_VERSION_TWEAK, VELUNOR_VERSION_BUILD);
  EXPECT_EQ(fixed->dwFileVersionMS, major_minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch_tweak);
  EXPECT_EQ(fixed->dwProductVersionMS, major_minor);
  EXPECT_EQ(fixed->dwProductVersionLS, patch_tweak);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &translation_size));
  ASSERT_GE(translation_size, sizeof(Translation));
  wchar_t table[32] = {};
  // The string table is named by language and code page as four hex digits each: 0x0409 and 0x04b0
  // give \StringFileInfo\040904b0\, 25 characters, which fits the buffer.
  swprintf(table, std::size(table), L"\\StringFileInfo\\%04x%04x\\", translation->language,
           translation->code_page);

  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } expected[] = {
      {L"FileVersion", WIDEN(VELUNOR_VERSION_TEXT)},
      {L"ProductVersion", WIDEN(VELUNOR_VERSION_TEXT)},
      {L"SourceCommit", WIDEN(VELUNOR_COMMIT)},
      {L"FileDescription", L"Velunor Player"},
      {L"ProductName", L"Velunor Player"},
      {L"InternalName", L"velunor_player"},
      {L"OriginalFilename", L"velunor_player.exe"},
      {L"CompanyName", L"The Velunor Player project"},
  };
  for (const auto& [key, value] : expected) {
    wchar_t* text = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(table) + key;
    // Stops at the first missing key, because text would still be null in the comparison below.
    ASSERT_TRUE(
        VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << "missing " << std::string(query.begin(), query.end());
    EXPECT_EQ(std::wstring(text), value);
  }
  wchar_t* legal = nullptr;
  UINT legal_length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), (std::wstring(table) + L"LegalCopyright").c_str(),
                             reinterpret_cast<void**>(&legal), &legal_length));
  // Only the project's name is required, so the rest of the notice may change.
  EXPECT_NE(std::wstring(legal).find(L"Velunor Player project"), std::wstring::npos);
}

TEST(PlayerResourcesTest, IsA64BitGuiProgram) {
  const std::string image = ReadWholeFile(PlayerFile());
  IMAGE_DOS_HEADER dos{};
  ASSERT_GE(image.size(), sizeof(dos));
  std::memcpy(&dos, image.data(), sizeof(dos));
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  // The signature, machine and subsystem fields lie at the same offsets in 32-bit headers, so a
  // 32-bit build would still be read correctly and fail on Machine.
  IMAGE_NT_HEADERS64 headers{};
  ASSERT_GE(image.size(), dos.e_lfanew + sizeof(headers));
  std::memcpy(&headers, image.data() + dos.e_lfanew, sizeof(headers));
  ASSERT_EQ(headers.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(headers.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(headers.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
