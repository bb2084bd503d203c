// What the player removes from its folders, in a hostile file system: links
// planted where its folders are or will be, folders of another user, files
// the user saved into its folders, records that do not match. Each run goes
// through what a run of the player does: the start's cleanup of ended runs, a
// drop, the close, and the next start's cleanup; the canaries behind the
// links must stay exactly as they were.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drop/owned_files.h"
#include "drop/run_folder_name.h"
#include "drop/run_manifest.h"
#include "drop/virtual_file_folders.h"
#include "tests/support/hostile_files.h"
#include "tests/support/virtual_file_checks.h"

namespace {

namespace fs = std::filesystem;

using velunor_test::Canary;
using velunor_test::EndedRunIdentity;
using velunor_test::GiveToAnotherUser;
using velunor_test::PlantLink;
using velunor_test::RemoveLink;
using velunor_test::WriteNewFile;

fs::path ProgramFolderPath() { return fs::path(ProgramTempFolder()); }

std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

bool WriteThrough(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// The files and folders one drop of a run writes: "<n>\clip.mp4",
// "<n>\Album\song.flac". The drop folder's path, or none.
std::optional<fs::path> WriteDrop(RunFolder& run) {
  const std::optional<HeldFolder> drop = run.CreateDropFolder();
  if (!drop) return std::nullopt;
  const std::optional<HeldFolder> album = run.CreateFolder(*drop, L"Album");
  const UniqueFileHandle clip = run.CreateFile(*drop, L"clip.mp4");
  if (!album || !clip || !WriteThrough(clip.get(), "the run's clip")) return std::nullopt;
  const UniqueFileHandle song = run.CreateFile(*album, L"song.flac");
  if (!song || !WriteThrough(song.get(), "the run's song")) return std::nullopt;
  return fs::path(DisplayPath(drop->final_path));
}

// A run that ended without closing: made through the calls a run makes, let
// go as a crash lets go, and named for a process that has ended. Its folder.
fs::path LeaveEndedRun() {
  std::shared_ptr<RunFolder> run = RunFolder::Create();
  if (!run || !WriteDrop(*run)) return {};
  const fs::path made = run->display_path();
  run.reset();
  const fs::path ended =
      made.parent_path() / ToWide(FormatRunFolderName({EndedRunIdentity(), 0xE11DE11DE11DE11D}));
  return ::MoveFileW(made.c_str(), ended.c_str()) ? ended : fs::path();
}

// Everything under a folder with its bytes, as a sorted listing.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> contents;
  for (const std::string& entry : FolderEntries(folder)) {
    const fs::path path = folder / PathFromUtf8(entry);
    std::string line = entry;
    if (fs::is_regular_file(path)) line += " = " + FileBytes(path);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes & FILE_ATTRIBUTE_READONLY) line += " (read-only)";
    contents.push_back(line);
  }
  return contents;
}

