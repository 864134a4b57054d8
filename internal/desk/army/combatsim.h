// The combat simulator: a pop-up where the player builds an attacker and a
// defender from the rules' lists and asks the world server for one blow
// ("combat_sim"); the answer is shown as a fight report with the number of
// blows it would take. A building defender's numbers are looked up through
// the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/army/state.h"
#include "internal/desk/army/unitcard.h"

namespace qm::game {
struct AttackReport;
class Catalog;
struct CatObject;
}  // namespace qm::game

namespace qm::desk {

struct pane;
struct playScene;

// Levels of the lab list stop here, whatever "max_level" the rules say.
inline constexpr int64_t simLevelLimit = 100;

void openCombatSim(playScene& s);
void drawCombatSim(playScene& s, pane& p);

std::vector<int64_t> simRaces(const game::Catalog& cat);
std::vector<const game::CatObject*> simUnits(const game::Catalog& cat, int64_t race, std::string_view kind, bool forAttack);
std::vector<std::string> simUnitKinds(const game::Catalog& cat, int64_t race, bool forAttack);
std::vector<const game::CatObject*> simBuildings(const game::Catalog& cat, int64_t race);
bool simIsLab(const game::Catalog& cat, int64_t unit);
// The lab rules' highest level (3 when none), held at simLevelLimit.
int64_t simMaxLevel(const game::Catalog& cat);
std::optional<simSide> simUnitSide(const game::Catalog& cat, int64_t unit, int64_t level);
std::vector<cardTile> simCardTiles(playScene& s, const simSide& side);
// A chosen value as a number, 0 when empty or not a number.
int64_t simInt(std::string_view v);
// The fields of the simulation order for two sides.
nlohmann::json simFields(const simState& st, const simSide& att, const simSide& def);
void simRun(playScene& s, const simSide& att, const simSide& def);
void showSimCombat(playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r,
                   int64_t blows);

}  // namespace qm::desk
