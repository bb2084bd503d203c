// A closing primary's items, taken from launches and not yet sent to the
// application, handed to a new player: it is started with as many of them as
// its command line holds and becomes the primary (this player has given the
// place up, so it cannot forward back here); the rest follow as requests to
// whichever primary then serves, as launches do.
#pragma once

#include <string>
#include <vector>

#include "app/instance_identity.h"

// Returns once every item is with a player, or after a bounded wait when no
// player takes them (they are lost then).
void HandItemsToSuccessor(const InstanceIdentity& identity,
                          const std::vector<std::u16string>& items) noexcept;
