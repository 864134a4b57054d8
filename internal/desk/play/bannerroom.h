// The room of the map banners (placement, terraforming, moving, the empire's
// build mode) on the desktop: the map less its part from the quest panel's
// left edge on, so that a banner stands beside the panel, never under it.
#pragma once

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// The map rectangle to hand to mapBanner and mapBannerBtn: mapRect itself on
// the phone, without a quest panel, or when the room left of the panel
// would be under 200 pixels wide.
rect bannerMapRect(playScene& s, Game& g);

}  // namespace qm::desk
