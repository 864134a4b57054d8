// Gives the play scene the map's own drawing: once, at start-up, before the
// first play scene opens.
#pragma once

namespace qm::desk {

// Fills the play scene's map slots that this room provides.
void installMapDrawing();

}  // namespace qm::desk
