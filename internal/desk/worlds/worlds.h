// The world chooser: the scene between the home hub and a world. It lists
// the worlds the login server offers, one card each, enters a joined world
// after the update check, and shows why a world cannot be entered (planned,
// staged, premium-only, paused, restarting, offline). For a super
// administrator with a player persona it shows the list as the persona sees
// it too, and lets them enter as the persona.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/account.h"
#include "core/game/areas.h"
#include "core/game/errors.h"
#include "core/game/world.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// ---- hooks the application sets ----

// The play scene for a world; unset, entering a world leaves the chooser
// where it is with a note.
inline std::function<std::unique_ptr<scene>(Game&, const game::World&)> playSceneFor;
// The Vodu Zivaruruv scene: back makes the scene to return to; an empty
// token means the signed-in account, else the login address and token are
// another account's. Unset, the card's buttons say it comes later.
inline std::function<std::unique_ptr<scene>(Game&, std::function<std::unique_ptr<scene>(Game&)> back,
                                            const std::string& login, const std::string& token)>
    excursionSceneFor;

// ---- the access rules and texts of the cards (no drawing) ----

// Whether the account may not enter the world: planned worlds always; paused
// ones below staff level 2 in it, restarting ones below level 1; a super
// administrator may; no account may not.
bool lockedAccount(const auth::Account* acct, const game::World& w);
// Why the card is dimmed, or empty when it may be used; serverNowMS is the
// local clock plus the offset learnt from the list.
std::string unavailableWhy(const auth::Account* acct, const game::World& w, int64_t serverNowMS);
// The short label of a world that cannot be entered yet.
std::string openingLabel(const game::World& w, int64_t serverNowMS);
// The stairs badge's tooltip: the stages from their start (or base).
std::vector<std::string> stageLines(const std::optional<game::WorldStages>& stages, int64_t baseMS);

// One row of a planned world's stage table: who may join from when.
struct plannedStage {
  std::string who;
  int64_t startMS = 0;
};
std::vector<plannedStage> plannedStages(const game::World& w);
bool plannedColumns(double cardW);
double plannedCardH(double cardW, const game::World& w);

// The player's sentence for a failed world-server request.
std::string describe(const game::Failure& err);
// "Normal" below speed 2, else "<n>x".
std::string speedLabel(const game::World& w);
// "<n> Players", or "Started <Mon d, yyyy>  -  <n> Players".
std::string startedLine(const game::World& w);
std::string worldCardVerb(const game::World& w);
// The persona entry's label: "Log into world" once the persona has joined,
// else "Join world".
std::string personaLabel(bool joined);
// The out card's explanation wrapped for a card w wide; it sizes the card.
std::vector<std::string> outCardNote(double w);

struct worldAbout;      // the information sheet (about.h)
struct oldWorldsPop;    // the old worlds (oldworlds.h)
struct leaderboardPop;  // the final leaderboards (leaderboard.h)
struct eventBoardsPop;  // the event leaderboards (eventboards.h)
struct areaScreen;  // the castle-area screen (areascreen.h)
struct Assets;

// ---- races and start zones ----

// What one race is strong and weak against, as English words.
struct raceInfo {
  std::string Strong, Weak, BonusTroops, WeakTroop;
};
// The five races by number, fixed for the run.
const std::map<int, raceInfo>& raceInfos();
// The two sentences under a race in the race picker: strong/weak, then the
// bonus; both empty for a race without a row.
std::pair<std::string, std::string> raceSummary(int race);
// The race's castle type: the lowest id of race's objects whose role is
// "castle"; 0 when there is none (or no object list).
int64_t firstBuilding(const Assets* a, int race);

// One row of a zone list.
struct zoneRow {
  int64_t Number = 0;
  std::string Name;
  int64_t Players = 0;
  double Percent = 0;
  bool Recommended = false;
};

// The open zone picker.
struct zonePick {
  game::World world;
  int race = 0;
  bool chosen = false;  // the castle area is picked next
  std::vector<zoneRow> rows;
  int sel = 0;    // the selected row
  int scrol = 0;  // the first visible row
};

