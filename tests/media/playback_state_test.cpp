// The argument of "setPlaybackState" read into a playback state: every valid
// form, and every malformed one refused with a message naming its key.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "engine/method_call.h"
#include "engine/standard_method_codec.h"
#include "media/playback_state.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Only the status is set; everything else keeps its default, which is what a case expects for the
// keys its argument leaves out.
PlaybackState Playing() {
  PlaybackState state;
  state.status = PlaybackStatus::kPlaying;
  return state;
}

// The name becomes the last part of the test's name, so it must be unique in the list and made of
// letters, digits or underscores; googletest rejects a suite with a duplicate or another
// character.
struct ValidCase {
  const char* name;
  EncodableValue argument;
  PlaybackState expected;
};

void PrintTo(const ValidCase& test, std::ostream* out) { *out << test.name; }

std::vector<ValidCase> ValidCases() {
  PlaybackState full;
  full.status = PlaybackStatus::kPaused;
  full.title = "Z\xC3\xBCrich at night \xF0\x9F\x8C\x83";
  full.artist = "Ana";
  full.album = "Lights";
  full.position_ms = 1500;
  full.duration_ms = 240000;
  full.can_previous = true;
  full.can_next = true;
  full.is_video = true;

  PlaybackState long_film = Playing();
  // 2^40 is 1099511627776, far above the 32-bit limit of 2147483647, so a decoder that narrowed
  // the numbers would fail here. The shifted 1 has to be an int64_t, since shifting a 32-bit int
  // by 40 is undefined.
  long_film.position_ms = (int64_t{1} << 40) - 1;
  long_film.duration_ms = int64_t{1} << 40;

  PlaybackState at_the_end = Playing();
  // Position equal to duration is accepted, even at zero. With the malformed case of 21 against
  // 20, this pins the check to position greater than duration.
  at_the_end.position_ms = 0;
  at_the_end.duration_ms = 0;

  PlaybackState stopped;
  stopped.status = PlaybackStatus::kStopped;

  // Some entries test more than their name says. The zero case mixes a 64-bit position with a
  // 32-bit duration. Among the unknown keys, Title differs from title only in case and holds a
  // number, so a decoder that ignored case would refuse it.
  return {
      {"OnlyTheState", EncodableMap{{"state", "playing"}}, Playing()},
      {"EveryKeyWith32BitNumbers",
       EncodableMap{{"state", "paused"},
                    {"title", full.title},
                    {"artist", "Ana"},
                    {"album", "Lights"},
                    {"positionMs", int32_t{1500}},
                    {"durationMs", int32_t{240000}},
                    {"canPrevious", true},
                    {"canNext", true},
                    {"isVideo", true}},
       full},
      {"64BitNumbers",
       EncodableMap{{"state", "playing"},
                    {"positionMs", (int64_t{1} << 40) - 1},
                    {"durationMs", int64_t{1} << 40}},
       long_film},
      {"ZeroPositionAndDuration",
       EncodableMap{{"state", "playing"}, {"positionMs", int64_t{0}}, {"durationMs", 0}},
       at_the_end},
      {"UnknownKeysOfAnyKindAreIgnored",
       EncodableMap{{"rating", std::vector<double>{4.5}},
                    {EncodableValue(7), "seven"},
                    {"state", "playing"},
                    {"Title", 5},
                    {EncodableValue(), EncodableList{}}},
       Playing()},
      {"NullOptionalKeysCountAsNotGiven",
       EncodableMap{{"state", "stopped"},
                    {"title", EncodableValue()},
                    {"positionMs", EncodableValue()},
                    {"isVideo", EncodableValue()}},
       stopped},
      {"None", EncodableMap{{"state", "none"}}, PlaybackState{}},
      {"UnknownKeyWithALegacyLargeInteger",
       EncodableMap{{"state", "playing"}, {"bitrate", flutter::LegacyLargeInteger{"1f"}}},
       Playing()},
  };
}

class ValidPlaybackStateTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidPlaybackStateTest, IsRead) {
  const auto decoded = DecodePlaybackState(&GetParam().argument);
  // The assertion has to stop the test, because std::get on the wrong alternative throws. The
  // message after it is evaluated only on failure, when the error is there to be read.
  ASSERT_TRUE(std::holds_alternative<PlaybackState>(decoded))
      << std::get<PlaybackStateError>(decoded).message;
  EXPECT_EQ(std::get<PlaybackState>(decoded), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ValidPlaybackStateTest, ::testing::ValuesIn(ValidCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each argument should hold a single fault: the test compares the key exactly, so with two faults
// the result would hang on the order in which the decoder checks.
struct MalformedCase {
  const char* name;
  EncodableValue argument;
  // The key the error names; empty when the argument is not a map.
  std::string key;
};

void PrintTo(const MalformedCase& test, std::ostream* out) { *out << test.name; }

// A valid argument with one key replaced (or added).
EncodableValue With(const std::string& key, EncodableValue value) {
  EncodableMap map{{"state", "playing"}, {"positionMs", 10}, {"durationMs", 20}};
  // EncodableMap keeps duplicate keys, so an existing key is replaced in place. An appended second
  // state would be refused as given twice, and NumberState would pass even if the type were not
  // checked.
  for (auto& [existing, entry] : map) {
    if (existing == EncodableValue(key)) {
      entry = std::move(value);
      return map;
    }
  }
  map.emplace_back(key, std::move(value));
  return map;
}

std::vector<MalformedCase> MalformedCases() {
  // The text cases each break one UTF-8 rule: E9 opens a three-byte sequence that never continues,
  // C0 AF spells a slash in two bytes, ED A0 80 gives the surrogate U+D800, F4 90 80 80 gives
  // 110000 hex, one past the last code point, and E2 82 lacks its third byte. Neighbouring types
  // are not converted: 10.0 is no integer, 1 and 0 are no booleans. A position of 21 against the
  // duration of 20 is reported at positionMs.
  return {
      {"NullArgument", EncodableValue(), ""},
      {"ListArgument", EncodableList{"state", "playing"}, ""},
      {"StringArgument", "playing", ""},
      {"MissingState", EncodableMap{{"title", "x"}}, "state"},
      {"NullState", With("state", EncodableValue()), "state"},
      {"NumberState", With("state", 1), "state"},
      {"UnknownState", With("state", "Playing"), "state"},
      {"StateGivenTwice", EncodableMap{{"state", "paused"}, {"state", "playing"}}, "state"},
      {"NumberTitle", With("title", 5), "title"},
      {"ListArtist", With("artist", EncodableList{"a"}), "artist"},
      {"BytesAlbum", With("album", std::vector<uint8_t>{'a'}), "album"},
      {"TitleNotUtf8", With("title", "caf\xE9"), "title"},
      {"TitleOverlong", With("title", "\xC0\xAF"), "title"},
      {"ArtistSurrogate", With("artist", "\xED\xA0\x80"), "artist"},
      {"AlbumPastUnicode", With("album", "\xF4\x90\x80\x80"), "album"},
      {"AlbumCutShort", With("album", "ok\xE2\x82"), "album"},
      {"NegativePosition", With("positionMs", -1), "positionMs"},
      {"Negative64BitDuration", With("durationMs", int64_t{-1} << 40), "durationMs"},
      {"FloatPosition", With("positionMs", 10.0), "positionMs"},
      {"TextDuration", With("durationMs", "20"), "durationMs"},
      {"PositionPastDuration", With("positionMs", 21), "positionMs"},
      {"NumberCanPrevious", With("canPrevious", 1), "canPrevious"},
      {"TextCanNext", With("canNext", "true"), "canNext"},
      {"NumberIsVideo", With("isVideo", 0), "isVideo"},
      {"LargeIntegerState", With("state", flutter::LegacyLargeInteger{"1"}), "state"},
      {"LargeIntegerTitle", With("title", flutter::LegacyLargeInteger{"1"}), "title"},
      {"LargeIntegerPosition", With("positionMs", flutter::LegacyLargeInteger{"a"}), "positionMs"},
      {"LargeIntegerDuration", With("durationMs", flutter::LegacyLargeInteger{"ff"}), "durationMs"},
      {"LargeIntegerCanPrevious", With("canPrevious", flutter::LegacyLargeInteger{"0"}),
       "canPrevious"},
      {"IsVideoGivenTwice",
       EncodableMap{{"state", "playing"}, {"isVideo", true}, {"isVideo", false}}, "isVideo"},
  };
}

class MalformedPlaybackStateTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedPlaybackStateTest, IsRefusedNamingTheKey) {
  const auto decoded = DecodePlaybackState(&GetParam().argument);
  ASSERT_TRUE(std::holds_alternative<PlaybackStateError>(decoded));
  const PlaybackStateError& error = std::get<PlaybackStateError>(decoded);
  EXPECT_EQ(error.key, GetParam().key);
  if (!GetParam().key.empty()) {
    EXPECT_NE(error.message.find("\"" + GetParam().key + "\""), std::string::npos) << error.message;
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, MalformedPlaybackStateTest,
                         ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The call as its bytes arrive, each key given the legacy large integer
// (type 5): the codec reads the call, and the decoder refuses a known key
// by name and skips an unknown one.
std::vector<uint8_t> CallWithLargeIntegerAt(const std::string& key) {
  std::vector<uint8_t> bytes;
  // A string is its type byte, a length and the bytes; the method name becomes 07 10 and 16
  // characters. One length byte is enough only below 254, where the codec switches to a longer
  // form.
  const auto text = [&bytes](const std::string& value) {
    bytes.push_back(0x07);
    bytes.push_back(static_cast<uint8_t>(value.size()));
    bytes.insert(bytes.end(), value.begin(), value.end());
  };
  text("setPlaybackState");
  bytes.insert(bytes.end(), {0x0D, 0x02});
  // The other entry keeps the key under test the only fault. For state itself it is a title, since
  // a second state would be refused as a duplicate whatever its type.
  text(key == "state" ? "title" : "state");
  text(key == "state" ? "x" : "paused");
  text(key);
  bytes.insert(bytes.end(), {0x05, 0x03, '1', '0', '0'});
  return bytes;
}

TEST(PlaybackStateTest, ALegacyLargeIntegerIsAWrongTypeAtAKnownKeyAndSkippedElsewhere) {
  struct Case {
    std::string key;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"state", true},      {"title", true},      {"artist", true},      {"album", true},
      {"positionMs", true}, {"durationMs", true}, {"canPrevious", true}, {"canNext", true},
      {"isVideo", true},    {"rating", false},    {"PositionMs", false}, {"", false},
  };
  for (const Case& test : cases) {
    const std::vector<uint8_t> bytes = CallWithLargeIntegerAt(test.key);
    const std::optional<flutter::MethodCall> call =
        flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(bytes.data(), bytes.size());
    ASSERT_TRUE(call.has_value()) << test.key << ": the bytes are a well-formed call";
    const auto decoded = DecodePlaybackState(call->arguments());
    if (test.refused) {
      ASSERT_TRUE(std::holds_alternative<PlaybackStateError>(decoded)) << test.key;
      EXPECT_EQ(std::get<PlaybackStateError>(decoded).key, test.key);
    } else {
      ASSERT_TRUE(std::holds_alternative<PlaybackState>(decoded)) << test.key;
      // Paused is not the default status, so this shows that the entry beside the skipped one was
      // still read.
      EXPECT_EQ(std::get<PlaybackState>(decoded).status, PlaybackStatus::kPaused);
    }
  }
}

TEST(PlaybackStateTest, NoArgumentAtAllIsRefused) {
  // A null pointer, unlike the NullArgument case, which passes a pointer to a null value.
  EXPECT_TRUE(std::holds_alternative<PlaybackStateError>(DecodePlaybackState(nullptr)));
}

}  // namespace
