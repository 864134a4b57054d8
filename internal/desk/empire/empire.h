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
#include <set>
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
struct panel;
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
  int answered = 0;  // the number (1 = the first sent) of the request answered last
};

// The last answer of one world-event state order ("invasion_state",
// "hill_state"): the data (null: none), when it arrived (zero before the
// first, on the scene's clock) and whether an order is in flight.
struct eventPanel {
  nlohmann::json data;
  std::chrono::steady_clock::time_point at{};
  bool busy = false;
};
using hillPanel = eventPanel;

// A search on a page: an empire by tag or a player by name.
struct empLook {
  std::string kind;     // "empire" or "player"
  nlohmann::json data;  // the record found; null: none
  std::string err;      // why nothing was found
  uint64_t asked = 0;   // the search whose answer may land here (empireTab::lookSent); 0: none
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
  eventPanel evt;
  hillPanel hill;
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
  // ---- economy: the final event and end-of-world caches ----
  std::shared_ptr<struct apocPanel> apoc, end;
  // The workers a donation means to give, by row (food, iron, gold, wood),
  // and whether one donation is on its way.
  std::array<int64_t, 4> donate{};
  bool donatingWorkers = false;

  // ---- heroes, headquarters and sites ----
  // The structure panels' last buildings request (local time; zero: none
  // this session), and an XP gift under way.
  std::chrono::steady_clock::time_point panelAt{};
  bool donating = false;
  // ---- tax, diplomacy, marks ----
  // Per resource row of the Tax page: the percent box filled from the
  // server's rate, the Flat/Gradual choice shown, and after a Set the
  // buildings request whose answer refills the row (0: none awaited).
  std::array<bool, 4> taxSeen{}, taxGradual{};
  std::array<int, 4> taxWait{};
  uint32_t invPact = 0;  // the pact whose invitations are being gathered; 0: none
  // ---- areas: the empires' areas of the map's territory overlay ----
  std::shared_ptr<struct empAreaState> areas;
  // The actions on their way, by empPostKey: one of each at a time.
  std::set<std::string> posting;
  // The last search sent from any page; each search's answer carries its number.
  uint64_t lookSent = 0;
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
// The same for the buildings reply alone: GET "/api/empire/buildings" while
// none is held, unless one is under way or the last one failed within
// empireRetryPause (panels that ask every frame call this).
void empireBldWanted(playScene& s);
// POST "/api/empire/" + action: on success ok (when not empty) on the
// status line and a reload; on failure the error there and nothing else.
// failed, when set, runs after a failure is shown.
// succeeded, when set, runs after the reload a success starts.
// While the same action (empPostKey) is on its way nothing is sent, and
// neither callback runs: a double click spends the pool once.
void empPost(playScene& s, const std::string& action, const nlohmann::json& body, const std::string& ok,
             std::function<void()> failed = {}, std::function<void()> succeeded = {});
// What makes two actions the same: the action and its "structure" when the
// body names one (so one upgrade, research or worker change of a structure at
// a time), else the action and the whole body.
std::string empPostKey(std::string_view action, const nlohmann::json& body);
// Whether that action is on its way (its buttons are off meanwhile).
bool empPosting(playScene& s, std::string_view action, const nlohmann::json& body);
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
// Whole seconds from the server's clock (0 before there is a map) to a
// moment in server milliseconds, rounded up; 0 once it has passed.
int64_t empSecondsLeft(playScene& s, int64_t atMs);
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

// ---- economy ----
// One row of a block of these pages, as drawn: 'h' a sub-heading, 'k' a
// key/value row (a, b), 'd' a dim line, 't' a text block, 'g' and 'r' one in
// the good or bad colour, 'b' a button (a its label, b what it does, on
// whether it is enabled), 'l' a link (a its label, b what it does).
struct empRow {
  char kind = 'd';
  std::string a, b;
  bool on = true;
};
// Draws rows into the pane; a pressed button or link calls act with its b.
void drawEmpRows(pane& p, const std::vector<empRow>& rows, const std::function<void(const std::string&)>& act);
// The rows of the blocks below (none when the block draws nothing).
std::vector<empRow> invasionRows(playScene& s, const nlohmann::json& d);
std::vector<empRow> hillRows(playScene& s, const nlohmann::json& d);
std::vector<empRow> apocRows(playScene& s, const nlohmann::json& d);
std::vector<empRow> endRows(playScene& s, const nlohmann::json& snapshot);
// The Events page: the invasion and King of the Hill states, each asked for
// 15 s after its last answer (at once when forced), never while one is in flight.
inline constexpr std::chrono::seconds empEventEvery{15};
void loadInvasion(playScene& s, bool force);
void loadHill(playScene& s, bool force);
void drawEmpireEvent(playScene& s, pane& p);
void drawEmpireHill(playScene& s, pane& p);
// Sends a placement order at (x, y); on success the toast, the buildings
// reply and the invasion state again.
void invasionPlace(playScene& s, const std::string& op, const std::string& name, int64_t x, int64_t y);
// A number of a reply in its shortest decimal form (missing: "0").
std::string empShortNum(const nlohmann::json& v);

// The final event (every 15 s) and the end of the world (every 60 s), drawn
// at the top of the tab for everyone.
inline constexpr std::chrono::seconds empApocEvery{15}, empEndEvery{60};
void loadApoc(playScene& s);
void loadEnd(playScene& s);
void drawEmpireApoc(playScene& s, pane& p);
void drawEmpireEnd(playScene& s, pane& p);
// The area economy of one structure of the buildings reply b, the donated
// workers, and the pool block of an empire's profile (super administrators
// with two-factor sign-in only).
void drawAreaEconomy(playScene& s, pane& p, const nlohmann::json& structure, const nlohmann::json& b,
                     const std::string& powers, bool leader);
void drawDonors(playScene& s, pane& p, const nlohmann::json& b, const std::string& powers, bool leader);
void drawEmpirePoolAdmin(playScene& s, pane& p, const std::string& tag);
// "Housing: 4 of 6 workers. Waiting: food 1, iron 0." of a structure.
std::string empHousingLine(const nlohmann::json& structure);
// "Empire Hall, level 1, 2 of 4 workers, ready in 15m 00s" of a building.
std::string empBuildingLine(playScene& s, const nlohmann::json& building);
std::string empDonorLine(const nlohmann::json& donor);
// The technologies an armory of the structure may research: "production"
// and "housing" of the catalog not yet researched there, in catalog order.
struct empTechOption {
  int64_t id = 0;
  std::string name;
};
std::vector<empTechOption> empResearchOptions(playScene& s, const nlohmann::json& structure);
// The pool inputs read: valid when every non-empty one is a whole number of
// 0 or more; any when one is above 0.
struct empPoolAmounts {
  bool valid = true, any = false;
  std::array<int64_t, 4> n{};
};
empPoolAmounts empPoolOf(const std::array<std::string, 4>& typed);

// Worker donations: the worker kind of each row (food, iron, gold, wood).
const std::array<int, 4>& donorKind();
// "the empire's headquarters in zone 6, at 140, 90" of a donate_info reply.
std::string donateWhere(const nlohmann::json& info);
// The counts clamped to the idle workers, and what the buttons allow this
// frame: left = free − planned, room = max(0, left), both fixed for the frame.
struct donateRules {
  std::array<int64_t, 4> count{};
  int64_t free = 0, left = 0, room = 0;
  std::array<bool, 4> minus{}, plus{};
};
donateRules donateRulesOf(const std::array<int64_t, 4>& counts, const nlohmann::json& info);
// A row's count after a press of "-10", "-1", "+1", "+10" or "all".
int64_t donatePress(int64_t count, int64_t idle, int64_t room, const std::string& label);
void drawDonate(playScene& s, pane& p, const nlohmann::json& info, const game::Entity& castle);
void openDonate(playScene& s, const game::Entity& castle);
void donateButton(playScene& s, struct panel& p, const game::Entity& castle);

// The words that name a prize's board inside a sentence.
std::string endBoardWords(std::string_view board);
// One prize object as its sentence.
std::string endPrizeText(const nlohmann::json& prize);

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


// ---- headquarters and sites ----
// The structure panels ask for the buildings reply at most this often.
inline constexpr std::chrono::seconds empirePanelEvery{10};
// The buildings reply again unless one was asked within empirePanelEvery of now.
void empirePanelFresh(playScene& s, std::chrono::steady_clock::time_point now);
// One 22 px side-panel row: the picture 20 px wide, the text after it; drawn
// only where it meets the clip.
void iconLine(panel& p, const Image& pic, std::string_view text, RGBA c);
// The player's own empire headquarters or outpost, and its section.
bool isMyEmpireStructure(playScene& s, const game::Entity& e);
void empireStructurePanel(playScene& s, panel& p, const game::Entity& e);
// Any building of the player's own empire, and the section of its sites.
bool isMyEmpireBuilding(playScene& s, const game::Entity& e);
void empireBuildingPanel(playScene& s, panel& p, const game::Entity& e);
// A site's role by type (321 to 324; "" for none), its resource, and the
// resource's place in an area's list of waiting workers (-1: none).
std::string_view empSiteRole(int64_t type);
std::string_view empSiteResource(std::string_view role);
int empWorkingIndex(std::string_view res);
// The steps of the workers buttons and their targets, in that order.
inline constexpr std::array<int64_t, 4> empSiteSteps = {-10, -1, 1, 10};
std::array<int64_t, 4> empSiteTargets(int64_t workers, int64_t slots, int64_t waiting);
// A building of the reply by id, with the structure it belongs to.
std::optional<std::pair<nlohmann::json, nlohmann::json>> empireAreaBuilding(playScene& s, int64_t id);

// ---- heroes ----
// One kind of hero: its object type, its word in requests, its English name.
struct heroKind {
  int64_t id;
  std::string_view kind, name;
};
// The four kinds in their fixed order (War, Mercy, Vigor, Balance).
const std::array<heroKind, 4>& heroKinds();
// The translated name of a kind word; an unknown word as it stands.
std::string heroName(std::string_view kind);
// From this XPMax on a troop gives any amount; below it, all of a full bar.
inline constexpr int64_t heroFreeXPMax = 1000;
// Whether a troop may give XP and how: none, a free amount (true) or all
// of its XP (false).
std::optional<bool> donateOffer(int64_t xp, int64_t xpMax);
// The amount typed for a free gift: a whole number from 1 to xp, else 0.
int64_t donateAmount(std::string_view typed, int64_t xp);
// The side panel's section of a commanded hero, and its strike on a target
// (a building is refused here and nothing is sent).
void heroPanel(playScene& s, panel& p, const game::Entity& hero);
void heroStrike(playScene& s, const game::Entity& hero, const game::Entity& target);
// The gift button of one of the player's troops, and its pop-up.
void donateXPSection(playScene& s, panel& p, const game::Entity& troop);
void openDonateXP(playScene& s, bool free, const game::Entity& troop);
// A hall of heroes' section on the Buildings page, from its entry of the
// buildings reply; nothing without military power (the leader or M).
void drawHall(playScene& s, pane& p, const nlohmann::json& hall, bool military);
// A hero kept in storage by the hall, with its respawn.
void drawStoredHero(playScene& s, pane& p, int64_t hallID, const nlohmann::json& hero);
// ---- tax, diplomacy, marks ----
// The resources of the empire pages, in their order.
inline constexpr std::array<const char*, 4> empireResources = {"food", "iron", "gold", "wood"};
// A cycle's income as an hourly figure: cut to whole units, × 3600, ÷ the
// cycle in whole seconds (900 when it is 0 or less), truncated toward zero;
// a wild figure from the server is held at the limit rather than wrapped.
int64_t empHourly(double perCycle, double cycleSeconds);
// Whether the typed tax is a whole number from 0 to most; its value when it is.
std::optional<int> empTaxValue(std::string_view typed, int64_t most);
// One line of a 20 px icon and a 14 px text.
void iconLine(pane& p, const Image* icon, std::string_view text, RGBA c);
void drawEmpireTaxPage(playScene& s, pane& p, bool leader);
void drawTaxRow(playScene& s, pane& p, int i, const std::string& res, int64_t most, bool gradual, int64_t pct,
                const std::string& kindWord);

// The Diplomacy page: the lists (links only when the member may act), then
// for a member with D the search, its four buttons and the pending blocks.
void drawDiplomacy(playScene& s, pane& p, const nlohmann::json& e, const std::string& powers);
void drawDiplomacyList(playScene& s, pane& p, const nlohmann::json& e, bool mayAct);
// One pending block: its chips, the submit button (send gets a copy of the
// list) and Clear. An empty list draws nothing.
void drawPending(playScene& s, pane& p, const std::string& list, const std::string& title, const std::string& submit,
                 const std::function<void(std::vector<empPend>)>& send, std::string_view kind);
// The pact dialog of a pact as it was when clicked.
void pactMenu(playScene& s, const nlohmann::json& pact, uint32_t id);
// The buttons of the pact dialog in order: label, action ("invite" for
// "Invite more empires", an action path, "" for Close) and the invited tag.
struct pactChoice {
  std::string label, action, tag;
};
std::vector<pactChoice> pactButtons(const nlohmann::json& pact);
// One row of the pact lists: "[A]  [B] (leaving)  (in force)".
std::string pactRowText(const nlohmann::json& pact);
std::string offerRowText(const nlohmann::json& offer);
// Sends the calls one after another, each when the one before has been
// answered; failed (when set) gets the index of each call that failed.
struct empCall {
  std::string action;
  nlohmann::json body;
  std::string ok;
};
void empPostInOrder(playScene& s, std::vector<empCall> calls, std::function<void(size_t)> failed = {});
// The calls of a sent list's entries, in order; an entry whose call fails
// goes back into the list.
void empSendEach(playScene& s, const std::string& list, const std::vector<empPend>& entries,
                 const std::function<empCall(const empPend&)>& callOf);

// The Marks and Log pages.
void drawMarksPage(playScene& s, pane& p, const nlohmann::json& e, const std::string& powers);
void drawEmpireLog(playScene& s, pane& p, const nlohmann::json& e);
// Whether marking a found record is locked (players: by "mark_locked" or "self" only).
bool empMarkLocked(const nlohmann::json& found, bool player);
// A mark as text: its underscores as blanks.
std::string markWords(std::string_view mark);
inline constexpr size_t empLogShown = 100;

}  // namespace qm::desk
