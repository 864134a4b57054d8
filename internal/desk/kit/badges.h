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

// Draws the star (16 wide, in the name colour) and then the gold crown
// (17 wide) at (x, y) for a text of size; returns the width used: 17 per
// badge drawn, 0 for none.
double drawBadges(Image& dst, RGBA nameCol, bool crown, bool star, double x, double y, double size);

}  // namespace qm::desk
