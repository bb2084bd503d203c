/*
 * Gives each media command a name and a number, and finds a command again from its number by
 * trying a list.
 */
#include "media/media_command.h"

namespace {

// MediaCommandFromNumber tries only these, so a command missing here cannot be found by number.
constexpr MediaCommand kCommands[] = {MediaCommand::kPlay,      MediaCommand::kPause,
                                      MediaCommand::kPlayPause, MediaCommand::kStop,
                                      MediaCommand::kNext,      MediaCommand::kPrevious};

}  // namespace

const char* MediaCommandName(MediaCommand command) {
  switch (command) {
    case MediaCommand::kPlay:
      return "play";
    case MediaCommand::kPause:
      return "pause";
    case MediaCommand::kPlayPause:
      return "playPause";
    case MediaCommand::kStop:
      return "stop";
    case MediaCommand::kNext:
      return "next";
    case MediaCommand::kPrevious:
      return "previous";
  }
  return "";
}

std::optional<MediaCommand> MediaCommandFromNumber(unsigned long long number) {
  for (const MediaCommand command : kCommands) {
    if (MediaCommandNumber(command) == number) return command;
  }
  return std::nullopt;
}

// Counts from 1: kPlay is 1, kPrevious is 6, and 0 names no command.
unsigned MediaCommandNumber(MediaCommand command) { return static_cast<unsigned>(command) + 1; }
