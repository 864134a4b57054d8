// The selection card's small pieces: the person icon, the level badge (a
// chevron and the level) and the fact chips (a label and a value, or the
// person icon and a value for workers). Free functions, logical pixels.
#pragma once

#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// The person icon, h high, its top-left corner at (x, y).
void drawPopIcon(Image& dst, RGBA c, double x, double y, double h);
// The badge's width; 0 for a level of 0 or less.
double levelBadgeWidth(int level, double size);
// Draws the badge and gives its width; nothing (and 0) for a level of 0 or less.
double drawLevelBadge(Image& dst, int level, RGBA c, double x, double y, double size);
// A chip's width: the workers' icon and value, else label, a space and value.
double factWidth(std::string_view kind, std::string_view label, std::string_view value, double size);
// Draws a chip and gives its width.
double drawFact(Image& dst, std::string_view kind, std::string_view label, std::string_view value, RGBA c, double x,
                double y, double size);

}  // namespace qm::desk