// Where the race picker's panel and rows lie on a W × H window: rows are 80
// high with wrapped summaries when a sentence would need a size below 11.
struct racePickLayout {
  double x = 0, y = 0, w = 0, h = 0, rowH = 64, textW = 0;
  bool wrapped = false;
  rect row(int race) const { return {x + 30, y + 100 + (race - 1) * (rowH + 8), w - 60, rowH}; }
  rect back() const { return {x + w - 130, y + h - 46, 100, 32}; }
};
racePickLayout racePickerLayout(double W, double H);

// Where the zone picker's panel, list and buttons lie.
struct zonePickLayout {
  double x = 0, y = 0, w = 0, h = 0, listH = 0;
  rect list() const { return {x + 30, y + 100, w - 60, listH}; }
  rect main(bool chosen) const { return {x + 30, y + h - 52, std::min(chosen ? 260.0 : 180.0, w - 168), 36}; }
  rect back() const { return {x + w - 130, y + h - 52, 100, 36}; }
};
zonePickLayout zonePickerLayout(double W, double H, std::size_t rows);

// Draws and operates a zone list of at most 8 visible rows of 32 in the
// rectangle: a click selects a row, the wheel over it and its bar scroll.
void drawZoneList(Image& dst, const std::vector<zoneRow>& rows, int& sel, int& scrol, double x, double y, double w,
                  double h);

// A cached rules tooltip of one world.
struct ruleTip {
  std::optional<std::vector<std::string>> lines;  // none until fetched
  bool busy = false;
  std::chrono::steady_clock::time_point failed{};  // the last failure; zero when none
};

// The vertical positions of the header rows.
struct worldsHeaderRows {
  double title = 0, signed_ = 0, test = 0, testBtn = 0, buttons = 0, void_ = 0, choose = 0, cards = 0;
};

// The update check, then next's scene.
std::unique_ptr<scene> withUpdate(Game& g, std::function<std::unique_ptr<scene>()> next);

struct worldsScene : scene {
  bool loading = false;
  std::vector<game::World> worlds;
  // How far the list of cards is scrolled, in pixels from its top.
  double listScroll = 0;
  std::string status;
  bool statusBad = false;
  bool busy = false;
  std::shared_ptr<oldWorldsPop> old;           // the open old worlds
  std::shared_ptr<leaderboardPop> lb;          // the open final leaderboards
  std::shared_ptr<eventBoardsPop> boardsPop;   // the open event leaderboards
  std::optional<game::Persona> persona;
  std::optional<auth::Account> pAcct;
  std::optional<std::vector<game::World>> pWorlds;
  std::string pToken;
  bool drawingPersona = false;
  std::optional<game::World> pendingPersona;
  std::map<std::string, bool> pJoined;
  bool pJoining = false;  // a read of the persona's worlds is on its way
  int64_t skewMS = 0;
  std::vector<std::string> tipLines;
  int tipX = 0, tipY = 0;
  // The world whose race picker is open; the pictures in the isometric look.
  std::optional<game::World> pick;
  bool pickIso = false;
  std::optional<zonePick> zones;       // the open zone picker
  std::shared_ptr<areaScreen> areas;  // the open castle-area screen
  std::shared_ptr<worldAbout> about;     // the open information sheet
  std::shared_ptr<worldAbout> rulesPop;  // the standalone rules pop-up of a planned world
  std::map<std::string, ruleTip> ruleTips;
  // Replaceable clock of the tooltips' retry wait (tests).
  std::function<std::chrono::steady_clock::time_point()> tipNow;
  // Replaceable clock of the castle-area screen's re-reads (tests).
  std::function<std::chrono::steady_clock::time_point()> areaNow;
  // Replaceable local clock (Unix ms), for tests of the countdowns.
  std::function<int64_t()> nowMS;
  // Held weakly by the background tasks: their results never reach a freed scene.
  std::shared_ptr<char> life = std::make_shared<char>();

  void draw(Game& g, Image& dst) override;
  void update(Game& g) override;
  const char* typeName() const override { return "worldsScene"; }

  void reload(Game& g);
  void choose(Game& g, const game::World& w);
  void join(Game& g, const game::World& w, int race, int zone);
  // The update check, then the play scene of w; without the hook, a note.
  void enterWorld(Game& g, const game::World& w);
  void setStatus(std::string text, bool bad);
  bool modal() const;
  bool free() const { return !busy && !modal(); }
  int64_t serverNow() const;

  // The staff persona.
  void loadPersona(Game& g);
  void loadPersonaJoined(Game& g);
  void enterAsPersona(Game& g, const game::World& w);
  void drawTwoColumns(Game& g, Image& dst, const game::World& w, rect card);

