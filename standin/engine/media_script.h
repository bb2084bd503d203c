// The application's side of "desktop_media" in the stand-in: the messages it
// sends once the host listens there, read from the file that
// VELUNOR_STANDIN_MEDIA_SCRIPT names (read when the host sets its handler).
// One message a line:
//   {"method": "setPlaybackState", "args": {...}}
//       JSON; an integer that fits 32 bits is sent as a 32-bit integer,
//       {"$int64": n} as a 64-bit one, every other value as its JSON kind.
//   hex:0710...
//       the message's bytes as they are, malformed ones included.
// Blank lines and lines that start with '#' are skipped; a line that is
// neither form is sent as the bytes of its text, which no host can read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

std::vector<std::vector<uint8_t>> ReadMediaScript();

// One line as the bytes it stands for.
std::vector<uint8_t> ScriptLineMessage(const std::string& line);

}  // namespace standin
