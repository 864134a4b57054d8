// How far a selected own unit can walk now: the map beyond its reach is
// shaded, and the band that an own ready gate beside it adds is lit in blue.
// The energy a cell costs is learnt once per unit type by asking the move
// options of one free neighbour cell.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct Game;
struct playScene;

struct reachState {
  std::map<int32_t, int64_t> perCell;  // unit type -> energy a cell costs (at least 1)
  std::map<int32_t, int> tries;        // unit type -> probes that failed or found no cell
  bool busy = false;                   // a probe waits for its answer
};

// The selected unit whose reach is shaded and its cost per cell; none while
// nothing qualifies or the cost is not known yet (then a probe is sent).
std::optional<std::pair<int64_t, game::Entity>> reachUnit(playScene& s);
// Sends at most one "move_options" probe for the unit's type.
void probeReach(playScene& s, const game::Entity& unit);
// The cells an own ready gate beside the unit can carry it: the gate's
// energy now over the cost per cell; 0 without one.
int64_t teleportRadius(playScene& s, int64_t perCell, const game::Entity& unit);
// The map pass's layer (mapDraw.drawReachShade).
void drawReachShade(playScene& s, Game& g, Image& dst, rect mapR);

}  // namespace qm::desk
