// The picture of an entity in the isometric view as its state shows it: a
// building's level, work and ritual, a unit on the move, and animation strips
// whose frames follow the clock; plus the index of an art folder's pictures
// and the frames cut from each strip.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/kit/assets.h"

namespace qm::desk {

// The local wall clock in Unix ms that strips follow; unset: the system clock.
inline std::function<int64_t()> spriteClock;

// The picture of an entity: a state variant when one applies, else the
// type's ordinary picture. serverNow (the server clock in Unix ms) decides
// whether a building's current work is done.
Image SpriteVar(Assets& a, int64_t serverNow, const game::Entity& e);
// The state variant of the entity's type, or null (always null in the 2D view).
Image variantFor(Assets& a, int level, bool working, bool moving, int ritual, const game::Entity& e);
// A Beta-pack building picture for base ("Human/castle") in the state, from
// the season's folder and, when that lacks the building, from summer.
Image betaBuildingVariant(Assets& a, const std::string& base, int level, bool working, bool moving, int ritual);
// The name suffixes of a building's state, most specific first.
std::vector<std::string> variantSuffixes(int level, bool working, bool moving, int ritual);

// The pictures of a folder below "assets" by name, strips under the name
// before "_anim"; listed once and kept (an unlistable folder is empty).
const std::map<std::string, animEntry>& animIndex(Assets& a, const std::string& folder);
// The picture of name (which may hold a sub-folder) in folder: a plain
// picture, or a strip's frame of this moment; null when absent, or when
// stripsOnly and it is a plain picture.
Image animated(Assets& a, const std::string& folder, const std::string& name, bool stripsOnly);
// The n frames of a strip, each floor(width / n) wide, cut once.
const std::vector<Image>& frameCache(Assets& a, const Image& strip, int n);

}  // namespace qm::desk
