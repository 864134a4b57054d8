// Bunkers: the cells the bunkers in sight cover and the cells a new one
// would cover, drawn as shaded areas with an outline while a bunker is
// placed; a bunker's firing timer asked from the world server on a fixed
// cadence; and the staff power that fires one at once. UI thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/layout.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct panel;
struct playScene;

// The reach in cells of e at server time nowMs: 0 unless e is a finished bunker.
int bunkerReachOf(const playScene& s, int64_t nowMs, const game::Entity& e);
// Every visible cell that a finished bunker in the model covers (water, the
// bunkers' own cells and negative cells left out); none without a catalog
// or while bunkers do not shoot in this world.
std::optional<cellKeys> bunkerCover(const playScene& s, int64_t nowMs);
// The cells a new level-1 bunker at (x, y) would cover, row by row.
std::vector<std::pair<int32_t, int32_t>> bunkerRangeCells(const playScene& s, int32_t x, int32_t y);
// bunkerCover on the server's clock, computed at most every 200 ms.
const cellKeys* bunkerCoverCached(playScene& s);

// The screen point of a fractional cell position in the map rectangle.
pt rangeCorner(const playScene& s, rect mapN, double fx, double fy);
struct rangeMeshOut {
  std::vector<pt> verts;                  // four corners a cell
  std::vector<std::pair<pt, pt>> edges;  // the outline
};
// The cells of a set with their open sides, in the set's order.
rangeCells rangeCellsOf(const cellKeys& cells);
// The quads and the outline of a cell set; cells whose quad lies wholly
// outside the map rectangle grown by two cells give nothing.
rangeMeshOut rangeMesh(const playScene& s, const cellKeys& cells, rect mapN);
rangeMeshOut rangeMesh(const playScene& s, const rangeCells& cells, rect mapN);
// Most vertices of one fill draw (10,000 cells).
inline constexpr size_t rangeBatch = 40000;
// Draws a cell set filled with an outline.
void drawRangeArea(const playScene& s, Image& dst, const cellKeys& cells, RGBA fill, RGBA edge, rect mapN);
void drawRangeArea(const playScene& s, Image& dst, const rangeCells& cells, RGBA fill, RGBA edge, rect mapN);
// The cover of every bunker in sight, and of a new bunker at (x, y); nothing
// below 14 pixels a cell or with the "bunker_range" overlay off.
void drawBunkerRanges(playScene& s, Image& dst, rect mapN);
void drawBunkerGhostRange(playScene& s, Image& dst, int32_t x, int32_t y, rect mapN);

// The timer of bunker id, asking "bunker_info" when the cadence says so:
// every 5 s without an answer, every 2 s once the countdown has run out,
// every 10 s while ready, 1 s after a level change; never while an order
// is in flight or after "bunkers_off".
bunkerClock& bunkerClockOf(playScene& s, int64_t id, int level);
// The "Bunker" section of a side panel; staff get "Fire now".
void bunkerRow(playScene& s, panel& p, bool staff, const game::Entity& e);
// The staff order that fires bunker e at once.
void fireBunker(playScene& s, const game::Entity& e);

}  // namespace qm::desk
