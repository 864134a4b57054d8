// The console worlds room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the console's Worlds, New world and World history pages, the alert
// bar's "Open world", the world pop-ups' window, and makes the room's
// records on each new console scene.
void installConsoleWorlds();

}  // namespace qm::desk
