// The world chooser: the scene between the home hub and a world. It lists
// the worlds the login server offers, one card each, enters a joined world
// after the update check, and shows why a world cannot be entered (planned,
// staged, premium-only, paused, restarting, offline). For a super
// administrator with a player persona it shows the list as the persona sees
// it too, and lets them enter as the persona.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/auth/account.h"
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

struct worldAbout;  // the information sheet (about.h)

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
  std::string status;
  bool statusBad = false;
  bool busy = false;
  std::optional<game::Persona> persona;
  std::optional<auth::Account> pAcct;
  std::optional<std::vector<game::World>> pWorlds;
  std::string pToken;
  bool drawingPersona = false;
  std::optional<game::World> pendingPersona;
  std::map<std::string, bool> pJoined;
  int64_t skewMS = 0;
  std::vector<std::string> tipLines;
  int tipX = 0, tipY = 0;
  // The world whose race picker would open: until the picker is built, a
  // notice that it comes in a later build.
  std::optional<game::World> pick;
  bool pickIso = false;
  std::shared_ptr<worldAbout> about;     // the open information sheet
  std::shared_ptr<worldAbout> rulesPop;  // the standalone rules pop-up of a planned world
  std::map<std::string, ruleTip> ruleTips;
  // Replaceable clock of the tooltips' retry wait (tests).
  std::function<std::chrono::steady_clock::time_point()> tipNow;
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
  rect cardRect(const Game& g, std::size_t i) const;
  double paneRowH(const Game& g, std::size_t i) const;
  rect paneRect(const Game& g, int column, std::size_t i) const;
  const game::World* personaWorld(const std::string& id) const;

  // Cards.
  void drawCards(Game& g, Image& dst);
  void drawOneCard(Game& g, Image& dst, const game::World& w, rect r, bool personaColumn);
  void drawPaneNote(Image& dst, rect r, const std::string& name, const std::string& note);
  void drawAsPersona(Game& g, Image& dst, rect r, const game::World& w);
  void drawBadges(Game& g, Image& dst, const game::World& w, double x, double y);
  void drawBadgeTip(Image& dst);
  void drawPlanned(Game& g, Image& dst, const game::World& w, rect r);
  void drawPickLater(Game& g, Image& dst);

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
