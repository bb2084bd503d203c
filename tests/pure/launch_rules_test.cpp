// Which launches forward their arguments to the running player, and what the
// application gets from a launch that opens its own window.
#include "app/launch_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/forwarding_protocol.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A working folder C:\work holding "ep 1.mkv", the folder "Season 2" and a
// file in another folder; everything else is missing.
class FakeFolder {
 public:
  // Looks the argument up by exact spelling, with no normalising, so a case must use a key of the
  // table to count as existing. A miss gives nullopt.
  std::optional<std::u16string> Resolve(std::u16string_view argument) {
    // Recorded before the lookup, so asked holds misses as well as hits.
    asked.emplace_back(argument);
    static const std::map<std::u16string, std::u16string> existing = {
        {u"ep 1.mkv", u"C:\\work\\ep 1.mkv"},
        {u"Season 2", u"C:\\work\\Season 2"},
        {u"..\\music\\song.flac", u"C:\\music\\song.flac"},
        {u"C:\\music\\song.flac", u"C:\\music\\song.flac"},
        // A resolver that gives back something the player would not take.
        {u"odd", u"relative\\odd"},
    };
    const auto found = existing.find(std::u16string(argument));
    if (found == existing.end()) return std::nullopt;
    return found->second;
  }

  // The callable keeps a pointer to this folder and writes to asked through it, so the folder must
  // outlive every use of it and stay where it is.
  ResolveExistingPath Resolver() {
    return [this](std::u16string_view argument) { return Resolve(argument); };
  }

  std::vector<std::u16string> asked;
};

// One row: the arguments of a launch and the items it must forward. The name becomes part of the
// test's name, so it must be unique in its suite and hold only letters, digits or underscores.
struct ForwardCase {
  const char* name;
  std::vector<std::u16string> arguments;
  std::vector<std::u16string> items;
};

class ForwardingLaunch : public testing::TestWithParam<ForwardCase> {};

