// Gives the play scene the buildings room's slots: once, at start-up.
#pragma once

namespace qm::desk {

void installBuildings();

}  // namespace qm::desk
