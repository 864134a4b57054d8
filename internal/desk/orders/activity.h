// The activity log of a unit or building ("Recent activity"): shown to its
// owner and to entitled staff, read again every 10 s while shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/desk/kit/pics.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct playScene;

// Whether the player may read the entity's log: the owner, or an account
// with two-factor sign-in that is a super administrator or holds role level
// 2 in this world; only units and buildings, and only once the player
// record is known.
bool canReadActivity(const playScene& s, const game::Entity& e);
// Sends "activity" for the entity; its answer fills the scene's log state.
void readActivity(playScene& s, int64_t entity);

}  // namespace qm::desk
