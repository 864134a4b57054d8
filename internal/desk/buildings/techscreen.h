// The research window: a movable, resizable window over the map in which
// the player researches castle by castle. Its header holds the title, the
// castle switcher ("<", the castle's name opening a menu of all castles,
// ">") and "Close"; its body the armory strip of the chosen castle and the
// technology tree for it and the selected armory. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// Opens the window at the castle nearest the camera, closing the menus,
// the social window, the world map and the pop-up.
void openResearch(playScene& s);
// Opens it with this armory selected, at its castle.
void openResearchAt(playScene& s, const game::Entity& armory);
void closeResearch(playScene& s);
bool researchOpen(playScene& s);
// Escape closes the open window; true while it was open (it takes the frame's input).
bool updateTechScreen(playScene& s);
void drawTechScreen(playScene& s, Game& g, Image& dst);

// Window sizes and places (logical pixels).
rect techDefRect(playScene& s, Game& g);
rect techPanelRect(playScene& s, Game& g);
rect techMenuRect(int n, rect win, rect nameBtn);

// The armories of the castle at `at`: finished, own, that castle's, the kept
// copy of the selected one while the model lacks it; by id.
std::vector<game::Entity> armoriesOf(playScene& s, const game::Player& me, const game::XY& at);
// Title and status line of an armory's button.
std::pair<std::string, std::string> armoryStatus(playScene& s, const game::Entity& a);
double armoryStripHeight(int armories, double winW);
void drawArmoryStrip(playScene& s, Image& dst, const std::vector<game::Entity>& armories, rect area);
// The selected armory as the world model holds it now (or its kept copy).
std::optional<game::Entity> techArmoryNow(playScene& s, const game::Player& me);
// The castle's research record; an empty one at its place when there is none.
game::CastleTech castleTechsAt(const game::Player& me, const game::XY& at);
// The rail's flask.
void drawResearchIcon(Image& dst, RGBA c, rect r);

}  // namespace qm::desk
