// What the application says plays, read from the argument of
// "setPlaybackState". Pure: the decoding is tested natively and fuzzed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "engine/encodable_value.h"

enum class PlaybackStatus { kNone, kStopped, kPaused, kPlaying };

struct PlaybackState {
  PlaybackStatus status = PlaybackStatus::kNone;
  // Valid UTF-8; empty when not given.
  std::string title;
  std::string artist;
  std::string album;
  std::optional<int64_t> position_ms;
  std::optional<int64_t> duration_ms;
  bool can_previous = false;
  bool can_next = false;
  bool is_video = false;

  bool operator==(const PlaybackState&) const = default;
};

// Why an argument was refused: the key at fault (empty when the argument is
// not a map at all) and a message for the application's developer that names it.
struct PlaybackStateError {
  std::string key;
  std::string message;

  bool operator==(const PlaybackStateError&) const = default;
};

// The argument must be a map with string keys:
//   "state"                          "playing", "paused", "stopped" or "none"; required
//   "title", "artist", "album"       valid UTF-8 strings
//   "positionMs", "durationMs"       32- or 64-bit integers >= 0; the position
//                                    may not lie past the duration
//   "canPrevious", "canNext",
//   "isVideo"                        booleans, false when not given
// An optional key given as null counts as not given. Keys of any other name
// or type are ignored, so a newer application still works; a known key given
// twice is refused.
std::variant<PlaybackState, PlaybackStateError> DecodePlaybackState(
    const flutter::EncodableValue* argument);
