// The decoding of "setPlaybackState" from raw message bytes, as the host
// receives them: the codec's reader first, then the playback state. Whatever
// is accepted must hold the decoder's promises; whatever is refused must
// name a key the host knows (or none, for an argument that is no map).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "engine/method_call.h"
#include "engine/standard_method_codec.h"
#include "fuzz_invariant.h"
#include "link_reference.h"
#include "media/playback_state.h"

namespace {

bool IsKnownKey(const std::string& key) {
  for (const char* known : {"", "state", "title", "artist", "album", "positionMs", "durationMs",
                            "canPrevious", "canNext", "isVideo"}) {
    if (key == known) return true;
  }
  return false;
}

// Every string that came through is well-formed UTF-8 as an independent
// decoder reads it (code points, shortest forms, no surrogates, nothing past
// U+10FFFF).
void CheckText(const std::string& text) {
  Require(reference::IsValidUtf8(text), "every string accepted is well-formed UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<flutter::MethodCall> call =
      flutter::StandardMethodCodec::GetInstance().DecodeMethodCall(data, size);
  if (!call) return 0;
  const auto decoded = DecodePlaybackState(call->arguments());
  if (const auto* error = std::get_if<PlaybackStateError>(&decoded)) {
    if (!IsKnownKey(error->key)) std::abort();
    if (!error->key.empty() && error->message.find("\"" + error->key + "\"") == std::string::npos) {
      std::abort();
    }
    return 0;
  }
  const PlaybackState& state = std::get<PlaybackState>(decoded);
  if ((state.position_ms && *state.position_ms < 0) ||
      (state.duration_ms && *state.duration_ms < 0) ||
      (state.position_ms && state.duration_ms && *state.position_ms > *state.duration_ms)) {
    std::abort();
  }
  CheckText(state.title);
  CheckText(state.artist);
  CheckText(state.album);
  return 0;
}
