// The Empire tab of the social window: the player's empire as a set of
// pages (or, outside an empire, the invitations and the founding form), the
// two replies every empire panel reads ("/api/empire" and
// "/api/empire/buildings"), and empPost, the one road of an empire action.
// UI thread only: the requests' completions come back through rest.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game/player.h"

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/textarea.h"
#include "internal/desk/play/hooks.h"  // empArea

namespace qm::game {
struct Entity;
}  // namespace qm::game

namespace qm::desk {

struct Game;
struct pane;
struct playScene;

// How long the panels that ask every frame for a missing reply wait after a
// failed request before they ask again.
inline constexpr std::chrono::seconds empireRetryPause{5};

// One kind of request that panels ask for again and again: at most one is
// under way; asked meanwhile, one more goes once it is answered.
struct empAsk {
  bool busy = false, again = false;
  std::chrono::steady_clock::time_point failedAt{};  // the last failure; zero: none since the last answer
  int sent = 0;                                      // requests sent this scene
};

// A search on a page: an empire by tag or a player by name.
struct empLook {
  std::string kind;     // "empire" or "player"
  nlohmann::json data;  // the record found; null: none
  std::string err;      // why nothing was found
};
// One gathered choice of a list: an empire tag or a player name, its chip's
// text and, in the "mark" list, the mark kind.
struct empPend {
  std::string key, label, mark;
  bool isPl = false;
};

// One entry of the empire's build menu.
struct empOption {
  int64_t typ = 0;
  std::string name, desc;
  game::Resources cost;
};

// The tab's state, one per play scene (empireOf). The page shown, the loaded
// mark and the reply's text are the chrome's (panelOf(s).soc.emp), which the
// attention marks read; the buildings reply is kept there too.
struct empireTab {
  nlohmann::json data;     // the last good "/api/empire" reply; null before it
  int64_t sel = 0;         // the roster member chosen (player id)
  std::map<std::string, std::vector<empPend>> pend;  // gathered choices by list name
  empLook dipLook, markLook;  // the searches of the Diplomacy and Marks pages
  std::string welcomeEdit; // the welcome block being edited; empty: none
  textArea welcomeArea;    // its editor
  // The invasion and hill states of the events page, read for the page list.
  nlohmann::json evt, hill;
  empAsk emp, bld;         // "/api/empire" and "/api/empire/buildings"
  // The empire building being placed on the map; none: no placement.
  std::optional<empOption> build;
  // The castle-area screen of a founding, while it is open.
  std::shared_ptr<struct areaScreen> sareas;
  // The directory of open empires: open or not, the page shown (null: none
  // yet), the page last asked for, a page under way, when the last page
  // request failed (zero: not since), the profile opened from the list.
  bool dirOpen = false;
  nlohmann::json dir;
  int dirPage = 1;
  bool dirBusy = false;
  std::chrono::steady_clock::time_point dirFailedAt{};
  nlohmann::json dirProf;
  // ---- areas: the empires' areas of the map's territory overlay ----
  std::shared_ptr<struct empAreaState> areas;
};

empireTab& empireOf(playScene& s);

// ---- data and reload ----
// Both GETs (each at most once under way, asked meanwhile once more after
// it), then a fresh player record.
void empireReload(playScene& s);
// GET "/api/empire/buildings" alone, on the same terms (the store's slot).
void empireBldReload(playScene& s);
// For panels that need the empire while no reply is held: a reload unless
// one is under way or the last one failed within empireRetryPause.
void empireWanted(playScene& s);
// POST "/api/empire/" + action: on success ok (when not empty) on the
// status line and a reload; on failure the error there and nothing else.
// failed, when set, runs after a failure is shown.
void empPost(playScene& s, const std::string& action, const nlohmann::json& body, const std::string& ok,
             std::function<void()> failed = {});
// The empire object of the held reply; an empty object for none.
const nlohmann::json& myEmpire(playScene& s);
// The texts of a JSON list, each element read loosely; anything else: none.
std::vector<std::string> strs(const nlohmann::json& v);

// ---- page frame ----
// The pages of the player's empire as (key, label) in order.
std::vector<std::pair<std::string, std::string>> empirePages(playScene& s);
// The tab, drawn into the social window's body.
void drawEmpire(playScene& s, Game& g, Image& dst, rect body);
// A member's frame: heading, page chooser, news line and the page.
void drawMyEmpire(playScene& s, pane& p, const nlohmann::json& e);

// A pane button, noted under its label (or noteAs) so that tests and the tour find it.
bool empButton(pane& p, const std::string& label, bool enabled = true, std::string_view kind = "",
               const std::string& noteAs = "");

// ---- powers ----
// Whether letter is among the power letters (I, D, K: the letters alone).
bool hasPower(std::string_view powers, char letter);
// The same for R, T, B, G and M, which the leader passes as well.
bool mayDo(std::string_view powers, bool leader, char letter);
// The leader, or a member holding the military power M, by the held reply
// (loaded or not: callers that need a loaded empire check that).
bool myMilitaryPower(playScene& s);
// Whether the player may order this unit as the empire's hero: a hero type of
// an empire owner carrying the player's tag, and the military power. While
// the empire is not loaded it asks for it and says no.
bool commandsHero(playScene& s, const game::Entity& e);

// ---- the directory of open empires ----
inline constexpr int empDirPerPage = 20;
// The toggle and, while open, the list or the profile opened from it; true
// when the directory view was drawn (the tab then draws nothing else).
bool drawEmpireDirectoryEntry(playScene& s, pane& p);
void drawEmpireDirectory(playScene& s, pane& p);
// Asks for a page (1 for 0 or less); the list shown stays until it comes.
void empDirShow(playScene& s, int page);
// Asks for an empire's profile by its tag, escaped as one path segment.
void empDirProfile(playScene& s, const std::string& tag);
std::string empDirPath(int page);

// ---- founding, invitations and the roster ----
void drawNoEmpire(playScene& s, pane& p);
void drawRoster(playScene& s, pane& p, const nlohmann::json& e, const std::string& powers, bool leader);
void drawInvites(playScene& s, pane& p, const nlohmann::json& e, const std::string& powers);
// ---- overview, welcome, name and tag ----
void drawEmpireOverview(playScene& s, pane& p, const nlohmann::json& e, const std::string& powers, bool leader);
// The leader or a member with R edits the welcome texts, the name and the tag.
bool canEditWelcome(const nlohmann::json& e);
// One welcome block; save gets the new text, trimmed.
void drawEmpireWelcome(playScene& s, pane& p, const std::string& title, const std::string& hint,
                       const std::string& text, bool mayEdit, const std::function<void(const std::string&)>& save);
// The two-step dialog of a new name, then a new tag.
void editEmpireNameTag(playScene& s, const nlohmann::json& e);
// The search widget (field id; withPlayers offers the player kind), the
// search itself, and the card of what it found.
void empSearch(playScene& s, pane& p, empLook& l, const std::string& id, bool withPlayers);
void empFind(playScene& s, empLook& l, const std::string& text);
void empCard(pane& p, const empLook& l);
// The request path of an empire's record by tag: upper-cased, one escaped segment.
std::string empirePathOf(std::string_view tag);
// Adds a choice to a list unless one with the same key (any case) and mark is there.
void empAdd(playScene& s, const std::string& list, const std::string& key, const std::string& label,
            const std::string& mark, bool isPl);
void empChips(playScene& s, pane& p, const std::string& list);
// One chip in the row flow; true when its remove mark was clicked.
bool chip(pane& p, const std::string& text);
inline constexpr int empWelcomeMax = 1000, empSearchMax = 40;
inline constexpr double empWelcomeH = 200;

// ---- the buildings page ----
// The buildings reply held (an empty object before the first).
nlohmann::json empireBld(playScene& s);
// "food 1,200, iron 0, gold 35, wood 7" of a resource object (missing: zeros).
std::string resText(const nlohmann::json& r);
// The zone typed for a founding: digits only (blanks around allowed), else 0.
int64_t empZone(std::string_view typed);
void drawEmpireBuildings(playScene& s, pane& p, bool leader);
// Asks for the zone's castle areas and opens the screen that founds there
// the headquarters ("hq") or an outpost ("outpost").
void openEmpireAreas(playScene& s, const std::string& kind, int64_t zone);

// ---- the build menu and placement ----
// The menu's groups in order: the English name (shown through Of) and its types.
struct empGroup {
  std::string_view name;
  std::vector<int64_t> types;
};
const std::array<empGroup, 3>& empMenuGroups();
// The player building role whose site rules an empire building follows; "" for none.
std::string_view empPlayerRole(int64_t type);
// The menu by type (a later entry replaces an earlier) and the pool.
std::map<int64_t, empOption> empOptions(playScene& s);
game::Resources empPool(playScene& s);
// "The empire's pool lacks 500 food and 50 wood"; empty when the pool covers the cost.
std::string empShort(const game::Resources& pool, const game::Resources& cost);
// The build time as words, of "build_seconds".
std::string empBuildTimeOf(int64_t seconds);
std::string empBuildTime(playScene& s);
// The menu's columns on a panel w wide: 5 from 5 squares and their margins, at least 2.
int empMenuColumns(double w, bool phone);
// The standing headquarters or outpost of the player's empire that is
// selected, while the empire may build; asks for the buildings reply while
// none is held.
std::optional<game::Entity> empBuildStructure(playScene& s);
// Whether a building may go on the cell for the structure; else why, in words.
std::pair<bool, std::string> empCanBuildAt(playScene& s, int32_t x, int32_t y, const game::Entity& st);
double empBuildContentH(playScene& s, const Game& g);
// The cells of the structure's area where the role would earn a site bonus.
std::vector<struct bonusCell> empBonusCells(playScene& s, std::string_view role, const game::Entity& st);
bool drawEmpireBuildMenu(playScene& s, Game& g, Image& dst);
// The same in the panel rectangle P.
bool drawEmpireBuildMenuIn(playScene& s, Game& g, Image& dst, rect P);
void chooseEmpireBuilding(playScene& s, const empOption& o, bool affordable);
void drawEmpireTip(playScene& s, Game& g, Image& dst, const empOption& o, rect tile, rect panel);
bool tryEmpirePlace(playScene& s, int x, int y, rect mapN);
bool updateEmpireBuildMode(playScene& s, bool onMap);
void drawEmpireGhost(playScene& s, Game& g, Image& dst, rect mapN);

// The limits of the founding form and the roster's fields.
inline constexpr int empNameMax = 40, empTagMax = 6, empPowersMax = 9, empInviteMax = 40;

// ---- areas: the gate, the bunker, the tower and the areas on the map ----
// The map types of the empire's headquarters, outpost, gate, tower and bunker,
// and of the heroes, which no bunker takes.
inline constexpr int32_t empHQType = 317, empOutpostType = 318, empGateType = 331, empTowerType = 332,
                         empBunkerType = 333, empFirstHeroType = 327, empLastHeroType = 330;
// The empire's gate whose area (the castle area of the player's empire's
// built headquarters or outpost around the cell) holds the cell: the last
// site met within the castle radius, then the last built gate within it of
// that site. None without an empire tag or the rules.
std::optional<game::Entity> gateAt(playScene& s, int x, int y);
// The "charges" of the gate's entry in the buildings reply; -1 when no entry
// has that id (or no reply is held).
int64_t gateCharges(playScene& s, int64_t gate);
// The right-click move of an own troop to a free cell: the gate's question
// inside a gate's area for a troop that may use it, else the plain move.
void moveOrGate(playScene& s, int x, int y, const game::Entity& unit);
// A gate's lines on the Buildings page: its charges and, with military
// power, the button that switches it on or off.
void drawGate(playScene& s, pane& p, const nlohmann::json& gate, bool military);

// Whether the entity is a bunker of the player's empire (by its name's tag).
bool isMyEmpireBunker(playScene& s, const game::Entity& e);
// Asks to put the troop into the bunker; a hero or a non-unit is refused.
void stationAsk(playScene& s, const game::Entity& unit, const game::Entity& bunker);
// The troops inside the bunker by the buildings reply (none: empty).
std::vector<nlohmann::json> bunkerStored(playScene& s, int64_t bunker);
// Takes a troop out of the bunker; reported with its name.
void takeOut(playScene& s, int64_t bunker, int64_t troop, const std::string& name);
// The bunker's section of the side panel.
void bunkerPanel(playScene& s, panel& p, const game::Entity& bunker);

// One of the empire's finished towers.
struct towerRow {
  int64_t id = 0;
  int64_t x = 0, y = 0;
  int64_t lookX = 0, lookY = 0;
  bool looking = false;
  int64_t nextAt = 0;  // server ms of the next upkeep
  int64_t zone = 0;
  int64_t area = 0;    // not filled here
};
// The towers the player may point: none unless the empire is loaded and the
// player has military power; built towers of standing structures in order.
std::vector<towerRow> towerChoices(playScene& s);
// The side of the square a tower looks at (73 unless the reply says more than 0).
int towerSize(playScene& s);
// The upkeep as words: "its upkeep", or the food amount "of each resource".
std::string towerUpkeepText(playScene& s);
// Points a tower at the cell: which tower, then the confirmation.
void askTower(playScene& s, int x, int y);
// The tower's section of the side panel.
void towerPanel(playScene& s, panel& p, const game::Entity& tower);

// The areas of the map's territory overlay: the server's list while one is
// held, else one built from the headquarters and outposts on the map.
struct empAreaState {
  std::vector<empArea> list;  // the server's last list, in its order
  bool ok = false;            // the list is held and in use
  std::chrono::steady_clock::time_point at{};  // when the last request started; zero: never
  bool busy = false;
  // The list built from the map, kept while the model and the tag stay.
  std::vector<empArea> built;
  const void* builtOf = nullptr;
  uint64_t builtGen = 0;
  std::string builtTag;
  bool builtMe = false;
  bool builtOK = false;
};
empAreaState& areasOf(playScene& s);
// Asks for the list when one is due: none under way and 60 s since the last start.
void empAreasFresh(playScene& s);
std::vector<empArea> empAreaList(playScene& s);
// The areas of a GET "/api/empire/areas" reply, in its order.
std::vector<empArea> parseEmpAreas(const nlohmann::json& reply);
inline constexpr std::chrono::seconds empAreasEvery{60};


}  // namespace qm::desk
