// Two aids on the map: the tip naming the owner, kind and cell of the
// building under the cursor (and whether it is still being built), and the
// soft green glow round the player's own buildings of the kind being
// placed. Pure drawing, every frame, UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/game/map.h"
#include "internal/desk/kit/kit.h"

namespace qm::game {
struct CatObject;
struct Player;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// The building under the cursor, when the map shows one there now.
std::optional<game::Entity> buildingAtMouse(playScene& s, Game& g);
// The tip's lines for the building at the server time now.
std::vector<std::string> buildingTipLines(playScene& s, int64_t now, const game::Entity& e);
// "12,500, 7": both numbers grouped by thousands.
std::string itoa2(int64_t x, int64_t y);
void drawBuildingTip(playScene& s, Game& g, Image& dst);
// The glow's gate: only in build mode, with nothing over the map and the overlay on.
void drawBuildGlow(playScene& s, Game& g, Image& dst, rect mapN);
void glowSameBuildings(playScene& s, Image& dst, const game::Player& me, const game::CatObject& o, rect mapN);
std::vector<game::Entity> ownOfKind(playScene& s, const game::Player& me, const game::CatObject& o);

}  // namespace qm::desk
