// Gives the play scene the store's slots: once, at start-up.
#pragma once

namespace qm::desk {

void installStore();

}  // namespace qm::desk