// Checks that the whole command line turns into items: paths as the resolver gave them, links
// untouched, the two kinds in their given order. MixInOrder has a link, a relative path and an
// absolute path, and only the middle one changes.
TEST_P(ForwardingLaunch, SendsAbsolutePathsAndLinksAsGivenInOrder) {
  const ForwardCase& c = GetParam();
  FakeFolder folder;
  const LaunchPlan plan = PlanLaunch(c.arguments, folder.Resolver());
  EXPECT_TRUE(plan.forward);
  EXPECT_EQ(plan.items, c.items);
  EXPECT_FALSE(plan.embedding);
  EXPECT_FALSE(plan.new_window);
  // Should the player be gone, the launch opens its own window with these.
  EXPECT_EQ(plan.application_arguments, c.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardingLaunch,
    testing::Values(
        ForwardCase{"RelativeFile", {u"ep 1.mkv"}, {u"C:\\work\\ep 1.mkv"}},
        ForwardCase{"Folder", {u"Season 2"}, {u"C:\\work\\Season 2"}},
        ForwardCase{"UpAndAcross", {u"..\\music\\song.flac"}, {u"C:\\music\\song.flac"}},
        ForwardCase{"EveryLinkPrefix",
                    {u"http://a", u"https://a/b?c=d&e", u"rtmp://a", u"rtmps://a", u"rtsp://a",
                     u"mms://a", u"ftp://a", u"file:///C:/a%20b.mkv", u"magnet:?xt=urn:btih:00"},
                    {u"http://a", u"https://a/b?c=d&e", u"rtmp://a", u"rtmps://a", u"rtsp://a",
                     u"mms://a", u"ftp://a", u"file:///C:/a%20b.mkv", u"magnet:?xt=urn:btih:00"}},
        ForwardCase{"MixInOrder",
                    {u"https://x/2", u"ep 1.mkv", u"C:\\music\\song.flac"},
                    {u"https://x/2", u"C:\\work\\ep 1.mkv", u"C:\\music\\song.flac"}}),
    [](const testing::TestParamInfo<ForwardCase>& info) { return std::string(info.param.name); });

// The resolver is asked once, for the third argument. The first ends in a name the folder holds,
// yet being a link it must not reach the resolver. The plan itself is of no interest here.
TEST(ForwardingLaunch, LinksAreNeverLookedUpAsFiles) {
  FakeFolder folder;
  PlanLaunch({u"https://example.com/ep 1.mkv", u"magnet:x", u"ep 1.mkv"}, folder.Resolver());
  EXPECT_THAT(folder.asked, ElementsAre(u"ep 1.mkv"));
}

struct OwnWindowCase {
  const char* name;
  std::vector<std::u16string> arguments;
  // What the application gets.
  std::vector<std::u16string> application_arguments;
  // Defaults let a row end after its two lists. The flags are positional: a lone true sets
  // new_window, and false, true sets embedding.
  bool new_window = false;
  bool embedding = false;
};

class OwnWindowLaunch : public testing::TestWithParam<OwnWindowCase> {};

// No item may be left in the plan even where one resolves: in ItemAndOption the folder knows ep
// 1.mkv, but the option beside it keeps the launch from forwarding, and both arguments go to the
// application unresolved.
TEST_P(OwnWindowLaunch, OpensItsOwnWindowWithTheArgumentsAsGiven) {
  const OwnWindowCase& c = GetParam();
  FakeFolder folder;
  const LaunchPlan plan = PlanLaunch(c.arguments, folder.Resolver());
  EXPECT_FALSE(plan.forward);
  EXPECT_THAT(plan.items, IsEmpty());
  EXPECT_EQ(plan.application_arguments, c.application_arguments);
  EXPECT_EQ(plan.new_window, c.new_window);
  EXPECT_EQ(plan.embedding, c.embedding);
}

const std::u16string kLoneSurrogate = std::u16string(u"ep ") + char16_t{0xD800} + u".mkv";

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnWindowLaunch,
    testing::Values(
        OwnWindowCase{"NoArgument", {}, {}},
        OwnWindowCase{"Option", {u"--fullscreen"}, {u"--fullscreen"}},
        OwnWindowCase{"MissingPath", {u"gone.mkv"}, {u"gone.mkv"}},
        OwnWindowCase{"EmptyArgument", {u""}, {u""}},
        OwnWindowCase{"ItemAndOption", {u"ep 1.mkv", u"--start=30"}, {u"ep 1.mkv", u"--start=30"}},
        OwnWindowCase{"ItemAndMissingPath", {u"ep 1.mkv", u"gone.mkv"}, {u"ep 1.mkv", u"gone.mkv"}},
        // Prefixes are compared case-sensitively: this is a (missing) path.
        OwnWindowCase{"UpperCaseScheme", {u"HTTP://example.com"}, {u"HTTP://example.com"}},
        OwnWindowCase{"NotValidUtf16", {kLoneSurrogate}, {kLoneSurrogate}},
        OwnWindowCase{"ResolvedToSomethingOdd", {u"odd"}, {u"odd"}},
        OwnWindowCase{"NewWindow", {u"--new-window", u"ep 1.mkv"}, {u"ep 1.mkv"}, true},
        OwnWindowCase{"NewWindowAlone", {u"--new-window"}, {}, true},
        OwnWindowCase{"OnlyTheFirstNewWindowIsConsumed",
                      {u"--new-window", u"--new-window", u"ep 1.mkv"},
                      {u"--new-window", u"ep 1.mkv"},
                      true},
        OwnWindowCase{"NewWindowNotFirstIsAnOption",
                      {u"ep 1.mkv", u"--new-window"},
                      {u"ep 1.mkv", u"--new-window"}},
        OwnWindowCase{"Embedding", {u"-Embedding"}, {}, false, true},
        OwnWindowCase{"EmbeddingWithASlashInAnyCase", {u"/EMBEDDING"}, {}, false, true},
        // Only a lone embedding argument is COM's launch; beside others it is
        // an argument like any other.
        OwnWindowCase{
            "EmbeddingAfterAnItem", {u"ep 1.mkv", u"/EMBEDDING"}, {u"ep 1.mkv", u"/EMBEDDING"}},
        OwnWindowCase{
            "EmbeddingBeforeAnItem", {u"-embedding", u"ep 1.mkv"}, {u"-embedding", u"ep 1.mkv"}},
        OwnWindowCase{
            "EmbeddingTwice", {u"-Embedding", u"-Embedding"}, {u"-Embedding", u"-Embedding"}},
        OwnWindowCase{
            "EmbeddingAfterNewWindow", {u"--new-window", u"-Embedding"}, {u"-Embedding"}, true},
        OwnWindowCase{"EmbeddingLookalike", {u"-Embeddings"}, {u"-Embeddings"}}),
    [](const testing::TestParamInfo<OwnWindowCase>& info) { return std::string(info.param.name); });

// Exactly kMaxOpenItems links still forward; one more turns the whole launch into its own window,
// with all arguments kept and none forwarded as a first part.
TEST(OwnWindowLaunch, ItemsBeyondOneRequestOpenAWindowOfTheirOwn) {
  FakeFolder folder;
  std::vector<std::u16string> links(kMaxOpenItems, u"magnet:x");
  EXPECT_TRUE(PlanLaunch(links, folder.Resolver()).forward);
  links.push_back(u"magnet:x");
  const LaunchPlan plan = PlanLaunch(links, folder.Resolver());
  EXPECT_FALSE(plan.forward);
  EXPECT_EQ(plan.application_arguments.size(), kMaxOpenItems + 1);
}

TEST(LaunchRules, Utf16Validity) {
  EXPECT_TRUE(IsValidUtf16(u""));
  EXPECT_TRUE(IsValidUtf16(u"caf\u00e9 \U0001F3B5"));
  // Four ways to break a pair: a lone high half, a lone low half, the halves in the wrong order,
  // and a high half followed by a letter. D83C is the high half of U+1F3B5, which is accepted
  // above together with its low half.
  for (const std::u16string& bad :
       {std::u16string(1, char16_t{0xD800}), std::u16string(1, char16_t{0xDC00}),
        std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
        std::u16string{u'a', char16_t{0xD83C}, u'b'}}) {
    EXPECT_FALSE(IsValidUtf16(bad)) << bad.size();
  }
}

}  // namespace
