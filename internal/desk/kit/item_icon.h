// The square item icon drawn wherever an item is shown.
#pragma once

#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// The crown of world membership: anti-aliased strokes in colour c inside r
// (a base, a band, two sides and three points), scaled by the UI scale.
void drawCrownIcon(Image& dst, RGBA c, rect r);
// Draws the icon of item id with its top-left corner at (x, y), size × size
// logical pixels, faded when dim. The speed-up ids carry their duration
// ("speedup_1h" shows "1h").
void drawItemIcon(Image& dst, std::string_view id, bool dim, double x, double y, double size);
// The same with a label of the caller's (a world's own speed-up length,
// "7.5m"): drawn only on the five speed-ups, at 13 units up to three
// characters and at 10 units when longer.
void drawItemIconL(Image& dst, std::string_view id, std::string_view label, bool dim, double x, double y,
                   double size);
// The shape family of an item id: "clock", "castle", "orb", "move",
// "terraform", "membership" or, for any other id, "gem".
std::string_view itemIconFamily(std::string_view id);
// The speed-up label of an id ("speedup_10m" → "10m"); empty for other ids.
std::string_view itemIconLabel(std::string_view id);
// The world-membership card (the item "world_membership"), size × size at
// (x, y); every colour at 0.4 when dim.
void drawWorldMembershipIcon(Image& dst, bool dim, double x, double y, double size);

}  // namespace qm::desk
