// The ground of the map, painted from fixed seeds so every client shows the
// same ground: value noise, the painted tiles of each kind and variant, the
// pictures that can stand in for them, the blending of neighbouring kinds and
// the water autotile pieces. Needs nothing of the application.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/pixels.h"
#include "internal/desk/terrain/randgen.h"

namespace qm::terrain {

// The ground kind of a cell: 0 grass, 1 lush, 2 iron, 3 gold.
using Kind = int;
inline constexpr Kind grass = 0, lush = 1, iron = 2, gold = 3;
// The kind's word ("grass" … "gold"), empty outside 0..3.
std::string kindWord(Kind k);

// A shared picture: straight RGBA; never changed once handed out.
using Pic = std::shared_ptr<const engine::Pixels>;

inline constexpr int flatSize = 75;             // a flat tile is 75 × 75
inline constexpr int isoW = 112, isoH = 56;     // an isometric tile, diamond only
// Whether pixel (x, y) of an isometric tile lies in its diamond.
bool inDiamond(int x, int y);

// Mathematical modulo: the result lies in 0..n−1 for n > 0.
inline int mod(int a, int n) { return ((a % n) + n) % n; }

// ---- Noise (periodic over 75 px) ----

struct pnoise {
  int n = 0;
  std::vector<double> v;  // n·n values in [0, 1), point (c, r) at c + n·r
  // The smoothed value at (x, y) in pixels, in [0, 1].
  double at(double x, double y) const;
};
pnoise newPNoise(uint64_t seed, int n);

struct fbm {
  pnoise a, b, c;
  double at(double x, double y) const;  // 0.55·a + 0.3·b + 0.15·c
};
fbm newFBM(uint64_t seed, int base);

struct rgb {
  uint8_t r, g, b;
};
using ramp = std::array<rgb, 5>;
extern const ramp grassRamp, lushRamp, ironRamp, goldRamp;
// The dithered ramp colour of value at pixel (x, y).
rgb pick(const ramp& rp, int x, int y, double value);
// The isometric positions at which the flat point (u, v) is drawn, a feature
// near a flat edge also near the opposite edge of the diamond.
std::vector<std::pair<int, int>> anchors(int u, int v);

// ---- Painted tiles ----

// Paint one tile without caching; a kind outside 0..3 gives a transparent one.
engine::Pixels makeGround(Kind k, int variant);
engine::Pixels makeGroundIso(Kind k, int variant);
// The painted tile of (kind, variant), painted once for the run and shared.
Pic DrawnGroundTile(Kind k, int variant);
Pic DrawnGroundTileIso(Kind k, int variant);
// The calling thread's time so far, in ms, spent waiting for painted tiles
// that another thread (the painter aside) was painting, and how many waits.
std::pair<double, int64_t> paintedTileWaits();
// Tests: lets go of the painted tiles (once none is being painted), so that
// the next asks paint them anew.
void ForgetPaintedTilesForTests();

// ---- Pictures that stand in for the painted tiles ----

using tileMap = std::map<std::pair<Kind, int>, Pic>;
// Installs the pack strips (variant v in columns 75·v…75·v + 74; an empty map
// clears them) and forgets every tile cut from older strips.
void UseGround(std::map<Kind, Pic> strips);
// Installs the ready tile pictures of both projections.
void UseGroundTiles(tileMap flat, tileMap iso);
// Whether at least one pack strip is installed.
bool picturedGround();
// The flat tile cut from the kind's strip, or null (no strip, or too small).
Pic overGround(Kind k, int variant);
// The isometric tile made from that cut tile by nearest pixel, or null.
Pic overGroundIso(Kind k, int variant);
// The ready tile of the projection, or null.
Pic tileFile(Kind k, int variant, bool iso);
// The tile the map uses: a ready tile, else the strip's, else the painted one.
Pic GroundTile(Kind k, int variant);
Pic GroundTileIso(Kind k, int variant);
// "assets/terrain/ground/<flat|iso>/<kind>_v<variant>.png".
std::string groundTileName(Kind k, int variant, bool iso);

// ---- Kinds, variants and blending ----

// A kind or water test at a picture offset (dx, dy) in −1..1 (dy grows south).
using kindFn = std::function<Kind(int dx, int dy)>;
using isAtFn = std::function<bool(int dx, int dy)>;
// A world-cell test (x east, y north).
using cellFn = std::function<bool(int x, int y)>;

// Whether a resource lies in the cell's square: 3 × 3, or 5 × 5 for about one
// cell in ten (by a hash of the cell).
bool Influenced(int x, int y, const cellFn& isResource);
// How far that square reaches from the cell: 1 or 2.
int InfluenceReach(int x, int y);
// Gold over iron over water over grass.
Kind KindOf(int x, int y, const cellFn& isWater, const cellFn& isIron, const cellFn& isGold);
// The cell's variant 0..3: a fixed 2 × 2 block while strips are installed,
// else hashed.
int TileVariant(int x, int y);
// The same with picturedGround() already asked (a pass over many cells asks once).
int TileVariant(int x, int y, bool pictured);

// The nine kinds around a cell, [dy + 1][dx + 1].
using hood = std::array<std::array<Kind, 3>, 3>;
hood hoodOf(const kindFn& kindAt);
// The four kind weights at (u, v) of the tile (0..1 from its west and north
// edges): warped, bilinear over the nearest cell centres, sharpened and
// normalised so they sum to 1.
std::array<double, 4> groundWeights(const hood& h, double u, double v);
// The pixel for the weights: a kind weighing (nearly) all gives its colour
// unchanged, else the weighted sum rounded, opaque.
std::array<uint8_t, 4> mixGround(const std::array<const uint8_t*, 4>& colour, const std::array<double, 4>& w);
// A new blended tile of the cell (flat: opaque; iso: diamond only).
engine::Pixels BlendTile(int variant, const kindFn& kindAt);
engine::Pixels BlendTileIso(int variant, const kindFn& kindAt);
// Drops the blend weights worked out so far (made again when next needed);
// blends running meanwhile keep theirs.
void ForgetBlendTables();

// ---- Water autotiles ----

enum : uint8_t { dirN = 1, dirE = 2, dirS = 4, dirW = 8, dirNE = 16, dirSE = 32, dirSW = 64, dirNW = 128 };
// The raw mask of a water cell: one bit per water neighbour.
uint8_t MaskOf(const isAtFn& isWaterAt);
// The 161 canonical masks, ascending; the piece index of every raw mask.
const std::vector<uint8_t>& canonMasks();
int canonIndex(uint8_t raw);
// "000_alone", "016_N-NE", "160_all".
std::string PieceName(int piece);

}  // namespace qm::terrain
