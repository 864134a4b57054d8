// A player's name style and the badges drawn in front of a name.
#pragma once

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// How a player's name is shown: its colour and badges.
struct nameStyle {
  RGBA col{};
  bool crown = false;
  bool star = false;
};

// The star badge: a ten-point outline around the rectangle's centre with a
// bar through it, stroked in c.
void drawStarIcon(Image& dst, RGBA c, rect r);
// The badges the style has, star first, at (x, y) for a text of size: the
// star in the name colour (16 wide), then the gold crown (17 wide); returns
// 17 per badge drawn (0, 17 or 34).
double drawBadges(Image& dst, const nameStyle& st, double x, double y, double size);
double drawBadges(Image& dst, RGBA nameCol, bool crown, bool star, double x, double y, double size);

}  // namespace qm::desk
