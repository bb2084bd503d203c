// Where the entries of a descriptor go: folders before what they hold, one
// folder for each folder name, distinct names where entries meet, and the
// top-level items in descriptor order.
#include "drop/virtual_file_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drop/virtual_file_names.h"

namespace {

VirtualFileEntry File(std::u16string name) {
  VirtualFileEntry entry;
  entry.name = std::move(name);
  return entry;
}

VirtualFileEntry Folder(std::u16string name) {
  VirtualFileEntry entry = File(std::move(name));
  entry.directory = true;
  return entry;
}

// Backslashes go only between components, so an empty path gives an empty string and a single
// component stands bare.
std::u16string Joined(const std::vector<std::u16string>& path) {
  std::u16string joined;
  for (const std::u16string& component : path) {
    if (!joined.empty()) joined += u'\\';
    joined += component;
  }
  return joined;
}

// One planned item in comparable form. An empty entry marks a folder that is in the plan only
// because some path runs through it, with no descriptor entry of its own.
struct Row {
  std::u16string path;
  bool directory;
  std::optional<std::size_t> entry;
  friend bool operator==(const Row&, const Row&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Units beyond ASCII
// print as a question mark.
void PrintTo(const Row& row, std::ostream* out) {
  std::string path;
  for (char16_t unit : row.path) path.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  *out << path << (row.directory ? " (folder)" : "") << " from "
       << (row.entry ? std::to_string(*row.entry) : "-");
}

std::vector<Row> Rows(const VirtualFilePlan& plan) {
  std::vector<Row> rows;
  for (const PlannedItem& item : plan.items)
    rows.push_back({Joined(item.path), item.directory, item.entry});
  return rows;
}

// The plan holds top-level items as indexes into its items. Joining the whole path means a nested
// item listed there would show up with a backslash.
std::vector<std::u16string> TopLevel(const VirtualFilePlan& plan) {
  std::vector<std::u16string> names;
  for (std::size_t index : plan.top_level) names.push_back(Joined(plan.items[index].path));
  return names;
}

// Names are compared with ASCII case folding, so Album and album count as one.
VirtualFilePlan Plan(const std::vector<VirtualFileEntry>& entries,
                     std::size_t top_level_max_units = kMaxNameUnits) {
  return PlanVirtualFiles(entries, &FoldAsciiCase, top_level_max_units);
}

TEST(PlanVirtualFiles, FoldersComeBeforeWhatTheyHoldAndAreNamedOnce) {
  // Entry 2 needs Show and Show\S01 before any entry names them. Entry 6 later names Show\S01, so
  // that folder takes index 6 while Show keeps none. Entry 4 folds to the folder of entry 0 and
  // adds no row.
  const VirtualFilePlan plan =
      Plan({Folder(u"Album"), File(u"Album\\01.flac"), File(u"Show\\S01\\e1.mkv"),
            File(u"clip.mp4"), Folder(u"album"), File(u"Show/S01/e2.mkv"), Folder(u"Show\\S01")});
  EXPECT_EQ(Rows(plan), (std::vector<Row>{
                            {u"Album", true, 0},
                            {u"Album\\01.flac", false, 1},
                            {u"Show", true, std::nullopt},
                            {u"Show\\S01", true, 6},
                            {u"Show\\S01\\e1.mkv", false, 2},
                            {u"clip.mp4", false, 3},
                            {u"Show\\S01\\e2.mkv", false, 5},
                        }));
  EXPECT_EQ(TopLevel(plan), (std::vector<std::u16string>{u"Album", u"Show", u"clip.mp4"}));
}

TEST(PlanVirtualFiles, EntriesThatMeetGetDistinctNames) {
  // Entry 2 loses its dots and finds both a.mp4 and a (2).mp4 taken, so it gets 3. Entry 3 then
  // meets the name given to entry 1 and is numbered in turn. File x holds its name, so the folder
  // entry 5 needs becomes x (2), and entries 6 and 7 share it.
  const VirtualFilePlan plan =
      Plan({File(u"a.mp4"), File(u"A.MP4"), File(u"..\\a.mp4"), File(u"a (2).mp4"), File(u"x"),
            File(u"x\\inner.mp4"), Folder(u"X"), File(u"C:\\x\\other.mp4")});
  EXPECT_EQ(Rows(plan), (std::vector<Row>{
                            {u"a.mp4", false, 0},
                            {u"A (2).MP4", false, 1},
                            {u"a (3).mp4", false, 2},
                            {u"a (2) (2).mp4", false, 3},
                            {u"x", false, 4},
                            {u"x (2)", true, 6},
                            {u"x (2)\\inner.mp4", false, 5},
                            {u"x (2)\\other.mp4", false, 7},
                        }));
  EXPECT_EQ(TopLevel(plan), (std::vector<std::u16string>{u"a.mp4", u"A (2).MP4", u"a (3).mp4",
                                                         u"a (2) (2).mp4", u"x", u"x (2)"}));
}

TEST(PlanVirtualFiles, LeavesOutEntriesWithNothingLeftOfTheirName) {
  // The surviving file keeps index 3, its place in the descriptor, not its place among the kept
  // items.
  const VirtualFilePlan plan = Plan({File(u".."), File(u""), Folder(u"\\\\?\\C:\\"), File(u"b")});
  EXPECT_EQ(Rows(plan), (std::vector<Row>{{u"b", false, 3}}));
  EXPECT_EQ(TopLevel(plan), std::vector<std::u16string>{u"b"});
}

TEST(PlanVirtualFiles, TopLevelNamesKeepTheirOwnLimitAlsoWhenNumbered) {
  const std::u16string long_name = std::u16string(100, u'n') + u".mp4";
  // With a limit of 40, the extension leaves 36 units for the stem, and the number with its space
  // and brackets takes 4 more, leaving 32. Item 2 is the folder d; the file inside it keeps all
  // 104 units, since the limit binds only the first component.
  const VirtualFilePlan plan =
      Plan({File(long_name), File(long_name), File(u"d\\" + long_name)}, 40);
  ASSERT_EQ(plan.items.size(), 4u);
  EXPECT_EQ(Joined(plan.items[0].path), std::u16string(36, u'n') + u".mp4");
  EXPECT_EQ(Joined(plan.items[1].path), std::u16string(32, u'n') + u" (2).mp4");
  EXPECT_EQ(Joined(plan.items[3].path), u"d\\" + long_name);
}

TEST(PlanVirtualFiles, ManyEntriesOfOneNameAllGetTheirOwn) {
  // The first entry stays unnumbered and the second gets 2, so the one at index 4999 gets 5000.
  std::vector<VirtualFileEntry> entries(5000, File(u"same.mp4"));
  const VirtualFilePlan plan = Plan(entries);
  ASSERT_EQ(plan.items.size(), entries.size());
  EXPECT_EQ(Joined(plan.items[4999].path), u"same (5000).mp4");
  EXPECT_EQ(plan.top_level.size(), entries.size());
}

}  // namespace
