// The console frame's part of the start-up wiring.
#pragma once

namespace qm::desk {

// Sets what opens the console (the home hub's Admin row, the admin app's
// hub, the return from test play begun in the console) and the staff tools'
// slots of the play scene.
void installConsoleFrame();

}  // namespace qm::desk
