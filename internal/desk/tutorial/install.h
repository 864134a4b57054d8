// Gives the play scene the tutorial room's slots: once, at start-up.
#pragma once

namespace qm::desk {

void installTutorial();

}  // namespace qm::desk
