/*
 * Builds a world as a grid of cell types, painted zone by zone over bare ground. One random
 * generator runs through all zones, so adding, dropping or moving a single draw changes everything
 * painted after it. Within a zone water comes first, because the spots for ponds, deposits and
 * trees are searched on the ground it leaves bare. The home corner and the sampler come last and
 * wipe whatever the zones put there.
 */
#include "world/gen.h"

#include <algorithm>
#include <cstdlib>

#include "internal/desk/terrain/randgen.h"

namespace qm::peer {

namespace {

struct painter {
  GenWorld& w;
  void set(int x, int y, int type) {
    // Cells off the map are dropped, so rivers and discs may run over the edge unchecked.
    if (x >= 0 && y >= 0 && x < w.width && y < w.height) w.cells[static_cast<std::size_t>(y) * w.width + x] = static_cast<std::uint16_t>(type);
  }
  // Tests a square of side 2r + 1; r = 0 tests the cell alone. Cells off the map count as bare,
  // since at() gives 0 there.
  bool bareAround(int x, int y, int r) const {
    for (int dy = -r; dy <= r; dy++)
      for (int dx = -r; dx <= r; dx++)
        if (w.at(x + dx, y + dy) != 0) return false;
    return true;
  }
  void disc(int cx, int cy, int r, int type) {
    for (int dy = -r; dy <= r; dy++)
      for (int dx = -r; dx <= r; dx++)
        if (dx * dx + dy * dy <= r * r) set(cx + dx, cy + dy, type);
  }
  void clear(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) set(x, y, 0);
  }
};

constexpr int stepX[4] = {1, 0, -1, 0}, stepY[4] = {0, 1, 0, -1};

void lakeAndRiver(painter& p, terrain::randGen& g, int ox, int oy, int& lx, int& ly) {
  lx = ox + 25 + g.upTo(50);
  ly = oy + 25 + g.upTo(50);
  int discs = 3 + g.upTo(3);
  for (int i = 0; i < discs; i++) p.disc(lx + g.upTo(10) - 5, ly + g.upTo(10) - 5, 2 + g.upTo(4), genWater);
  // A ragged shore: some cells just outside the discs, so corners and
  // lone diagonals of water occur.
  for (int i = 0; i < 40; i++) {
    int x = lx + g.upTo(24) - 12, y = ly + g.upTo(24) - 12;
    bool shore = p.w.at(x + 1, y) == genWater || p.w.at(x - 1, y) == genWater || p.w.at(x, y + 1) == genWater ||
                 p.w.at(x, y - 1) == genWater;
    if (shore) p.set(x + (g.upTo(1) ? 1 : -1), y + (g.upTo(1) ? 1 : -1), genWater);
  }
  int dir = g.upTo(3), len = 25 + g.upTo(35);
  int x = lx, y = ly;
  for (int i = 0; i < len; i++) {
    // A step with a bend also shifts sideways, so its cell touches the one before only at a
    // corner. The river may leave its zone and cross a neighbour's.
    x += stepX[dir];
    y += stepY[dir];
    if (g.upTo(2) == 0) {  // a bend to one side
      int side = g.upTo(1) ? 1 : -1;
      x += stepX[(dir + 1) % 4] * side;
      y += stepY[(dir + 1) % 4] * side;
    }
    p.set(x, y, genWater);
    if (g.upTo(3) == 0) p.set(x + stepX[(dir + 1) % 4], y + stepY[(dir + 1) % 4], genWater);  // wider here
  }
}

// A cell in the zone that is bare with bare ground r around it; or none.
bool bareSpot(painter& p, terrain::randGen& g, int ox, int oy, int r, int& x, int& y) {
  // After 200 misses x and y still hold the last cell tried, so callers use them only on true.
  for (int tries = 0; tries < 200; tries++) {
    x = ox + 5 + g.upTo(89);
    y = oy + 5 + g.upTo(89);
    if (p.bareAround(x, y, r)) return true;
  }
  return false;
}

void zone(painter& p, terrain::randGen& g, int ox, int oy) {
  int lx, ly;
  lakeAndRiver(p, g, ox, oy, lx, ly);
  int x, y;
  // Ponds of one and two cells.
  for (int i = 0; i < 3; i++)
    if (bareSpot(p, g, ox, oy, 2, x, y)) p.set(x, y, genWater);
  for (int i = 0; i < 2; i++)
    if (bareSpot(p, g, ox, oy, 2, x, y)) {
      p.set(x, y, genWater);
      p.set(x + g.upTo(1), y + 1, genWater);
    }
  // Deposits: alone, side by side, and on the lake's shore (east and west).
  if (bareSpot(p, g, ox, oy, 3, x, y)) p.set(x, y, genIron);
  if (bareSpot(p, g, ox, oy, 3, x, y)) p.set(x, y, genGold);
  if (bareSpot(p, g, ox, oy, 3, x, y)) {
    p.set(x, y, genIron);
    p.set(x + 1, y, genGold);
  }
  for (int side : {1, -1}) {
    // Walks from the lake's middle along its row to the first cell without water. The limit of 40
    // ends the walk where a river follows the row.
    int sx = lx;
    while (p.w.at(sx, ly) == genWater && std::abs(sx - lx) < 40) sx += side;
    p.set(sx, ly, side > 0 ? genIron : genGold);
  }
  // Woods and single trees on bare ground.
  for (int wood = 0; wood < 3; wood++) {
    if (!bareSpot(p, g, ox, oy, 1, x, y)) continue;
    int n = 20 + g.upTo(25);
    for (int i = 0; i < n; i++) {
      int tx = x + g.upTo(10) - 5, ty = y + g.upTo(10) - 5;
      // The zone bounds are tested apart because a cell outside the map also reads as bare.
      if (p.w.at(tx, ty) == 0 && tx >= ox && ty >= oy && tx < ox + genZone && ty < oy + genZone) p.set(tx, ty, genTree);
    }
  }
  for (int i = 0; i < 20; i++)
    if (bareSpot(p, g, ox, oy, 0, x, y)) p.set(x, y, genTree);
}

void sampler(painter& p) {
  constexpr int dx[8] = {0, 1, 0, -1, 1, 1, -1, -1}, dy[8] = {1, 0, -1, 0, 1, -1, -1, 1};
  p.clear(genSamplerX - 2, genSamplerY - 2, genSamplerX + 16 * 4, genSamplerY + 16 * 4);
  // Stamp 19 (1 + 2 + 16: N, E, NE) lies in column 3, row 1: its centre is (131, 123), with water
  // also on (131, 124), (132, 123) and (132, 124).
  for (int m = 0; m < 256; m++) {
    int cx = genSamplerX + (m % 16) * 4 + 1, cy = genSamplerY + (m / 16) * 4 + 1;
    p.set(cx, cy, genWater);
    for (int b = 0; b < 8; b++)
      if (m & (1 << b)) p.set(cx + dx[b], cy + dy[b], genWater);
  }
}

}  // namespace

GenWorld generateWorld(std::uint64_t seed, int width, int height) {
  GenWorld w;
  // Rounds down to whole zones: 250 becomes 200, and 30 becomes 100.
  w.width = std::max(genZone, width / genZone * genZone);
  w.height = std::max(genZone, height / genZone * genZone);
  w.cells.assign(static_cast<std::size_t>(w.width) * w.height, 0);
  painter p{w};
  terrain::randGen g(seed);
  for (int zy = 0; zy < w.height / genZone; zy++)
    for (int zx = 0; zx < w.width / genZone; zx++) zone(p, g, zx * genZone, zy * genZone);
  p.clear(0, 0, 39, 39);  // the home corner
  if (w.width >= 2 * genZone && w.height >= 2 * genZone) sampler(p);
  return w;
}

}  // namespace qm::peer
