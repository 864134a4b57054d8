// The unit card: a unit's stat tiles (health, energy, upkeep, attack and
// defense, speed, the energy a move and an attack cost, range), two to a
// row, each with an icon, a value and a tip; and the rules behind them that
// other panels share: the laboratory levels and a unit's attack reach.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::game {
class Catalog;
struct CatObject;
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct playScene;

// One tile; a split tile has a second half (pic2, value2).
struct cardTile {
  std::string pic, value;
  RGBA col = colText;
  std::string pic2, value2;
};

// A laboratory level above this is held there: the per-level rules loop no
// further, and the results stay far inside their types.
inline constexpr int64_t labLevelLimit = 1000;

// (stat percent, range per level) of the rule book; 10 and 1 when both are 0.
std::pair<int64_t, int64_t> labNumbers(const game::Catalog* cat);
// base × (1 + pct ÷ 100) once per level above 1, rounded half up; the level
// held at labLevelLimit and the result held within int64.
int64_t labStatOf(int64_t base, int64_t level, int64_t pct);
// The attack reach in cells: the rule's range (at least 1), plus the
// laboratory levels' range; held within int.
int unitReach(const game::Catalog* cat, const game::Entity& e);
// Food a day as food an hour: "<0.01" for a tiny amount, else the shortest decimal.
std::string upkeepPerHour(double perDay);
// "Energy (+%d / hr)", or "Energy" for no regain.
std::string energyTip(const game::Entity& e);
// The tiles of a unit's card in their fixed order; only health when not full.
std::vector<cardTile> unitCardTiles(playScene& s, bool full, const game::Entity& e);
// The movement and attack costs as zero or one tile.
std::vector<cardTile> energyTile(const game::Catalog* cat, const game::CatObject& o, const game::Entity& e);
// Draws the card at (x, y) in a panel of width panelW; the height used (0 for no tiles).
double drawUnitCardTiles(playScene& s, Image& dst, const std::vector<cardTile>& tiles, double x, double y,
                         double panelW);

}  // namespace qm::desk
