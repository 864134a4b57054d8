// The orders room's slots: the action column, the map actions, their marks
// and the hover tip.
#pragma once

namespace qm::desk {

// Fills every slot of the orders room (and the kit's scene hooks it serves).
void installOrders();
// The action column, its info tips and the hover tip.
void installOrderColumn();
// Right-click attack and move.
void installAttackMove();
// The queue readers and the map's action marks.
void installQueueMarks();
// The terrain cell actions and the water cards.
void installTerrain();
// The reach and placement shades of the map.
void installShades();
// Moving a building and terraforming with items.
void installItemModes();
// Sending settlers and relocating castles: the zone map, the castle-area
// screen and the camera following a moved castle.
void installSettlers();

}  // namespace qm::desk
