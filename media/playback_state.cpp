/*
 * Decodes the argument of "setPlaybackState" into a PlaybackState, or into an error that names the
 * key at fault. One pass over the map first collects pointers to the known keys' values; the typed
 * readers then look their values up there and check them. A reader returns nothing on success, and
 * the first error ends the decoding, so a partly filled state is never handed out.
 */
#include "media/playback_state.h"

#include <array>
#include <string_view>
#include <utility>

#include "win32/utf8_check.h"

namespace {

using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr std::string_view kStateKey = "state";
constexpr std::string_view kTitleKey = "title";
constexpr std::string_view kArtistKey = "artist";
constexpr std::string_view kAlbumKey = "album";
constexpr std::string_view kPositionKey = "positionMs";
constexpr std::string_view kDurationKey = "durationMs";
constexpr std::string_view kCanPreviousKey = "canPrevious";
constexpr std::string_view kCanNextKey = "canNext";
constexpr std::string_view kIsVideoKey = "isVideo";

// A key's position here is also its slot in KnownValues::values and in the seen flags.
constexpr std::array<std::string_view, 9> kKnownKeys = {kStateKey,       kTitleKey,    kArtistKey,
                                                        kAlbumKey,       kPositionKey, kDurationKey,
                                                        kCanPreviousKey, kCanNextKey,  kIsVideoKey};

// The message opens with the quoted key: "title" and "must be a string" give "title" must be a
// string, with the quotes kept.
PlaybackStateError KeyError(std::string_view key, std::string_view requirement) {
  std::string message = "\"";
  message.append(key).append("\" ").append(requirement);
  return PlaybackStateError{std::string(key), std::move(message)};
}

// The known keys' values, each found at most once; null values left out.
struct KnownValues {
  // These point into the caller's map, so they hold only while it lives unchanged. Null stands for
  // an absent key and for a null value alike.
  std::array<const EncodableValue*, kKnownKeys.size()> values{};

  const EncodableValue* Find(std::string_view key) const {
    for (std::size_t index = 0; index < kKnownKeys.size(); ++index) {
      if (kKnownKeys[index] == key) return values[index];
    }
    return nullptr;
  }
};

std::optional<PlaybackStateError> CollectKnownValues(const EncodableMap& map, KnownValues& known) {
  std::array<bool, kKnownKeys.size()> seen{};
  for (const auto& [key, value] : map) {
    const auto* name = std::get_if<std::string>(&key);
    // Keys that are not strings are passed over, and so are unknown names: extra entries do not
    // fail the decoding.
    if (name == nullptr) continue;
    for (std::size_t index = 0; index < kKnownKeys.size(); ++index) {
      if (kKnownKeys[index] != *name) continue;
      if (seen[index]) return KeyError(*name, "is given more than once");
      // Marked before the null check, so a key met first with null and then with a value still
      // counts as given twice.
      seen[index] = true;
      if (!std::holds_alternative<std::monostate>(value)) known.values[index] = &value;
    }
  }
  return std::nullopt;
}

std::optional<PlaybackStateError> ReadText(const KnownValues& known, std::string_view key,
                                           std::string& out) {
  const EncodableValue* value = known.Find(key);
  // An absent or null value is no error and leaves out as the caller set it.
  if (value == nullptr) return std::nullopt;
  const auto* text = std::get_if<std::string>(value);
  if (text == nullptr) return KeyError(key, "must be a string");
  if (!IsValidUtf8(*text)) return KeyError(key, "must be valid UTF-8");
  out = *text;
  return std::nullopt;
}

std::optional<PlaybackStateError> ReadMilliseconds(const KnownValues& known, std::string_view key,
                                                   std::optional<int64_t>& out) {
  const EncodableValue* value = known.Find(key);
  if (value == nullptr) return std::nullopt;
  int64_t number = 0;
  // The codec carries integers in 32 or 64 bits, so both are taken and widened; a double is
  // refused even when whole.
  if (const auto* small = std::get_if<int32_t>(value)) {
    number = *small;
  } else if (const auto* large = std::get_if<int64_t>(value)) {
    number = *large;
  } else {
    return KeyError(key, "must be an integer");
  }
  if (number < 0) return KeyError(key, "must not be negative");
  out = number;
  return std::nullopt;
}

std::optional<PlaybackStateError> ReadFlag(const KnownValues& known, std::string_view key,
                                           bool& out) {
  const EncodableValue* value = known.Find(key);
  if (value == nullptr) return std::nullopt;
  const auto* flag = std::get_if<bool>(value);
  if (flag == nullptr) return KeyError(key, "must be a boolean");
  out = *flag;
  return std::nullopt;
}

// The match is exact, case included: "Playing" yields nothing.
std::optional<PlaybackStatus> StatusNamed(std::string_view name) {
  if (name == "playing") return PlaybackStatus::kPlaying;
  if (name == "paused") return PlaybackStatus::kPaused;
  if (name == "stopped") return PlaybackStatus::kStopped;
  if (name == "none") return PlaybackStatus::kNone;
  return std::nullopt;
}

}  // namespace

std::variant<PlaybackState, PlaybackStateError> DecodePlaybackState(
    const EncodableValue* argument) {
  // A null pointer and a value of another type end in the same error, whose key is empty because
  // no key is at fault.
  const auto* map = argument != nullptr ? std::get_if<EncodableMap>(argument) : nullptr;
  if (map == nullptr) {
    return PlaybackStateError{"", "the argument must be a map with string keys"};
  }
  KnownValues known;
  if (std::optional<PlaybackStateError> error = CollectKnownValues(*map, known)) return *error;

  PlaybackState state;
  const EncodableValue* status = known.Find(kStateKey);
  // The one required key. A null value counts as missing here, since Find returns null for both.
  if (status == nullptr) {
    return KeyError(kStateKey, "is required: \"playing\", \"paused\", \"stopped\" or \"none\"");
  }
  const auto* status_name = std::get_if<std::string>(status);
  if (status_name == nullptr) return KeyError(kStateKey, "must be a string");
  const std::optional<PlaybackStatus> parsed = StatusNamed(*status_name);
  if (!parsed) {
    return KeyError(kStateKey, "must be \"playing\", \"paused\", \"stopped\" or \"none\"");
  }
  state.status = *parsed;

  std::optional<PlaybackStateError> error;
  // The chain stops at the first reader that returns an error, so with a bad title and a bad
  // position only the title is reported.
  if ((error = ReadText(known, kTitleKey, state.title)) ||
      (error = ReadText(known, kArtistKey, state.artist)) ||
      (error = ReadText(known, kAlbumKey, state.album)) ||
      (error = ReadMilliseconds(known, kPositionKey, state.position_ms)) ||
      (error = ReadMilliseconds(known, kDurationKey, state.duration_ms)) ||
      (error = ReadFlag(known, kCanPreviousKey, state.can_previous)) ||
      (error = ReadFlag(known, kCanNextKey, state.can_next)) ||
      (error = ReadFlag(known, kIsVideoKey, state.is_video))) {
    return *error;
  }
  // Compared only when both are given; a position alone has no upper bound. Equal values pass:
  // 4000 of 4000 is accepted, 4001 of 4000 is refused.
  if (state.position_ms && state.duration_ms && *state.position_ms > *state.duration_ms) {
    return KeyError(kPositionKey, "must not lie past \"durationMs\"");
  }
  return state;
}
