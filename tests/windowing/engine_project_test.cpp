/*
 * Checks how a bundle directory becomes the engine's creation properties. A project owns the
 * strings: three paths built from the directory, the entrypoint name and its arguments, plus three
 * option numbers. A creation record then exposes them as a C structure whose pointers lead into
 * the project's strings, so the project must outlive the record and keep its strings unmodified
 * meanwhile. The tests follow that path from joining and copying to the structure's individual
 * bytes.
 */
#include "engine/engine_project.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(EngineProjectTest, JoinsEachSuffixToTheBundleDirectoryAsGiven) {
  struct Case {
    std::wstring directory;
    std::wstring assets, icu, aot;
  };
  // The join is plain concatenation: a trailing backslash ends up doubled, and an empty directory
  // leaves a path starting with a backslash.
  const Case cases[] = {
      {L"data", L"data\\flutter_assets", L"data\\icudtl.dat", L"data\\app.so"},
      {L"..\\bundle\\", L"..\\bundle\\\\flutter_assets", L"..\\bundle\\\\icudtl.dat",
       L"..\\bundle\\\\app.so"},
      {L"", L"\\flutter_assets", L"\\icudtl.dat", L"\\app.so"},
  };
  for (const Case& c : cases) {
    EngineProject project(c.directory);
    EXPECT_EQ(project.assets_directory, c.assets);
    EXPECT_EQ(project.icu_data_file, c.icu);
    EXPECT_EQ(project.aot_library_file, c.aot);
    EXPECT_TRUE(project.entrypoint_name.empty());
    EXPECT_TRUE(project.entrypoint_arguments.empty());
    EXPECT_EQ(project.engine_options, (std::array<int32_t, 3>{0, 0, 0}));
  }
}

TEST(EngineProjectTest, CopyIsEqualFieldByField) {
  EngineProject original(L"data");
  original.entrypoint_name = "main";
  // Covers a space, a non-ASCII character and an empty argument, which must keep its place in the
  // list.
  original.entrypoint_arguments = {"C:\\Filme\\f\xC3\xBCr Mama.mkv", "--volume", "",
                                   "https://example.org/a b"};
  original.engine_options = {7, -1, 3};

  const EngineProject copy = original;
  // Emptied after the copy, so a copy that shared the list would fail the argument check below.
  original.entrypoint_arguments.clear();

  EXPECT_EQ(copy.assets_directory, L"data\\flutter_assets");
  EXPECT_EQ(copy.icu_data_file, L"data\\icudtl.dat");
  EXPECT_EQ(copy.aot_library_file, L"data\\app.so");
  EXPECT_EQ(copy.entrypoint_name, "main");
  EXPECT_EQ(copy.entrypoint_arguments,
            (std::vector<std::string>{"C:\\Filme\\f\xC3\xBCr Mama.mkv", "--volume", "",
                                      "https://example.org/a b"}));
  EXPECT_EQ(copy.engine_options, (std::array<int32_t, 3>{7, -1, 3}));
}

TEST(EngineCreationRecordTest, WithoutArgumentsCarriesCountZeroAndNullArray) {
  const EngineProject project(L"data");
  const EngineCreationRecord record(project);
  const FlutterDesktopEngineProperties* properties = record.get();

  EXPECT_EQ(properties->dart_entrypoint_argc, 0);
  EXPECT_EQ(properties->dart_entrypoint_argv, nullptr);
  // An unset name is passed as a pointer to an empty string, not as null, unlike the argument
  // array.
  ASSERT_NE(properties->dart_entrypoint, nullptr);
  EXPECT_STREQ(properties->dart_entrypoint, "");
  // Comparing char pointers with EXPECT_EQ compares addresses, which proves the record borrows the
  // project's buffers. The EXPECT_STREQ lines below compare the text.
  EXPECT_EQ(properties->assets_path, project.assets_directory.c_str());
  EXPECT_EQ(properties->icu_data_path, project.icu_data_file.c_str());
  EXPECT_EQ(properties->aot_library_path, project.aot_library_file.c_str());
  EXPECT_STREQ(properties->assets_path, L"data\\flutter_assets");
  EXPECT_STREQ(properties->icu_data_path, L"data\\icudtl.dat");
  EXPECT_STREQ(properties->aot_library_path, L"data\\app.so");
  EXPECT_EQ(properties->engine_options[0], 0);
  EXPECT_EQ(properties->engine_options[1], 0);
  EXPECT_EQ(properties->engine_options[2], 0);
}

TEST(EngineCreationRecordTest, CarriesEveryArgumentInOrderAsUtf8) {
  EngineProject project(L"data");
  project.entrypoint_arguments = {"\xE2\x82\xAC uro.mp4", "second"};
  const EngineCreationRecord record(project);
  const FlutterDesktopEngineProperties* properties = record.get();

  // Asserted, not merely expected, because the indexing below would read through a null or too
  // short array.
  ASSERT_EQ(properties->dart_entrypoint_argc, 2);
  ASSERT_NE(properties->dart_entrypoint_argv, nullptr);
  EXPECT_STREQ(properties->dart_entrypoint_argv[0], "\xE2\x82\xAC uro.mp4");
  EXPECT_STREQ(properties->dart_entrypoint_argv[1], "second");
  // The strings are the project's own, not copies that could outlive it.
  EXPECT_EQ(properties->dart_entrypoint_argv[0], project.entrypoint_arguments[0].c_str());
  EXPECT_EQ(properties->dart_entrypoint_argv[1], project.entrypoint_arguments[1].c_str());
}

TEST(EngineCreationRecordTest, PassesTheOptionsAndLeavesEveryOtherByteZero) {
  EngineProject project(L"data");
  project.entrypoint_arguments = {"a"};
  project.engine_options = {1, 2, 3};
  const EngineCreationRecord record(project);

  FlutterDesktopEngineProperties expected;
  // The comparison at the end covers padding as well, and only memset is sure to zero that;
  // setting the fields one by one would leave it undefined.
  std::memset(&expected, 0, sizeof(expected));
  expected.assets_path = project.assets_directory.c_str();
  expected.icu_data_path = project.icu_data_file.c_str();
  expected.aot_library_path = project.aot_library_file.c_str();
  expected.dart_entrypoint = project.entrypoint_name.c_str();
  expected.dart_entrypoint_argc = 1;
  // The array address belongs to the record and cannot be predicted, so it is taken from there.
  // This test therefore says nothing about the array's content, which the previous test checks.
  expected.dart_entrypoint_argv = record.get()->dart_entrypoint_argv;
  expected.engine_options[0] = 1;
  expected.engine_options[1] = 2;
  expected.engine_options[2] = 3;
  // A field not set above must be zero in the record too, so a stray value anywhere in the
  // structure fails here.
  EXPECT_EQ(std::memcmp(record.get(), &expected, sizeof(expected)), 0);
}

}  // namespace
