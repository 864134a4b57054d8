// What the attack and move flows ask of rooms above this one (army, empire):
// each call goes through that room's slot and is inert while the slot is
// empty (no hero is commanded, no bunker is the empire's, a free cell is
// walked to with moveTo).
#pragma once

#include <cstdint>
#include <string>

namespace qm::game {
struct AttackReport;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

bool commandsHeroOf(playScene& s, const game::Entity& unit);
void potionAskOf(playScene& s, const game::Entity& potionist, const game::Entity& target);
bool isMyEmpireBunkerOf(playScene& s, const game::Entity& target);
void stationAskOf(playScene& s, const game::Entity& unit, const game::Entity& bunker);
void heroStrikeOf(playScene& s, const game::Entity& hero, const game::Entity& target);
void moveOrGateOf(playScene& s, int x, int y, const game::Entity& unit);
void showCombatOf(playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r);
std::string gainedTextOf(playScene& s, const game::AttackReport& r);

}  // namespace qm::desk
