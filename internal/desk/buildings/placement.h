// Placing a building: the site rules of a cell, the click or tap on the map,
// the confirmation with price, time and benefits, the "build" order with its
// repeat run, leaving build mode, and the ghost with its outline, bonus
// markers and (for a bunker) the covers. The site bonus pieces (nature
// nodes beside a cell, water within reach) serve the empire menu too. UI
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/tip.h"
#include "internal/desk/play/layout.h"

namespace qm::game {
struct CatObject;
}

namespace qm::desk {

struct Game;
struct playScene;

// Whether a Shift key is held when "Build" is pressed (tests replace it).
bool shiftHeldNow();
inline std::function<bool()> shiftHeldHook = shiftHeldNow;

// Whether the kind o may stand on (x, y), else why not (a fragment for
// "A %s cannot go there: %s."). The first rule that fails: off the map, out
// of sight, outside the castles' areas, taken, a second scout tower or
// Excursion Post in the town, the castle's free ring.
std::pair<bool, std::string> canBuildKindAt(const playScene& s, const game::Player& me, const game::CatObject& o,
                                            int32_t x, int32_t y);
// canBuildKindAt for the kind being placed; refused without one.
std::pair<bool, std::string> canBuildAt(playScene& s, const game::Player& me, int32_t x, int32_t y);
// Whether the town of the castle that owns the cell has a building of role.
bool townHasRole(const playScene& s, const game::Player& me, int32_t x, int32_t y, std::string_view role);

// A click or tap on the map at the device point (px, py); true when build mode took it.
bool tryPlace(playScene& s, int px, int py, rect mapN);
// The confirmation dialog of placing o at (x, y).
void askBuildHere(playScene& s, const game::CatObject& o, int32_t x, int32_t y, const game::Resources& price,
                  bool free);
// The dialog's "Build": the order with its repeat run and its answer.
void sendBuild(playScene& s, const game::CatObject& o, int32_t x, int32_t y);
// Leaves build mode on Escape, or a right click on the map; true when it did.
bool updateBuildMode(playScene& s, bool onMap);
// The banner text of build mode for kind name (with the run when it counts).
std::string buildBanner(playScene& s, const Game& g, const game::CatObject& o);
// Everything of build mode on the map (device pixels).
void drawBuildGhost(playScene& s, Game& g, Image& dst, rect mapN);

// ---- site bonuses ----
struct bonusCell {
  int32_t x = 0, y = 0;
  int nodes = 0;
  bool water = false;
};
// The nature nodes of role's kind touching (x, y) and the water cells within reach.
struct bonusTilesOut {
  std::vector<std::pair<int32_t, int32_t>> nodes, water;
};
bonusTilesOut bonusTiles(const playScene& s, std::string_view role, int32_t x, int32_t y);
// Every visible free cell accepted by inArea where role earns a site bonus,
// from one walk over the model: cells with nodes first, then water alone.
std::vector<bonusCell> bonusCellsWhere(const playScene& s, std::string_view role,
                                       const std::function<bool(int32_t, int32_t)>& inArea);
// The bonus cells of o's role in the player's castle areas.
void drawBonusCells(playScene& s, Game& g, Image& dst, const game::Player& me, const game::CatObject& o, rect mapN);
// The markers of cells; nothing below 14 pixels a cell.
void drawBonusCellList(playScene& s, Game& g, Image& dst, std::string_view role, const std::vector<bonusCell>& cells,
                       rect mapN);
// The lines explaining a role's site bonuses.
std::vector<tipLine> siteBonusLines(const playScene& s, std::string_view role);
// The bonuses at one cell as a line with inline pictures; empty for none.
std::string siteBonusIcons(const playScene& s, std::string_view role, int32_t x, int32_t y);

// ---- the phone's pick ----
// The tick and cross buttons of the picked cell (UI space).
std::pair<rect, rect> pickRects(const playScene& s, const Game& g, int32_t x, int32_t y, rect mapN);
void drawBuildPick(playScene& s, Game& g, Image& dst, const game::CatObject& o, const game::Player& me, rect mapN);
void confirmPick(playScene& s, const game::CatObject& o, const game::Player& me);

}  // namespace qm::desk
