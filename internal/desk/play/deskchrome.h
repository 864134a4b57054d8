// The framed desktop chrome of the play scene: the L-shaped iron frame, the
// top bar with the player's name, resources, income and population, the
// left rail with the game's main entries and their marks, the desktop side
// (footer strip, Details panel, the floating selection card) and the texts
// the selection card shows. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/scene.h"

namespace qm::game {
struct Player;
}

namespace qm::desk {

// Light gold of the rail's lit entries and the card's title.
inline constexpr RGBA colLightGold{246, 220, 138, 255};
// The shadow under rail labels.
inline constexpr RGBA colLabelShadow{13, 10, 6, 255};

// The vertical distance between rail entries (setRailFit keeps it in 44..68).
inline double railPitch = 68;

// One rail entry (the kit already has a function named plate).
struct railPlate {
  std::string label;
  bool lit = false;
  std::function<void(Image&, RGBA, rect)> icon;  // may be empty
  std::function<void()> act;
};

// One fact chip of the selection card: kind "hp", "energy" or "workers".
struct cardFact {
  std::string kind, label, value;
  bool operator==(const cardFact&) const = default;
};

// The four texts of the selection card.
struct cardText {
  std::string title, owner, empire, position;
  bool operator==(const cardText&) const = default;
};

// The chrome's own state in the play scene (held by playScene::rail).
struct railState {
  // The resource whose income tip is wanted this frame and its block.
  std::string tipRes;
  rect tipRect;
  // The income rates by resource, rebuilt at most every 0.5 s: the income
  // lines are costly to build and the bar is drawn every frame.
  playClock::time_point rateAt{};
  std::optional<std::map<std::string, std::string>> rateMap;
  // Owners' empires once answered, and the owners already asked this scene.
  std::optional<std::map<int64_t, std::string>> ownerEmp;
  std::map<int64_t, bool> ownerEmpAsked;
};
// The scene's chrome state, made on first use.
railState& railOf(playScene& s);

// ---- the frame and the top bar ----
// As a world is entered: starts painting aside the metal of the first
// frame's chrome at the window's size (the frame, the panels that stand on
// the map, the rail's plates), so that the frame only uploads it
// (prepareMetalAside).
void preparePlayChrome(playScene& s, Game& g);
// The iron frame: the rail (rail width, whole height) and the bar across.
void drawChromeL(Image& dst, double W, double H, double barH, double railWidth);
// The top bar: name lines, resources with income, population, payout bar, gear.
void drawTopBar(playScene& s, Game& g, Image& dst);
// The short income rate of a resource ("+12/h") and whether it is a loss;
// empty without a catalog or without income lines.
std::pair<std::string, bool> topRate(playScene& s, const game::Player& p, const std::string& res);

// 0 .. 1 over period seconds from the wall clock, so that the marks of the
// chrome pulse together.
double chromePulse(double period);

// ---- actions of the map tools (rail, footer row, dock) ----
// Closes the castle, troop, staff and gear menus.
void closeMenus(playScene& s);
void toggleWorldMap(playScene& s);
void toggleCastleMenu(playScene& s);
// Flips the troop menu (its lists forgotten) and closes the castle menu.
void toggleTroopMenu(playScene& s);
// Closes the menus and asks "world_events"; the answer opens the newspaper,
// or a problem toast when it cannot be read.
void askWorldEvents(playScene& s);

// ---- the rail ----
// railPitch for a window height: (h − (topBarH + 10) − 8 + 6) / 11 in 44..68.
void setRailFit(double windowH);
// The entries of the rail in their order (the Daily and Activity ones only
// while they are on).
std::vector<railPlate> deskPlates(playScene& s, Game& g);
// Draws the rail's entries, their marks, the threat frame and the counts.
void drawDeskRail(playScene& s, Game& g, Image& dst);
// The smallest house type with a sprite, 0 when none.
int64_t buildPictureID(playScene& s, Game& g);
// The type's sprite scaled into the box and centred; nothing without one.
void drawSpriteIn(Game& g, Image& dst, int64_t type, rect box);
// The Quests entry's scroll icon, and its count chip, pulse frame and dot.
void drawQuestIcon(Image& dst, RGBA c, rect r);
void drawQuestBadge(playScene& s, Image& dst, rect r);

// ---- the desktop side ----
void drawDeskSide(playScene& s, Game& g, Image& dst);
void drawDeskCard(playScene& s, Game& g, Image& dst);
// The card under the coordinate box (126 high with a queue status, else
// 104), or at the foot when the map is too short for it.
rect deskCardRect(playScene& s, Game& g);
rect deskCardFoot(playScene& s, Game& g);
// Whether the desktop side owns the logical point (framed look only).
bool deskSideCovers(playScene& s, Game& g, int x, int y);

// Points the navigation menus' slots for the map tools (footIconRect,
// footIconsCover, drawFootIconsUnder) at this code, each only while unset.
void installRailHooks();

// ---- the card's texts ----
cardText cardLines(playScene& s, Game& g);
std::vector<cardFact> cardFacts(playScene& s, Game& g);
// The owner's empire; empty while unknown. Asks "profile" once per owner.
std::string ownerEmpireOf(playScene& s, int64_t owner);
// Whether a building role is a work site with worker slots.
bool workSiteRole(std::string_view role);

}  // namespace qm::desk
