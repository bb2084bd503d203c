// The media keys as the system reports them (WM_APPCOMMAND's command) and
// the command each becomes. Pure: the numbers are the system's documented
// APPCOMMAND_* values.
#pragma once

#include <optional>

#include "media/media_command.h"

// The media command for an app command; nothing for every other app command,
// which goes on to the system's default handling.
std::optional<MediaCommand> MediaCommandForAppCommand(unsigned app_command);
