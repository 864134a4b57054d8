// Squares of cells on the map: a map point to the screen in either
// projection, and the outline of a square of cells (a diamond in the
// isometric view). The guards, relation outlines and shades share them.
#pragma once

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/layout.h"

namespace qm::desk {

struct playScene;

// The screen point of the map point (x, y), real cell coordinates.
pt worldScreen(const playScene& s, rect mapN, double x, double y);
// The square with corners (cx ± r, cy ± r) projected and stroked.
void strokeSquare(const playScene& s, Image& dst, RGBA c, rect mapN, double cx, double cy, double r, double lineW);

}  // namespace qm::desk
