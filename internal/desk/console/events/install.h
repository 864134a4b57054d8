// The console events room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Fills the world page's event slots (the events and End the world
// pop-ups, the alpha-feedback switch) and makes the room's records on each
// new console scene.
void installConsoleEvents();

}  // namespace qm::desk
