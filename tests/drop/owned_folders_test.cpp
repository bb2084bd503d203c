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
#include "drop/run_folder.h"
#include "drop/run_manifest.h"
#include "drop/virtual_file_folders.h"
#include "tests/support/hostile_files.h"
#include "tests/support/virtual_file_checks.h"

namespace {

namespace fs = std::filesystem;

using velunor_test::Canary;
using velunor_test::EndedRunIdentity;
using velunor_test::GiveToAnotherUser;
using velunor_test::LinkCount;
using velunor_test::PlantHardLink;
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

// Adds a line to an ended run's manifest in place (it keeps its id).
void AppendToManifest(const fs::path& ended, const std::string& line) {
  const UniqueFileHandle file(::CreateFileW((ended / L"manifest").c_str(), FILE_APPEND_DATA,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  ASSERT_TRUE(WriteThrough(file.get(), line));
}

// Makes the object at `path` writable, unless it is a link or a file with
// another name (a hard link to a canary): their attributes are not ours.
void MakeWritableIfOurs(const fs::path& path) {
  const UniqueFileHandle object(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  if (!object ||
      !::GetFileInformationByHandleEx(object.get(), FileStandardInfo, &standard, sizeof standard) ||
      !::GetFileInformationByHandleEx(object.get(), FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (!standard.Directory && standard.NumberOfLinks != 1)) {
    return;
  }
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // Zero would leave the attributes as they are.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(object.get(), FileBasicInfo, &basic, sizeof basic);
}

void RemoveLeftovers(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
    MakeWritableIfOurs(entry.path());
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
    {"larger_than_a_drop_writes",
     [](const fs::path& ended, const fs::path&) {
       // Lines the player could write, naming nothing that is there.
       std::ofstream manifest(ended / L"manifest", std::ios::binary | std::ios::app);
       const std::string long_name(60000, 'a');
       for (std::uint64_t written = fs::file_size(ended / L"manifest"), index = 0;
            written <= static_cast<std::uint64_t>(kMaxManifestBytes); ++index) {
         const std::string line = ManifestMadeLine(ManifestEntryKind::kFile, FileId{1, index},
                                                   "1\\" + long_name + std::to_string(index));
         manifest << line;
         written += line.size();
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, UnmatchedManifestTest, testing::ValuesIn(kUnmatchedCases),
                         [](const testing::TestParamInfo<UnmatchedCase>& info) {
                           return std::string(info.param.name);
                         });

// What an ended run's manifest names that the run cannot be shown to own
// alone: another name of a user's file (a hard link has the file's id and is
// no reparse point), or a name written down before a creation that never
// finished, which anyone may have taken since.
struct NotOwnedAloneCase {
  const char* name;
  // Plants in the ended run's folder; the path that must stay as it is.
  std::function<fs::path(const Canary& canary, const fs::path& ended)> plant;
};

class NotOwnedAloneTest : public OwnedFoldersTest,
                          public testing::WithParamInterface<NotOwnedAloneCase> {
 protected:
  Canary canary_{L"canary"};
};

TEST_P(NotOwnedAloneTest, StaysExactlyAsItIs) {
  ASSERT_TRUE(canary_.Intact());
  const fs::path ended = LeaveEndedRun();
  ASSERT_FALSE(ended.empty());
  leftovers_.push_back(ended);
  const fs::path kept = GetParam().plant(canary_, ended);
  ASSERT_FALSE(kept.empty());

  RemoveFoldersOfEndedRuns();
  RemoveFoldersOfEndedRuns();

  EXPECT_TRUE(canary_.Intact()) << canary_.Differences();
  EXPECT_TRUE(fs::exists(kept)) << kept;
  // Still listed, so the folder stays.
  EXPECT_TRUE(fs::exists(ended / L"manifest"));
}

fs::path HardLinkInPlaceOf(const fs::path& ended, const std::string& entry,
                           const fs::path& target) {
  const fs::path link = ended / PathFromUtf8(entry);
  fs::remove(link);
  EXPECT_TRUE(PlantHardLink(link, target)) << ::GetLastError();
  // The system (Wine included) counts both names.
  EXPECT_EQ(LinkCount(link), std::optional<DWORD>(2));
  ForgeEntry(ended, entry, target);
  return link;
}

const NotOwnedAloneCase kNotOwnedAloneCases[] = {
    {"hard_link_to_a_read_only_file",
     [](const Canary& canary, const fs::path& ended) {
       return HardLinkInPlaceOf(ended, "1\\clip.mp4", canary.folder() / L"read-only.txt");
     }},
    {"hard_link_to_a_plain_file",
     [](const Canary& canary, const fs::path& ended) {
       return HardLinkInPlaceOf(ended, "1\\Album\\song.flac", canary.folder() / L"plain.txt");
     }},
    {"an_empty_file_at_a_name_without_id",
     [](const Canary&, const fs::path& ended) {
       EXPECT_TRUE(WriteNewFile(ended / L"1" / L"later.txt", ""));
       AppendToManifest(ended, ManifestIntentLine(ManifestEntryKind::kFile, "1\\later.txt"));
       return ended / L"1" / L"later.txt";
     }},
    {"an_empty_folder_at_a_name_without_id",
     [](const Canary&, const fs::path& ended) {
       fs::create_directory(ended / L"1" / L"Later");
       AppendToManifest(ended, ManifestIntentLine(ManifestEntryKind::kFolder, "1\\Later"));
       return ended / L"1" / L"Later";
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, NotOwnedAloneTest, testing::ValuesIn(kNotOwnedAloneCases),
                         [](const testing::TestParamInfo<NotOwnedAloneCase>& info) {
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

// The program's folder as other tests left it is set aside, and an empty one
// takes its place.
class SetAsideProgramFolderTest : public OwnedFoldersTest {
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
    for (const fs::path& folder : fresh_leftovers_) {
      // Wine shows a link to a folder as a reparse point.
      const DWORD attributes = ::GetFileAttributesW(folder.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveLink(folder);
      } else {
        RemoveLeftovers(folder);
      }
    }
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
  // Folders beside the program's that a test made.
  std::vector<fs::path> fresh_leftovers_;
  // Outlives the link to it: a link whose target is gone cannot be seen from
  // here, so its removal could not be waited for.
  Canary canary_{L"canary"};
  fs::path planted_;
};

class PlantedLinkTest : public SetAsideProgramFolderTest,
                        public testing::WithParamInterface<PlantedCase> {};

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

TEST_F(OwnedFoldersTest, ACleanupCutShortIsTakenUpByTheNext) {
  const fs::path ended = LeaveEndedRun();
  ASSERT_FALSE(ended.empty());
  leftovers_.push_back(ended);
  const fs::path innermost = ended / L"1" / L"Album" / L"song.flac";
  ASSERT_TRUE(fs::exists(innermost));

  // Stopped right after the first of the run's files went.
  RemoveFoldersOfEndedRuns([&] { return !fs::exists(innermost); });
  EXPECT_FALSE(fs::exists(innermost));
  EXPECT_TRUE(fs::exists(ended / L"1" / L"clip.mp4"));
  EXPECT_TRUE(fs::exists(ended / L"manifest"));

  RemoveFoldersOfEndedRuns();
  EXPECT_FALSE(fs::exists(ended));
}

fs::path FreshFolderPath(std::uint64_t nonce) {
  return ProgramFolderPath().parent_path() / ToWide(FormatFreshProgramFolderName(nonce));
}

// Moves an ended run's folder into another folder (it keeps its ids).
fs::path MoveInto(const fs::path& ended, const fs::path& folder) {
  const fs::path moved = folder / ended.filename();
  return ::MoveFileW(ended.c_str(), moved.c_str()) ? moved : fs::path();
}

TEST_F(SetAsideProgramFolderTest, AnEndedRunInAFreshFolderGoesWithTheFolder) {
  // The program's folder fails its check: the run makes a fresh one.
  fs::remove(ProgramFolderPath());
  ASSERT_TRUE(WriteNewFile(ProgramFolderPath(), "not a folder"));
  const fs::path ended = LeaveEndedRun();
  ASSERT_FALSE(ended.empty());
  const fs::path fresh = ended.parent_path();
  fresh_leftovers_.push_back(fresh);
  ASSERT_TRUE(IsFreshProgramFolderName(fresh.filename().u16string())) << fresh;

  RemoveFoldersOfEndedRuns();

  EXPECT_FALSE(fs::exists(fresh)) << testing::PrintToString(FolderEntries(fresh));
}

// Folders named like (or almost like) a fresh program folder, of the user's
// or not.
enum class FreshAfter { kGone, kUnchanged, kOnlyTheUsersFile };

struct FreshFolderCase {
  const char* name;
  // Plants beside the program's folder, with the ended run in it where
  // there is one; what was planted.
  std::function<fs::path(const Canary& canary, const fs::path& ended)> plant;
  FreshAfter after;
};

class FreshFolderTest : public SetAsideProgramFolderTest,
                        public testing::WithParamInterface<FreshFolderCase> {};

TEST_P(FreshFolderTest, OnlyThePlayersOwnAreCleaned) {
  const FreshFolderCase& c = GetParam();
  ASSERT_TRUE(canary_.Intact());
  const fs::path ended = LeaveEndedRun();
  ASSERT_FALSE(ended.empty());
  leftovers_.push_back(ended);
  const fs::path planted = c.plant(canary_, ended);
  ASSERT_FALSE(planted.empty());
  fresh_leftovers_.push_back(planted);
  const std::vector<std::string> before = Contents(planted);

  RemoveFoldersOfEndedRuns();

  EXPECT_TRUE(canary_.Intact()) << canary_.Differences();
  switch (c.after) {
    case FreshAfter::kGone:
      EXPECT_FALSE(fs::exists(planted));
      break;
    case FreshAfter::kUnchanged:
      EXPECT_EQ(Contents(planted), before);
      break;
    case FreshAfter::kOnlyTheUsersFile:
      EXPECT_EQ(Contents(planted), std::vector<std::string>{"notes.txt = the user's notes"});
      break;
  }
}

const FreshFolderCase kFreshFolderCases[] = {
    {"the_players_own",
     [](const Canary&, const fs::path& ended) {
       const fs::path fresh = FreshFolderPath(0xF1F1F1F1F1F1F1F1);
       fs::create_directory(fresh);
       EXPECT_FALSE(MoveInto(ended, fresh).empty());
       return fresh;
     },
     FreshAfter::kGone},
    {"the_players_own_with_a_users_file",
     [](const Canary&, const fs::path& ended) {
       const fs::path fresh = FreshFolderPath(0xF2F2F2F2F2F2F2F2);
       fs::create_directory(fresh);
       EXPECT_FALSE(MoveInto(ended, fresh).empty());
       EXPECT_TRUE(WriteNewFile(fresh / L"notes.txt", "the user's notes"));
       return fresh;
     },
     FreshAfter::kOnlyTheUsersFile},
    {"a_link_named_like_one",
     [](const Canary& canary, const fs::path&) {
       // Behind it, a folder named like an ended run with a matching manifest.
       const fs::path link = FreshFolderPath(0xF3F3F3F3F3F3F3F3);
       EXPECT_TRUE(PlantLink(link, canary.folder()));
       return link;
     },
     FreshAfter::kUnchanged},
    {"another_users",
     [](const Canary&, const fs::path& ended) {
       const fs::path fresh = FreshFolderPath(0xF4F4F4F4F4F4F4F4);
       fs::create_directory(fresh);
       EXPECT_FALSE(MoveInto(ended, fresh).empty());
       EXPECT_TRUE(GiveToAnotherUser(fresh));
       return fresh;
     },
     FreshAfter::kUnchanged},
    {"a_name_not_quite_the_players",
     [](const Canary&, const fs::path& ended) {
       const fs::path other =
           ProgramFolderPath().parent_path() / L"Velunor Player f5f5f5f5f5f5f5f5";
       fs::create_directory(other);
       EXPECT_FALSE(MoveInto(ended, other).empty());
       return other;
     },
     FreshAfter::kUnchanged},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreshFolderTest, testing::ValuesIn(kFreshFolderCases),
                         [](const testing::TestParamInfo<FreshFolderCase>& info) {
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
