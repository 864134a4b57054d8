// The square item icon drawn wherever an item is shown.
#pragma once

#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// Draws the icon of item id with its top-left corner at (x, y), size × size
// logical pixels, faded when dim. The speed-up ids carry their duration
// ("speedup_1h" shows "1h").
void drawItemIcon(Image& dst, std::string_view id, bool dim, double x, double y, double size);
// The world-membership card (the item "world_membership"), size × size at
// (x, y); every colour at 0.4 when dim.
void drawWorldMembershipIcon(Image& dst, bool dim, double x, double y, double size);

}  // namespace qm::desk
