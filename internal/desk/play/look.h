// The map's art look: the season of a frame, the Beta pack and the
// projection applied to the picture store and the ground generator, and
// where a sprite sits on a flat cell or an isometric tile.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image.h"

namespace qm::game {
class Catalog;
class Map;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;
struct spriteAsk;

// "summer" when seasons is off; else by the local month: April to August
// summer, September to November fall, December to March winter.
std::string seasonOf(std::chrono::system_clock::time_point t, bool seasons);
// The same for a month 1..12.
std::string seasonOfMonth(int month, bool seasons);

// Applies a look when it differs from the last one; the ground is rebuilt
// only when the pack or the season changed, never for the view alone.
void applyLook(Game& g, bool beta, const std::string& season, bool iso);

// The pictures a world's first frames ask the store for, decoded aside as
// it is entered: one of each type the model holds (of trees, one of each
// picture a cell's hash may pick), read on any thread; and the buildings a
// race may build, the build menu's items.
std::vector<spriteAsk> modelPictureAsks(const game::Map& m);
std::vector<spriteAsk> buildPictureAsks(const game::Catalog& cat, int64_t race);
// Starts them decoding under the look the scene's next frame applies (UI thread).
void decodePicturesAside(playScene& s, const std::vector<spriteAsk>& asks);

// A terrain picture: the Beta pack's for the season when it has one, else the classic one.
engine::Image openTerrain(bool beta, const std::string& season, const std::string& name);

// Where a sprite is drawn: its top-left point and scale.
struct placed {
  double x = 0, y = 0, scale = 1;
};
// On a flat cell centred at (sx, sy) of size c: a picture under 76 pixels
// fills the cell; a wider one is drawn a little wider than the cell,
// standing up above it.
placed placeFlat(int picW, double sx, double sy, double c);
// On an isometric tile centred at (sx, sy) of width tw and height th.
placed placeIso(int picW, double sx, double sy, double tw, double th, double c);

}  // namespace qm::desk
