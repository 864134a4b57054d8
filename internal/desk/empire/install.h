// Gives the play scene the empire room's slots: once, at start-up.
#pragma once

namespace qm::desk {

void installEmpire();

}  // namespace qm::desk
