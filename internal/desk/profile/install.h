// Gives the play scene the profile room's slots: once, at start-up.
#pragma once

namespace qm::desk {

void installProfile();

}  // namespace qm::desk
