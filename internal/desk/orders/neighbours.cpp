/*
 * Passes requests from the attack and move flows to hooks that other rooms install in playHook, so
 * this room needs no direct call into them. Control returns here for one case: a move with no hook
 * falls back to moveTo.
 */
#include "internal/desk/orders/neighbours.h"

#include "core/game/attack.h"
#include "core/game/map.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

bool commandsHeroOf(playScene& s, const game::Entity& unit) { return slot(playHook.commandsHero, s, unit); }
void potionAskOf(playScene& s, const game::Entity& potionist, const game::Entity& target) {
  slot(playHook.potionAsk, s, potionist, target);
}
bool isMyEmpireBunkerOf(playScene& s, const game::Entity& target) { return slot(playHook.isMyEmpireBunker, s, target); }
void stationAskOf(playScene& s, const game::Entity& unit, const game::Entity& bunker) {
  slot(playHook.stationAsk, s, unit, bunker);
}
void heroStrikeOf(playScene& s, const game::Entity& hero, const game::Entity& target) {
  slot(playHook.heroStrike, s, hero, target);
}
// The hook is tested by hand instead of through slot, because an empty slot would do nothing and
// the player's move order would be lost.
void moveOrGateOf(playScene& s, int x, int y, const game::Entity& unit) {
  if (playHook.moveOrGate) return playHook.moveOrGate(s, x, y, unit);
  moveTo(s, x, y, unit);
}
void showCombatOf(playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r) {
  slot(playHook.showCombat, s, attacker, target, r);
}
// An empty text means there is nothing to add, and attackSentence then leaves its sentence as it
// is.
std::string gainedTextOf(playScene&, const game::AttackReport& r) { return slot(playHook.gainedText, r); }

}  // namespace qm::desk
