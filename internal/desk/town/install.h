// Gives the play scene the Vodu Zivaruruv hosted from an own Excursion Post:
// once, at start-up, before the first play scene opens.
#pragma once

namespace qm::desk {

struct playScene;

// Fills the play scene's town slots and chains its touch and back hooks.
void installTown();
// Opens the account's Vodu Zivaruruv over the world (nothing without a player).
void openCapital(playScene& s);

}  // namespace qm::desk
