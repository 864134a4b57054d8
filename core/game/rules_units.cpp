// Unit kinds, labels, ranges, kings and attack energy: what the unit cards,
// side panel, training panels and combat simulator say of a unit.
#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "core/game/catalog.h"

namespace qm::game {

// The result points into unitRules_, so it holds only while that entry stays; null means an
// unknown id. Callers write game::UnitRule for the type because this method hides its name inside
// Catalog.
const UnitRule* Catalog::UnitRule(int64_t id) const {
  auto it = unitRules_.find(id);
  return it == unitRules_.end() ? nullptr : &it->second;
}

// Special is tested before Class, so a ram is "Siege" whatever its class. An unknown id gives an
// empty string, and an unmatched class falls through to "Infantry".
std::string Catalog::UnitKind(int64_t id) const {
  const game::UnitRule* u = UnitRule(id);
  if (!u) return {};
  if (u->Special == "ram" || u->Special == "catapult") return "Siege";
  if (u->Special == "king" || u->Special == "thief") return "Castle unit";
  if (u->Class == "ranged") return "Archer";
  if (u->Class == "cavalry") return "Cavalry";
  if (u->Class == "science") return "Science";
  if (u->Class == "siege") return "Siege";
  return "Infantry";
}

std::string Catalog::UnitLabel(int64_t id) const {
  std::string k = UnitKind(id);
  if (k.empty()) return k;
  const game::UnitRule* u = UnitRule(id);
  // No null check is needed: a non-empty kind means the rule was found. Special and siege units
  // get no tier, while id 302 gives 302 % 4 + 1, so "(T3)".
  if (!u->Special.empty() || u->Class == "siege") return k;
  // The Ruined's units carry their tier in their id.
  int64_t t = id >= 300 && id <= 315 ? id % 4 + 1 : UnitTier(id);
  if (t <= 0) return k;
  return fmt::format("{} (T{})", k, t);
}

// An unknown unit, or a rule with a range of 1 or less, counts as range 1.
int64_t Catalog::AttackRange(int64_t id) const {
  const game::UnitRule* u = UnitRule(id);
  return u && u->Range > 1 ? u->Range : 1;
}

bool Catalog::IsKing(int64_t id) const {
  const game::UnitRule* u = UnitRule(id);
  return u && u->Special == "king";
}

int64_t Catalog::CastleUnitTech(int64_t id) const {
  const CatObject* o = Object(id);
  if (!o) return 0;
  if (o->Role == "king") return Book.Training.KingTech;
  if (o->Role == "thief") return Book.Training.ThiefTech;
  return 0;
}

// The hero's figure comes first, then a positive figure in the unit's own rule, and last a
// percentage of maxEnergy.
int64_t Catalog::AttackEnergy(int64_t id, int64_t maxEnergy) const {
  if (id == HeroID) return Book.Empires.Heroes.AttackEnergy;
  if (const game::UnitRule* u = UnitRule(id); u && u->AttackEnergy > 0) return u->AttackEnergy;
  if (maxEnergy <= 0) return 0;
  const __int128 p = std::max<int64_t>(Book.Combat.AttackEnergyPct, 0);
  // Adding 99 rounds up: 5 percent of 250 is (1250 + 99) / 100 = 13. The 128-bit product cannot
  // overflow.
  const __int128 e = (static_cast<__int128>(maxEnergy) * p + 99) / 100;
  // Even at 0 percent the cost is at least 1.
  return static_cast<int64_t>(std::clamp<__int128>(e, 1, std::numeric_limits<int64_t>::max()));
}

}  // namespace qm::game
