// The army room's slots in the play scene and its dialog.
#pragma once

namespace qm::desk {

// Fills the army room's slots (the troops window, the unit card, experience,
// potions, stored troops, the combat report and simulator). Once at start-up.
void installArmy();

}  // namespace qm::desk
