// Connects the world chooser to the home hub and the play scene.
#pragma once

namespace qm::desk {

// Sets the hooks through which the hub opens the chooser and the chooser
// starts the play scene; once, at start-up.
void installWorldHooks();

}  // namespace qm::desk