  // Layout.
  worldsHeaderRows worldsHeader(const Game& g) const;
  bool superAdmin(const Game& g) const;
  bool twoPane(const Game& g) const;
  double paneW(const Game& g) const;
  bool stackedEntries(const Game& g, const game::World& w) const;
  double cardH(const Game& g, const game::World& w, double width) const;
  // Where the cards scroll (below the header, above the status line), and
  // the height of all they hold; cardRect and paneRect are on the screen,
  // moved by listScroll.
  rect listView(const Game& g) const;
  double listHeight(const Game& g) const;
  rect cardRect(const Game& g, std::size_t i) const;
  double paneRowH(const Game& g, std::size_t i) const;
  rect paneRect(const Game& g, int column, std::size_t i) const;
  const game::World* personaWorld(const std::string& id) const;

  // Cards.
  // The list's wheel, page keys and bar for this frame, while nothing covers it.
  void scrollList(Game& g);
  void drawCards(Game& g, Image& dst);
  void drawOneCard(Game& g, Image& dst, const game::World& w, rect r, bool personaColumn);
  void drawPaneNote(Image& dst, rect r, const std::string& name, const std::string& note);
  void drawAsPersona(Game& g, Image& dst, rect r, const game::World& w);
  void drawBadges(Game& g, Image& dst, const game::World& w, double x, double y);
  void drawBadgeTip(Image& dst);
  void drawPlanned(Game& g, Image& dst, const game::World& w, rect r);
  // The out card's notice, note and leaderboard buttons inside (x, y, w, h).
  void drawOutCard(Game& g, Image& dst, double x, double y, double w, double h, const game::World& world);

  // The pop-ups over the cards: the old worlds, a world's final and event
  // leaderboards (tok: a token to send instead of the session token).
  void openOldWorlds(Game& g);
  void openFinalBoards(Game& g, const std::string& world, const std::string& tok);
  void openEventBoards(Game& g, const game::World& w, const std::string& tok);
  // Draws the first open pop-up and drops it when it reports a close; false
  // when none is open.
  bool drawPopUps(Game& g, Image& dst);

  // Joining: the race picker, the zone step and the castle-area join.
  void drawRacePicker(Game& g, Image& dst);
  void chooseZone(Game& g, int race, const game::World& w);
  void drawZonePicker(Game& g, Image& dst);
  void openAreaScreen(Game& g, int race, int64_t zone, const std::string& zoneName, const game::World& w);
  std::shared_ptr<areaScreen> newJoinAreaScreen(Game& g, int race, int64_t zone, const game::World& w,
                                                game::ZoneAreas first);
  void joinAt(Game& g, int race, int64_t zone, game::Area area, const std::shared_ptr<areaScreen>& screen,
              const game::World& w);

  // The information sheet and the rules.
  void startAbout(Game& g, const game::World& w);
  void fetchAbout(Game& g, const std::shared_ptr<worldAbout>& a);
  void continueAbout(Game& g);
  void openRulesPop(Game& g, const game::World& w);
  void fetchRuleTip(Game& g, const game::World& w);
  std::chrono::steady_clock::time_point tipClock() const;
  // The "Custom rules" link, right-aligned to right on line y.
  void drawRulesNote(Game& g, Image& dst, const game::World& w, double right, double y);
  void drawAbout(Game& g, Image& dst);
  void drawAboutRules(Game& g, Image& dst, std::shared_ptr<worldAbout> a);

  // The Vodu Zivaruruv card.
  bool voidShown(const Game& g) const;
  bool voidTwo(const Game& g) const;
  bool voidStacked(const Game& g) const;
  double voidBtnH(const Game& g) const;
  double voidW(const Game& g) const;
  double voidH(const Game& g) const;
  rect voidRect(const Game& g) const;
  std::vector<rect> voidButtons(const Game& g) const;
  void drawVoid(Game& g, Image& dst);
  void openVoid(Game& g, const std::string& token);
};

std::unique_ptr<worldsScene> newWorldsScene(Game& g);

// The crown and the stairs of the badges, at (x, y).
void drawCrown(Image& dst, double x, double y, RGBA c);
void drawStairs(Image& dst, double x, double y, RGBA c);

}  // namespace qm::desk
