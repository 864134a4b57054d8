// Gives the play scene its own chrome's slots: once, at start-up, before
// the first play scene opens.
#pragma once

namespace qm::desk {

// Fills the slots of hooks.h that this room provides: the navigation
// menus, the bubbles, the side column, the gear and staff menus, and the
// castle and troop menus' part of what opening the world map closes.
void installPlay();

}  // namespace qm::desk
