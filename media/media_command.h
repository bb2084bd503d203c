// What the user asked of the player through a media key, the system's
// transport controls or a taskbar button.
#pragma once

#include <optional>
#include <string_view>

enum class MediaCommand { kPlay, kPause, kPlayPause, kStop, kNext, kPrevious };

// The name sent to the application: "play", "pause", "playPause", "stop",
// "next" or "previous".
const char* MediaCommandName(MediaCommand command);

// The command a number stands for, when a message carries one as a number;
// nothing for a number that names none.
std::optional<MediaCommand> MediaCommandFromNumber(unsigned long long number);
unsigned MediaCommandNumber(MediaCommand command);
