// The console items room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the Emoji, Daily rewards (master) and Items tabs, fills the world
// page's daily-reward and item slots, and makes the room's records on each
// new console scene.
void installConsoleItems();

}  // namespace qm::desk
