// A real OLE drag from this process onto the running player's view: from a
// third of the view's client area to its middle, where it is dropped.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <optional>

#include "tests/app/player_process.h"
#include "tests/support/scripted_drop_source.h"

struct PlayerViewDrag {
  DragOutcome outcome;
  // The drop point in the view's client coordinates.
  POINT client_drop;
};

// How long a drag waits for the drop's end to reach the application.
inline constexpr unsigned kDropEndTimeoutMs = 30000;

// Nothing when the player shows no window or its view cannot be found. After
// a drop, answers the player's calls into this thread until the player has
// sent the drop's end and let go of data, or has ended, at most
// kDropEndTimeoutMs.
std::optional<PlayerViewDrag> DragOntoPlayerView(const PlayerProcess& player, IDataObject* data);
