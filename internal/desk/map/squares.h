// Squares of cells on the map: a map point to the screen in either
// projection, and the outline of a square of cells (a diamond in the
// isometric view). The guards, relation outlines and shades share them.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/layout.h"

namespace qm::game {
class Map;
}

namespace qm::desk {

struct playScene;

// What a layer worked out from the world model stays good while the model
// (the same one) is unchanged: fresh says whether m is the model and
// generation the stamp was taken of, and takes m's stamp when not.
struct modelStamp {
  std::weak_ptr<const game::Map> map;
  uint64_t gen = 0;
  bool fresh(const std::shared_ptr<game::Map>& m);
};

// The screen point of the map point (x, y), real cell coordinates.
pt worldScreen(const playScene& s, rect mapN, double x, double y);
// The square with corners (cx ± r, cy ± r) projected and stroked.
void strokeSquare(const playScene& s, Image& dst, RGBA c, rect mapN, double cx, double cy, double r, double lineW);

}  // namespace qm::desk
