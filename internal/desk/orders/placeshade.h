// Where a building may go while one is placed from the build menu or moved
// with an item: the placement test in force, the allowed cells of the
// player's castle areas as rectangles (kept 250 ms), the shade over every
// other cell, the reason a cell is refused and the box beside the pointer
// that says it. Also the ghost's pieces both placing modes draw.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/layout.h"

namespace qm::game {
struct Entity;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// A placement test: whether a building may stand on the cell, and else a
// short lower-case reason.
using placeTest = std::function<std::pair<bool, std::string>(int32_t x, int32_t y)>;

// One rectangle of allowed cells, bounds inclusive.
struct placeBlock {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const placeBlock&) const = default;
};
struct placeCache {
  std::string key;
  std::chrono::steady_clock::time_point at{};
  std::vector<placeBlock> blocks;
};

// The test in force: the building move's while it is on, else the build
// menu's while it places a kind and no empire structure is being placed;
// none without a player record, rules or map.
placeTest placementCheck(playScene& s);
// "move/<id>", "build/<id>" or empty.
std::string placeKey(playScene& s);
// The allowed cells of the player's castle areas as rectangles; each cell is
// asked once even where areas overlap, runs of a row are merged downward
// while the next row has a run of the same columns. Kept for 250 ms per key.
std::vector<placeBlock> placeBlocks(playScene& s, const placeTest& test);
// Why the cell is refused, first letter upper-cased ("Outside castle area"
// for a cell in no own area); empty when it is allowed.
std::string placeWhy(playScene& s, const placeTest& test, int32_t x, int32_t y);
// The map pass's layer (mapDraw.drawPlaceShade) and the pointer box.
void drawPlaceShade(playScene& s, Game& g, Image& dst, rect mapR);
void drawPlaceHint(playScene& s, Game& g, Image& dst, rect mapR);
// The left edge of the pointer box w wide: right of the pointer, or left of
// it when it would pass the map's right edge.
double hintLeft(double pointerX, double w, rect mapR);

// ---- the ghosts' pieces ----
// The cell's outline, w pixels wide: the tile diamond in the isometric view.
void outlineCell(playScene& s, Image& dst, rect mapN, int32_t x, int32_t y, double w, RGBA c);
// The same outline around the cell whose centre is at the screen point p.
void outlineAt(playScene& s, Image& dst, pt p, double w, RGBA c);
// The picture where a building on the cell would stand, at 0.6 of its colour and alpha.
void drawGhostPicture(playScene& s, Image& dst, rect mapN, const Image& pic, int32_t x, int32_t y);
// Escape, or the right button over the map, pressed this frame: a placing mode ends.
bool placingLeft(bool onMap);
// The pointer in device pixels (the build menu's scripted one when set) and
// whether it lies over the map.
std::pair<int, int> ghostPointer(playScene& s, Game& g);

}  // namespace qm::desk