std::optional<FileId> IdOfPath(const fs::path& path) {
  const UniqueFileHandle handle(::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle ? IdOf(handle.get()) : std::nullopt;
}

// Rewrites an ended run's manifest in place (it keeps its id), so that the
// entry at `entry` names the file at `target` by its id: whoever could plant
// a link could also do this, and then only the link itself tells.
void ForgeEntry(const fs::path& ended, const std::string& entry, const fs::path& target) {
  const std::optional<FileId> id = IdOfPath(target);
  ASSERT_TRUE(id.has_value()) << target;
  const std::string text = FileBytes(ended / L"manifest");
  std::optional<RunManifest> manifest = ParseRunManifest(text);
  ASSERT_TRUE(manifest.has_value());
  std::string forged = ManifestHeader(manifest->run_folder, manifest->manifest);
  for (const ManifestEntry& listed : manifest->entries) {
    forged += ManifestMadeLine(listed.kind, listed.path == entry ? *id : *listed.id, listed.path);
  }
  const UniqueFileHandle file(::CreateFileW((ended / L"manifest").c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING, 0,
                                            nullptr));
  ASSERT_TRUE(file);
  ASSERT_TRUE(WriteThrough(file.get(), forged));
}

void RemoveLeftovers(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  fs::remove_all(folder, error);
}

class OwnedFoldersTest : public testing::Test {
 protected:
  void SetUp() override { RemoveRunFolder(); }
  void TearDown() override {
    RemoveRunFolder();
    for (const fs::path& folder : leftovers_) RemoveLeftovers(folder);
  }

  // A run's whole life with its drop, after what ended before it.
  void RunOnce() {
    RemoveFoldersOfEndedRuns();
    const std::shared_ptr<RunFolder> run = ThisRunFolder();
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(WriteDrop(*run).has_value());
    run_folder_ = run->display_path();
    RemoveRunFolder();
  }

  std::vector<fs::path> leftovers_;
  fs::path run_folder_;
};

TEST_F(OwnedFoldersTest, TheCloseRemovesWhatTheRunWroteAndWhatTheUserSavedStays) {
  const std::shared_ptr<RunFolder> run = ThisRunFolder();
  ASSERT_NE(run, nullptr);
  const std::optional<fs::path> drop = WriteDrop(*run);
  ASSERT_TRUE(drop.has_value());
  const fs::path folder = run->display_path();
  leftovers_.push_back(folder);
  // The application showed the folder; the user worked there.
  ASSERT_TRUE(WriteNewFile(*drop / L"notes.txt", "the user's notes"));
  fs::create_directory(*drop / L"Album" / L"Extras");
  ASSERT_TRUE(WriteNewFile(*drop / L"Album" / L"Extras" / L"cover.jpg", "the user's cover",
                           FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(WriteNewFile(folder / L"saved.txt", "saved beside the drops"));
  // The application made one of the run's own files read-only: still the run's.
  ::SetFileAttributesW((*drop / L"clip.mp4").c_str(), FILE_ATTRIBUTE_READONLY);

  RemoveRunFolder();

  const std::string drop_name = Utf8(drop->filename());
  EXPECT_EQ(
      Contents(folder),
      (std::vector<std::string>{
          drop_name, drop_name + "/Album", drop_name + "/Album/Extras",
          drop_name + "/Album/Extras/cover.jpg = the user's cover (read-only)",
          drop_name + "/notes.txt = the user's notes",
          // The run's folders that hold them stay listed, for the next start.
          "manifest = " + FileBytes(folder / L"manifest"), "saved.txt = saved beside the drops"}));
}

TEST_F(OwnedFoldersTest, AFileStillOpenElsewhereStaysForTheNextStart) {
  std::shared_ptr<RunFolder> run = ThisRunFolder();
  ASSERT_NE(run, nullptr);
  const std::optional<fs::path> drop = WriteDrop(*run);
  ASSERT_TRUE(drop.has_value());
  const fs::path folder = run->display_path();
  run.reset();
  leftovers_.push_back(folder);
  // Open as a player opens what it plays: others may read, nobody may delete.
  UniqueFileHandle playing(::CreateFileW((*drop / L"clip.mp4").c_str(), GENERIC_READ,
                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(playing);

  RemoveRunFolder();
  const std::string drop_name = Utf8(drop->filename());
  EXPECT_EQ(FolderEntries(folder),
            (std::vector<std::string>{drop_name, drop_name + "/clip.mp4", "manifest"}));

  // The run has ended by the next start; the file was let go meanwhile.
  playing.reset();
  const fs::path ended =
      folder.parent_path() / ToWide(FormatRunFolderName({EndedRunIdentity(), 0x1111}));
  ASSERT_TRUE(::MoveFileW(folder.c_str(), ended.c_str()));
  leftovers_.push_back(ended);
  RemoveFoldersOfEndedRuns();
  EXPECT_FALSE(fs::exists(ended));
}

TEST_F(OwnedFoldersTest, TheNextStartRemovesWhatAnEndedRunWroteAndNothingElse) {
  const fs::path ended = LeaveEndedRun();
  ASSERT_FALSE(ended.empty());
  leftovers_.push_back(ended);
  ASSERT_TRUE(WriteNewFile(ended / L"1" / L"Album" / L"cover.jpg", "the user's cover",
                           FILE_ATTRIBUTE_READONLY));
  ::SetFileAttributesW((ended / L"1" / L"clip.mp4").c_str(), FILE_ATTRIBUTE_READONLY);

  RemoveFoldersOfEndedRuns();

  EXPECT_EQ(Contents(ended), (std::vector<std::string>{
                                 "1", "1/Album", "1/Album/cover.jpg = the user's cover (read-only)",
                                 "manifest = " + FileBytes(ended / L"manifest")}));
  ::SetFileAttributesW((ended / L"1" / L"Album" / L"cover.jpg").c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(ended / L"1" / L"Album" / L"cover.jpg");
  RemoveFoldersOfEndedRuns();
  EXPECT_FALSE(fs::exists(ended));
}

// A folder named like an ended run's whose record is missing or not the one
// the run wrote for it.
struct UnmatchedCase {
  const char* name;
  std::function<void(const fs::path& ended, const fs::path& other)> spoil;
};

class UnmatchedManifestTest : public OwnedFoldersTest,
                              public testing::WithParamInterface<UnmatchedCase> {};

TEST_P(UnmatchedManifestTest, TheFolderStaysAsItIs) {
  const fs::path ended = LeaveEndedRun();
  const fs::path other = LeaveEndedRun();
  ASSERT_FALSE(ended.empty() || other.empty());
  leftovers_.push_back(ended);
  leftovers_.push_back(other);
  GetParam().spoil(ended, other);
  // The other run's folder is removed meanwhile; only this one is watched.
  const std::vector<std::string> before = Contents(ended);

  RemoveFoldersOfEndedRuns();

  EXPECT_EQ(Contents(ended), before);
}

const UnmatchedCase kUnmatchedCases[] = {
    {"missing", [](const fs::path& ended, const fs::path&) { fs::remove(ended / L"manifest"); }},
    {"not_a_manifest",
     [](const fs::path& ended, const fs::path&) {
       std::ofstream(ended / L"manifest", std::ios::binary | std::ios::app) << "rm -rf /\n";
     }},
    {"another_runs",
     [](const fs::path& ended, const fs::path& other) {
       EXPECT_TRUE(
           ::CopyFileW((other / L"manifest").c_str(), (ended / L"manifest").c_str(), FALSE));
     }},
    {"rewritten_by_someone_else",
     [](const fs::path& ended, const fs::path&) {
       // Written beside the old one first, so that it is another file (a
       // file system may give a new file the number of one just deleted).
       std::ofstream(ended / L"manifest.new", std::ios::binary) << FileBytes(ended / L"manifest");
       EXPECT_TRUE(::MoveFileExW((ended / L"manifest.new").c_str(), (ended / L"manifest").c_str(),
                                 MOVEFILE_REPLACE_EXISTING));
     }},
    {"a_folder_at_its_name",
     [](const fs::path& ended, const fs::path&) {
       fs::remove(ended / L"manifest");
       fs::create_directory(ended / L"manifest");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnmatchedManifestTest, testing::ValuesIn(kUnmatchedCases),
                         [](const testing::TestParamInfo<UnmatchedCase>& info) {
                           return std::string(info.param.name);
                         });

// Where a link is planted, or what is put in the place of a folder.
struct PlantedCase {
  const char* name;
  // Plants; returns what to remove afterwards (a link), if anything.
  std::function<fs::path(const Canary& canary, const fs::path& ended)> plant;
  // The run's folder then lies in a fresh folder beside the program's.
  bool fresh_program_folder;
};

class PlantedLinkTest : public OwnedFoldersTest, public testing::WithParamInterface<PlantedCase> {
 protected:
  void SetUp() override {
    OwnedFoldersTest::SetUp();
    // The program's folder as other tests left it is set aside.
    set_aside_ = ProgramFolderPath().wstring() + L" (set aside)";
    if (fs::exists(ProgramFolderPath())) {
      ASSERT_TRUE(::MoveFileW(ProgramFolderPath().c_str(), set_aside_.c_str())) << ::GetLastError();
    }
    fs::create_directory(ProgramFolderPath());
  }
  void TearDown() override {
    OwnedFoldersTest::TearDown();
    if (!planted_.empty()) RemoveLink(planted_);
    std::error_code error;
    if (fs::is_directory(ProgramFolderPath(), error) && !fs::is_symlink(ProgramFolderPath())) {
      RemoveLeftovers(ProgramFolderPath());
    } else {
      RemoveLink(ProgramFolderPath());
      fs::remove(ProgramFolderPath(), error);
    }
    if (fs::exists(set_aside_)) {
      EXPECT_TRUE(::MoveFileW(set_aside_.c_str(), ProgramFolderPath().c_str()))
          << ::GetLastError() << " " << testing::PrintToString(FolderEntries(ProgramFolderPath()));
    }
  }

  fs::path set_aside_;
  // Outlives the link to it: a link whose target is gone cannot be seen from
  // here, so its removal could not be waited for.
  Canary canary_{L"canary"};
  fs::path planted_;
};

TEST_P(PlantedLinkTest, NothingBehindItIsTouched) {
  const PlantedCase& c = GetParam();
  const Canary& canary = canary_;
  ASSERT_TRUE(canary.Intact());
  const fs::path ended = LeaveEndedRun();
  ASSERT_FALSE(ended.empty());
  planted_ = c.plant(canary, ended);

  RunOnce();
  RunOnce();

  EXPECT_TRUE(canary.Intact()) << canary.Differences();
  const fs::path holder = run_folder_.parent_path();
  if (c.fresh_program_folder) {
    EXPECT_NE(holder, ProgramFolderPath());
    EXPECT_EQ(holder.filename().wstring().rfind(L"Velunor Player ", 0), 0u) << holder;
    // Made for the run and removed with it.
    EXPECT_FALSE(fs::exists(holder)) << holder;
  } else {
    EXPECT_TRUE(fs::equivalent(holder, ProgramFolderPath())) << holder;
    EXPECT_FALSE(fs::exists(run_folder_)) << run_folder_;
  }
}

const PlantedCase kPlantedCases[] = {
    {"at_the_programs_folder",
     [](const Canary& canary, const fs::path& ended) {
       // Behind the link lies the canary's own folder named like an ended run.
       RemoveLeftovers(ended);
       fs::remove(ProgramFolderPath());
       EXPECT_TRUE(PlantLink(ProgramFolderPath(), canary.folder()));
       return ProgramFolderPath();
     },
     true},
    {"a_file_at_the_programs_folder",
     [](const Canary&, const fs::path& ended) {
       RemoveLeftovers(ended);
       fs::remove(ProgramFolderPath());
       EXPECT_TRUE(WriteNewFile(ProgramFolderPath(), "not a folder"));
       return fs::path();
     },
     true},
    {"the_programs_folder_of_another_user",
     [](const Canary&, const fs::path&) {
       EXPECT_TRUE(GiveToAnotherUser(ProgramFolderPath()));
       return fs::path();
     },
     true},
    {"at_an_ended_runs_folder",
     [](const Canary& canary, const fs::path& ended) {
       RemoveLeftovers(ended);
       EXPECT_TRUE(PlantLink(ended, canary.folder() / canary.run_name()));
       return ended;
     },
     false},
    {"at_a_drop_folder_of_an_ended_run",
     [](const Canary& canary, const fs::path& ended) {
       fs::rename(ended / L"1", ended / L"moved away");
       EXPECT_TRUE(PlantLink(ended / L"1", canary.folder() / L"inner"));
       ForgeEntry(ended, "1\\clip.mp4", canary.folder() / L"inner" / L"clip.mp4");
       return ended / L"1";
     },
     false},
    {"at_a_file_of_an_ended_run_leading_to_a_folder",
     [](const Canary& canary, const fs::path& ended) {
       fs::remove(ended / L"1" / L"clip.mp4");
       EXPECT_TRUE(PlantLink(ended / L"1" / L"clip.mp4", canary.folder() / L"empty"));
       ForgeEntry(ended, "1\\clip.mp4", canary.folder() / L"empty");
       return ended / L"1" / L"clip.mp4";
     },
     false},
    {"at_a_file_of_an_ended_run_leading_to_a_file",
     [](const Canary& canary, const fs::path& ended) {
       fs::remove(ended / L"1" / L"Album" / L"song.flac");
       EXPECT_TRUE(
           PlantLink(ended / L"1" / L"Album" / L"song.flac", canary.folder() / L"plain.txt"));
       ForgeEntry(ended, "1\\Album\\song.flac", canary.folder() / L"plain.txt");
       return ended / L"1" / L"Album" / L"song.flac";
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlantedLinkTest, testing::ValuesIn(kPlantedCases),
                         [](const testing::TestParamInfo<PlantedCase>& info) {
                           return std::string(info.param.name);
                         });

// The names the next run's folder would get, in turn.
std::vector<std::uint64_t> scripted_nonces;

std::optional<std::uint64_t> ScriptedNonce() noexcept {
  if (scripted_nonces.empty()) return std::nullopt;
  const std::uint64_t nonce = scripted_nonces.front();
  scripted_nonces.erase(scripted_nonces.begin());
  return nonce;
}

TEST_F(OwnedFoldersTest, ANameThatIsTakenIsNeverTakenOver) {
  const Canary canary(L"canary");
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const RunIdentity self{
      ::GetCurrentProcessId(),
      static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime};
  // Planted after the start, before the first drop, at the very name the
  // run is about to choose.
  fs::create_directories(ProgramFolderPath());
  const fs::path planted = ProgramFolderPath() / ToWide(FormatRunFolderName({self, 0xAAAA}));
  ASSERT_TRUE(PlantLink(planted, canary.folder()));
  scripted_nonces = {0xAAAA, 0xBBBB};
  const NonceSource system = ReplaceNonceSource(&ScriptedNonce);
  const std::shared_ptr<RunFolder> run = ThisRunFolder();
  ReplaceNonceSource(system);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(fs::path(run->display_path()).filename(),
            fs::path(ToWide(FormatRunFolderName({self, 0xBBBB}))));
  ASSERT_TRUE(WriteDrop(*run).has_value());
  RemoveRunFolder();

  EXPECT_TRUE(canary.Intact()) << canary.Differences();
  EXPECT_TRUE(RemoveLink(planted));
}

TEST_F(OwnedFoldersTest, EachRunsFolderNameHoldsARandomPart) {
  const std::shared_ptr<RunFolder> first = RunFolder::Create();
  const std::shared_ptr<RunFolder> second = RunFolder::Create();
  ASSERT_TRUE(first && second);
  const auto first_name =
      ParseRunFolderName(fs::path(first->display_path()).filename().u16string());
  const auto second_name =
      ParseRunFolderName(fs::path(second->display_path()).filename().u16string());
  ASSERT_TRUE(first_name && second_name);
  EXPECT_EQ(first_name->run.process_id, ::GetCurrentProcessId());
  EXPECT_EQ(first_name->run, second_name->run);
  EXPECT_NE(first_name->nonce, second_name->nonce);
  first->RemoveAll();
  second->RemoveAll();
  EXPECT_FALSE(fs::exists(first->display_path()));
}

}  // namespace
