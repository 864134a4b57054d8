// The map's action marks: castle areas (own, empires', the Ruined castles'),
// the square the selected unit or bunker can attack, and on each building
// the time left until it is ready and the length of its queue.
#pragma once

#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::game {
struct Entity;
}

namespace qm::desk {

struct Game;
struct playScene;

// Areas and ranges show from this many device pixels per cell; building
// labels from markTimerCell.
inline constexpr double markMinCell = 10;
inline constexpr double markTimerCell = 36;

// Whether the player switched the map overlay of that name off; its colour,
// def unless the player chose one.
bool markOff(const char* name);
RGBA markColour(const char* name, RGBA def);

// The colour of an empire area by its relation, alpha 176: the map key's
// colour of the normalised relation ("admin" is nature, "member" the
// empire, anything unknown neutral).
RGBA empireAreaColour(std::string_view rel);
// The attack reach of the entity on the map: a unit's, or a finished
// bunker's by its level (server clock); 0 for anything else.
int attackReach(playScene& s, const game::Entity& e);

void drawTerritory(playScene& s, Game& g, Image& dst, rect mapN);
void drawAttackRange(playScene& s, Game& g, Image& dst, rect mapN);
void drawTimers(playScene& s, Game& g, Image& dst, const game::Entity& e, double x, double top, double size);

}  // namespace qm::desk
