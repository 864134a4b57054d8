// The isometric map: ground diamonds, water, the overlays of the other
// layers in a fixed order, rings, every entity back to front with its
// picture, timers, label and hit-point bar, the ghost, the fog and the marks.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/desk/map/terraindraw.h"

namespace qm::desk {

// The whole pass; nowMs is the local clock (server times are compared with
// the world model's server clock).
void drawMapIso(playScene& s, Game& g, Image& dst, const std::vector<const game::Entity*>& ents,
                const tileSets& sets, const game::Player* me, int64_t nowMs, rect mapN,
                const std::vector<const game::Entity*>& reservations);
// One entity on its tile; serverNow decides whether its work is done.
void drawEntityIso(playScene& s, Game& g, Image& dst, const game::Player* me, int64_t serverNow, rect mapN,
                   const game::Entity& e);
// A ground picture on the tile centred on (sx, sy), 2 % larger so no seam shows.
void drawIsoGround(Image& dst, const Image& pic, double sx, double sy, double tw);
// The water piece of the cell (x, y) on its tile.
void drawIsoWater(Image& dst, terrainArt& art, int frame, const tileSets& sets, int x, int y, double sx, double sy,
                  double tw, double th);
// Back to front: x + y descending, then units over buildings over the rest
// (nature before other classes), then by id.
void isoOrder(std::vector<const game::Entity*>& ents);

}  // namespace qm::desk
