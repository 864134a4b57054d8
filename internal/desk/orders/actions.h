// The action column under the selection card and the pieces every section of
// it is drawn with: the priced action row, the cost row, the population chip,
// the shortage dialog and the note row with a small button; then the column
// itself, what an empty cell shows, and which sections a selected entity gets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/player.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/rest.h"  // empireTagOf, the empire owner ids

namespace qm::game {
struct CatObject;
struct Entity;
struct Upgrade;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct playScene;

// ---- texts from answers ----
// The text without U+E000 and U+E001, which open and close inline pictures
// in drawn text: a name or line from a server never turns into a picture.
std::string plainText(std::string_view text);

// ---- resources and population ----
// Per resource how much p lacks of cost (never below 0); the whole cost when
// the player is unknown.
game::Resources missingOf(const game::Player* p, const game::Resources& cost);
// Whether any amount is above 0.
bool anyOf(const game::Resources& r);
// The inline picture marker of a resource or picture word ("gold", "pop"):
// drawn text shows that word's picture in its place.
std::string resMark(std::string_view word);
// The amounts above 0 in the order gold, wood, iron, food, each as the
// number and its resource picture, two spaces apart; "" when none is.
std::string resWords(const game::Resources& c);
// resWords, or "Free" (common.free) when all four amounts are 0.
std::string costText(const game::Resources& r);
// The width of the population chip for a need at size, its leading gap
// included (0 for a need of 0 or less).
double popWidth(int need, double size);
// The population chip after a gap of 10/12 of the size from x: the
// population icon and the need, red when short, with the tooltip
// "Population room"; returns the x where it ends (x itself for no need).
double drawPop(playScene& s, Image& dst, int need, bool isShort, double x, double y, double size);
// The shortage dialog: the missing resources and, when popShort is above 0,
// the room; "Not enough room" when only room is short. Opens nothing when
// nothing is short.
void notEnough(playScene& s, const game::Resources& missing, int popShort);

// ---- the cost row ----
// The four resources in the order gold, wood, iron, food, each only when
// above 0: its icon, then the amount (red when p holds less). Returns the x
// where the row ends.
double drawCost(playScene& s, Image& dst, const game::Resources& cost, const game::Player* p, double x, double y,
                double size);
// The width drawCost would take.
double costWidth(playScene& s, const game::Resources& cost, double size);
// The text size for a cost row with a tail and a population need to fit w:
// 12 down to 8.5 in half steps, else 8.
double costRowSize(playScene& s, const game::Resources& cost, std::string_view tail, double w, int popNeed);

// ---- rows of the column ----
// A small mark at the right end of a priced row: a text with an optional
// icon or colour swatch.
struct badge {
  std::optional<Image> icon;
  std::optional<RGBA> tint;
  std::string text;
  std::optional<RGBA> col;
  // Draws it right-aligned to right at top y (dimmed when not enabled);
  // gives the x 10 px left of it, where the badge before it ends.
  double draw(Image& dst, double right, double y, bool enabled) const;
};
// One priced action row (56 px, 60 with its gap): whether it was clicked to
// act. A row that is not ok never acts and shows why; a row that is ok but
// short of resources or room opens the shortage dialog instead.
bool item(panel& p, std::string_view label, const game::Resources& cost, std::string_view tail, bool ok,
          std::string_view why, const std::vector<badge>& badges = {});
// A text on the left and a small button on the right, 26 px; whether the
// button was clicked this frame. The text keeps n - 1 characters when it
// has more than n, n = (width - button width) / 7.5.
bool noteBtn(panel& p, std::string_view text, RGBA colour, std::string_view label);
// The text noteBtn shows beside a button of that width.
std::string noteCut(std::string_view text, double width, double buttonW);

// ---- information cards of the rows ----
// What each row's "Details" opens: a building's next level (the building's
// role, water flag and bonus), a worker kind (1 to 4), a settler, a troop
// type with the role of the building that trains it.
infoState upgradeCard(const std::string& buildingRole, int nextLevel, bool water, int bonus);
infoState workerCard(int kind);
infoState settlerCard();
infoState troopCard(int64_t type, const std::string& trainedAt);
// The row's "Details" action for card; none while no room opens cards, so
// the row shows no tab.
std::function<void()> cardAction(playScene& s, infoState card);

// ---- the column ----
// Draws the action column at (x, y) down to the footer: the selection's
// sections, its scroll bar, or the loading line.
void drawActions(playScene& s, Game& g, Image& dst, double x, double y);
// What an empty cell shows.
void cellActions(playScene& s, panel& p, int x, int y);
// The row of a selection that has left the screen, with "Show on map".
void offScreenRow(playScene& s, panel& p, const game::Entity& e);

// ---- entities ----
// The sections of the selected entity, in their order, stopping early for
// kinds with a panel of their own.
void entityActions(playScene& s, panel& p, const game::Entity& e);
// The sections of one of the player's own buildings.
void buildingActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b);
// Why an own building cannot take the upgrade u now, the first reason that
// applies; empty when it can. castle: the castle of its area, when found.
std::string upgradeReason(playScene& s, const game::Upgrade& u, const game::Entity& b, bool castleFound,
                          const game::Entity& castle);
// Whether the cell lies in one of the player's castle areas.
bool inMyTerritory(const playScene& s, const game::Player& p, int32_t x, int32_t y);
// The technology's name, else "tech %d".
std::string techName(const playScene& s, int64_t id);

}  // namespace qm::desk
