// The engine and the plugins are loaded at their first call, not by the
// loader at the start: a copy of the player that lacks one of them ends with
// 1 and names it, as the loader would have refused to start it.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/player_process.h"

namespace {

namespace fs = std::filesystem;

// The bundle, whole but for one library, in a folder of its own.
class BundleWithout {
 public:
  explicit BundleWithout(const std::wstring& library) {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temporary);
    folder_ = fs::path(temporary) /
              (L"velunor-without-" + library + L"-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::copy(BundleDirectory(), folder_, fs::copy_options::recursive);
    fs::remove(folder_ / library);
  }
  ~BundleWithout() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  BundleWithout(const BundleWithout&) = delete;
  BundleWithout& operator=(const BundleWithout&) = delete;

  std::wstring folder() const { return folder_.wstring(); }

 private:
  fs::path folder_;
};

class PlayerMissingLibraryTest : public testing::TestWithParam<const wchar_t*> {};

TEST_P(PlayerMissingLibraryTest, EndsWithOneAndNamesTheLibrary) {
  const std::wstring library = GetParam();
  const BundleWithout copy(library);
  PlayerLaunch launch;
  launch.program_directory = copy.folder();
  const PlayerProcess player(launch);
  ASSERT_TRUE(player.started());
  EXPECT_EQ(player.WaitForExit(30000), std::optional<DWORD>(1u));
  const std::string name(library.begin(), library.end());
  EXPECT_NE(player.StandardError().find("cannot load " + name), std::string::npos)
      << player.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Libraries, PlayerMissingLibraryTest,
                         testing::Values(L"flutter_windows.dll", L"window_manager_plugin.dll"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           return std::wstring(info.param) == L"flutter_windows.dll" ? "Engine"
                                                                                     : "Plugin";
                         });

}  // namespace
