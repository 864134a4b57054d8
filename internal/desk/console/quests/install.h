// The console quests room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the Global quests and Global activity rewards tabs, fills the world
// page's quest and pack slots and the New world form's global quest choice,
// and makes the room's records on each new console scene.
void installConsoleQuests();

}  // namespace qm::desk
