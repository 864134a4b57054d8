// Gives the play scene the quests' slots: once, at start-up.
#pragma once

namespace qm::desk {

void installQuests();

}  // namespace qm::desk
