// The tutorial's step table: the greeting, the four resource buildings
// (choose, place, claim, select, assign workers, claim), the first fight and
// the closing tour of the screen; and the small services these steps use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/catalog.h"
#include "internal/desk/tutorial/engine.h"

namespace qm::desk {

// One resource building of the lesson.
struct tutResRow {
  std::string_view role, name, workers, res, kind;
};
inline constexpr std::array<tutResRow, 4> tutRes{{
    {"sawmill", "sawmill", "lumberjacks", "wood", "lumberjack"},
    {"windmill", "windmill", "farmers", "food", "farmer"},
    {"gold_mine", "gold mine", "gold miners", "gold", "gold_miner"},
    {"iron_mine", "iron mine", "iron miners", "iron", "iron_miner"},
}};

std::vector<tutStep> tutStepsFor(const tutView& v);
std::vector<tutStep> tutStepsFight(const tutView& v);

// The first buildable object of the role for the player's race.
std::optional<game::CatObject> buildObject(playScene& s, std::string_view role);
rect tutBuildToggle(playScene& s);
std::string tutQuestState(playScene& s, std::string_view id);
std::string natureNoun(int64_t type, int64_t n);
tutStep tutClaimStep(std::string key, std::string id, std::function<std::string(playScene&)> text);
bool tutClaimed(playScene& s, const std::string& id);
void goalFor(playScene& s, const std::string& role);
std::vector<rect> tutClaimRects();

// The building-menu step's text with its lead and the building's name.
std::string tutMenuText(playScene& s, const std::string& lead, const std::string& role, const std::string& name);
// The spot click rule of a building role.
std::vector<rect> tutSpotClick(playScene& s, const std::string& role);
// The menu step's click rectangles of a role.
std::vector<rect> tutMenuClick(playScene& s, const std::string& role);
// The resource building's spot text.
std::string tutSpotText(playScene& s, const tutResRow& row);
// The phone's placement waits for its tick on the chosen object.
bool tutPicking(playScene& s);
// The spot step's keep: the camera on the spot and the role's object chosen.
void tutSpotKeep(playScene& s, const std::string& role);
// The select step's keep for the role.
void tutSelectKeep(playScene& s, const std::string& role);
// The select step's done.
bool tutSelected(playScene& s, const std::string& role);

// ---- the first fight ----
double tutSince(playScene& s);
void tutTrain(playScene& s, const game::Entity& b);
void tutAskFoe(playScene& s);
void tutResumeFight(playScene& s, int64_t unitType);
void tutFitFight(playScene& s);
bool tutInRange(playScene& s);
bool tutArrived(playScene& s);
void tutFindFoe(playScene& s);
bool tutFoeGone(playScene& s);
void tutKeepUnit(playScene& s);
bool tutOrderAt(playScene& s, int x, int y);
bool tutFreeBuild(playScene& s, std::string_view role);
bool tutFreeTrain(playScene& s, int64_t unitType);
std::string trainMark(int64_t unitType);
// The move and attack steps' texts.
std::string tutMoveText(playScene& s);
std::string tutAttackText(playScene& s);
std::string tutWarnText(playScene& s);

}  // namespace qm::desk
