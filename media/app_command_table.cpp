/*
 * Turns a WM_APPCOMMAND number into a media command by scanning a small table of pairs.
 */
#include "media/app_command_table.h"

namespace {

struct AppCommandEntry {
  unsigned app_command;
  MediaCommand command;
};

// APPCOMMAND_MEDIA_NEXTTRACK, _PREVIOUSTRACK, _STOP, _PLAY_PAUSE, _PLAY, _PAUSE.
constexpr AppCommandEntry kAppCommands[] = {
    {11, MediaCommand::kNext},      {12, MediaCommand::kPrevious}, {13, MediaCommand::kStop},
    {14, MediaCommand::kPlayPause}, {46, MediaCommand::kPlay},     {47, MediaCommand::kPause},
};

}  // namespace

std::optional<MediaCommand> MediaCommandForAppCommand(unsigned app_command) {
  for (const AppCommandEntry& entry : kAppCommands) {
    if (entry.app_command == app_command) return entry.command;
  }
  // A number outside the table, such as 15, yields nothing, and MediaSession then leaves the
  // message unhandled.
  return std::nullopt;
}
