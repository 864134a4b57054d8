// The small pictures on the technology tree's tiles: a vector glyph per
// tech (by id, else by category, else a coin) in an ink colour with details
// punched out in the tile's colour, and the badge of a researched tile.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Tech;
}  // namespace qm::game

namespace qm::desk {

// The glyph name of a tech: by its id (1 to 36), else by its category, else "coin".
std::string glyphOf(const game::Tech& t);
// Draws the named glyph in the square (x, y, s, s): the code-art picture
// "glyphs/<name>" when the application has one, else the vector shapes.
void drawGlyph(Image& dst, const std::string& name, RGBA ink, RGBA cut, double x, double y, double s);
// The researched badge centred at (cx, cy) for a tile tile pixels wide.
void drawCompleteBadge(Image& dst, double cx, double cy, double tile);
// n + 1 points on the circle around (cx, cy) of radius r from angle a0 to
// a1 in degrees (clockwise on screen).
std::vector<std::pair<double, double>> arc(int n, double cx, double cy, double r, double a0, double a1);

}  // namespace qm::desk
