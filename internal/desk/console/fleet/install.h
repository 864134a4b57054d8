// The console fleet room's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets the Scaling tab and its windows, and makes the room's records on each
// new console scene.
void installConsoleFleet();

}  // namespace qm::desk
