// The unit pool: the player's units that had to leave their place and found
// no free tile. The pool view of the troops window lists them with the time
// left; a unit is brought back at one of the player's finished training
// buildings that trains it ("pool_spawn").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/desk/army/state.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// "Unit pool (%d)".
std::string poolButtonLabel(playScene& s);
// The pool button in the troops window's head (width 0 while the pool is empty).
rect troopPoolBtn(playScene& s, rect win);
// The two description paragraphs with their defaults (50 units, three days, 25 %).
std::pair<std::string, std::string> poolDescription(const poolInfo& p);
rect troopPoolRect(playScene& s, Game& g);
void drawPoolList(playScene& s, Game& g, Image& dst);
// The time left: "any moment now" at 0 or less, else the short duration.
std::string poolLeft(int64_t seconds);
// A name cell: one line at 14, or up to two wrapped lines at 12.
void drawRowName(Image& dst, std::string_view name, double x, double y, double w);
void loadPool(playScene& s);
void poolSpawn(playScene& s, const poolTrainer& t, const poolUnit& u);
// The unit whose building choice is open, none for the pool list.
const poolUnit* pickedPoolUnit(playScene& s);

}  // namespace qm::desk
