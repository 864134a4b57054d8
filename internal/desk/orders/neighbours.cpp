#include "internal/desk/orders/neighbours.h"

#include "core/game/attack.h"
#include "core/game/map.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

bool commandsHeroOf(playScene&, const game::Entity&) { return false; }
void potionAskOf(playScene&, const game::Entity&, const game::Entity&) {}
bool isMyEmpireBunkerOf(playScene&, const game::Entity&) { return false; }
void stationAskOf(playScene&, const game::Entity&, const game::Entity&) {}
void heroStrikeOf(playScene&, const game::Entity&, const game::Entity&) {}
void moveOrGateOf(playScene& s, int x, int y, const game::Entity& unit) { moveTo(s, x, y, unit); }
void showCombatOf(playScene&, const std::string&, const std::string&, const game::AttackReport&) {}
std::string gainedTextOf(playScene&, const game::AttackReport&) { return {}; }

}  // namespace qm::desk
