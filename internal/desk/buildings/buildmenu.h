// The build menu: the building kinds of the player's race that the village
// at the view centre may build, in three groups of picture tiles that show
// whether the player can pay and how many the village has; the hover tip
// with price, time and benefits; choosing a kind (build mode); minimising
// (kept in the settings), scrolling and the "Repeat" box. UI thread only.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/tip.h"

namespace qm::game {
struct CatObject;
}

namespace qm::desk {

struct Game;
struct playScene;

// The groups of the menu in order: the name (looked up with Of) and its roles.
struct buildGroup {
  std::string_view name;
  std::vector<std::string_view> roles;
};
const std::array<buildGroup, 3>& buildGroups();
// The roles a village may have one of only.
bool oneToAVillage(std::string_view role);
// The plain line of a role without other benefits ("" for none).
std::string_view buildPlain(std::string_view role);

// Tile size, header height and row gap of the layout (phone, framed desktop, plain desktop).
struct buildSizes {
  double icon = 48, head = 34, gap = 8, width = 300;
};
buildSizes buildSizesFor(const Game& g);

// Per group, the kinds offered in the village at the view centre.
std::array<std::vector<const game::CatObject*>, 3> buildItems(playScene& s, const game::Player* me);
double buildContentH(playScene& s, const Game& g, const std::array<std::vector<const game::CatObject*>, 3>& items);
bool buildShown(playScene& s);
bool assaultOn(playScene& s);
rect buildPanelRect(playScene& s, const Game& g);
// The panel as a world's first frame will likely show it, for painting its
// iron ahead: the view on a castle of a village without the buildings it may
// have only one of (a new village's). Empty before the player and the
// catalog are known, on the phone, without the desktop frames and when minimised.
rect buildPanelAhead(playScene& s, const Game& g);
bool buildCovers(playScene& s, const Game& g, int x, int y);
void setBuildMin(playScene& s, bool min);
std::pair<int, int> buildCursor(playScene& s);
// What placing one costs, and whether it is free.
std::pair<game::Resources, bool> buildPrice(const playScene& s, const game::CatObject& o, const game::Player& me);
// The build time as shown.
std::string buildTime(const playScene& s, std::string_view role, const game::Player* me, bool free);
std::vector<tipLine> buildBenefitsFor(const playScene& s, const game::CatObject& o, bool withSite);
std::vector<tipLine> confirmBenefits(const playScene& s, const game::CatObject& o, int32_t x, int32_t y);
void drawBuildTip(playScene& s, Game& g, Image& dst, const game::CatObject& o, rect tile, rect panelR);
void chooseBuilding(playScene& s, const game::CatObject& o);
void drawBuildMenu(playScene& s, Game& g, Image& dst);

}  // namespace qm::desk
