/*
 * Checks the hints inside one process: tests that scan put their records straight into the
 * application's catalog and stamp it as just fetched, so no request goes out. The fixture supplies
 * a scene, a player with one castle and a clock that moves only when a test moves it. A typical
 * test applies a world or opens a window, scans, then reads the anchors, the side column or the
 * button rectangles that follow. Pure rules such as distance, links and parsing run as tables.
 * Settings go through the real settings folder, which is how a second visit within one test learns
 * what was opened.
 */
#include "internal/desk/tutorial/hints.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/settlers.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json ent(int64_t id, int type, const char* cls, int64_t owner, int x, int y) {
  return {{"id", id}, {"type", type}, {"class", cls}, {"owner", owner}, {"x", x}, {"y", y}};
}

// Builds a record as parsing would leave it. Mode is "anchor" even for the "screen" records made
// from it, which still land in the side column: On decides there, not Mode. Title and body are
// derived from the id, so a dialog's text shows which hint opened it.
hintDef def(std::string id, std::string on, std::vector<std::string> names, std::vector<std::string> roles,
            std::string scope = "any") {
  hintDef h;
  h.ID = std::move(id);
  h.Mode = "anchor";
  h.On = std::move(on);
  h.Names = std::move(names);
  h.Roles = std::move(roles);
  h.Scope = std::move(scope);
  h.Title = "Title of " + h.ID;
  h.Body = "Body of " + h.ID;
  return h;
}

// A play scene that is the application's current scene, with ada's record
// (id 1001, a castle at (50, 50)) and a clock the test moves.
class hintsTest : public testing::orderedPlayTest {
 protected:
  // Starts 1000 h after the clock's zero, so a default time point lies far in the past and cannot
  // be mistaken for a current one.
  hintClock::time_point clock = hintClock::time_point{} + 1000h;
  // The clock goes in before the scene is made, and the generation goes back to 0 because it is
  // shared by the whole process; the off-switch test counts on it being exactly 1 after one
  // change.
  void SetUp() override {
    orderedPlayTest::SetUp();
    hintsNow = [this] { return clock; };
    hintsGen = 0;
    enter();
  }
  void TearDown() override {
    g.current.release();  // the scene belongs to the fixture
    // The function holds this fixture's address and the variable outlives the fixture, so it has
    // to be cleared here.
    hintsNow = nullptr;
    orderedPlayTest::TearDown();
  }
  // Starts a visit, also a second one in the same test, with the stored settings left alone. The
  // pointer is released first because the reset further down would otherwise delete a scene that
  // the fixture owns.
  void enter() {
    g.current.release();
    fresh();
    record();
    g.current.reset(&*s);
    auto me = std::make_shared<game::Player>();
    me->ID = 1001;
    me->Castles = {game::XY{50, 50, 0}};
    s->me = me;
    // The camera stands on the castle and a cell is 48 px wide; the pixel checks are worked out
    // from these numbers.
    s->cx = 50, s->cy = 50;
    s->cell = 48;
  }
  void world(const json& ents) {
    ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"}, {"server_time", 0}, {"entities", ents}}.dump()));
  }
  // 600 ms is more than the 0.5 s between scans, so each call really scans.
  void scan() {
    clock += 600ms;
    hintsTick(*s);
  }
  // By default the pointer is far outside the window and touches nothing. A click takes two steps,
  // press and release, and the buttons are drawn in both so that each half finds them.
  void drawFrame(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] {
      // With a red of 70 the background passes neither the gold test (over 180) nor the dark disc
      // test (under 45), so only the button can satisfy them.
      fillRect(img, 0, 0, g.w, g.h, RGBA{70, 96, 60, 255});  // the map behind
      drawHints(*s, g, img);
    });
    if (click) step(x, y, false, [&] { drawHints(*s, g, img); });
  }
  hintsUI& ui() { return hintsOf(*s); }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "tutorial/" + name); }
};

TEST_F(hintsTest, NearRule) {
  s->cat = std::make_shared<game::Catalog>();
  s->cat->Book.Castle.Radius = 4;  // reach 10
  const game::Player& me = *s->me;
  struct row {
    const char* what;
    std::vector<hintCastle> castles;
    int x, y;
    bool near;
  } rows[] = {
      {"inside the reach", {}, 54, 47, true},
      {"at the reach", {}, 60, 40, true},
      {"one past the reach", {}, 61, 50, false},
      {"the other castle is closer", {{57, 50, 2002}}, 54, 50, false},  // 4 from mine, 3 from theirs
      {"a tie goes to the other castle", {{58, 50, 2002}}, 54, 50, false},
      {"the other castle is farther", {{59, 50, 2002}}, 54, 50, true},
      {"my own castle in the list counts as mine", {{50, 50, 1001}}, 54, 50, true},
  };
  // The castle list is set by hand instead of being gathered from the world. Distance is the
  // larger of the two axis differences: (60, 40) is 10 from (50, 50) and just inside. From (54,
  // 50) a foreign castle at x 58 ties 4 to 4 and wins, while one at x 59 loses 5 to 4.
  for (const row& r : rows) {
    ui().castles = r.castles;
    EXPECT_EQ(nearMyCastle(*s, me, r.x, r.y), r.near) << r.what;
  }
  // Without a catalog the castle radius counts as 0, leaving only the fixed 6: x 56 is in, x 57 is
  // out.
  s->cat.reset();  // no catalog: the reach is 6
  ui().castles.clear();
  EXPECT_TRUE(nearMyCastle(*s, me, 56, 50));
  EXPECT_FALSE(nearMyCastle(*s, me, 57, 50));
  game::Player homeless;
  homeless.ID = 1001;
  EXPECT_FALSE(nearMyCastle(*s, homeless, 50, 50)) << "a player without castles has nothing near";
}

TEST_F(hintsTest, LinkRule) {
  struct row {
    const char* url;
    bool ok;
  } rows[] = {
      {"https://quellmarch.example/guide", true},
      {"https://wiki.quellmarch.example/Militia", true},
      {"HTTPS://Wiki.QuellMarch.Example/Militia", true},
      {"https://quellmarch.example:8443/guide", true},
      {"https://quellmarch.example/?title=Ruined", true},
      {"https://quellmarch.example/?lang=de&title=Ruined", true},
      {"https://quellmarch.example/", false},
      {"https://quellmarch.example", false},
      {"https://quellmarch.example/?title=", false},
      {"https://quellmarch.example/?title", false},
      {"https://quellmarch.example/?title=&title=Ruined", false},  // the first value counts
      {"https://quellmarch.example/#?title=Ruined", false},
      {"http://quellmarch.example/guide", false},
      {"ftp://quellmarch.example/guide", false},
      {"https://user@quellmarch.example/guide", false},
      {"https://:@quellmarch.example/guide", false},
      {"https://evilquellmarch.example/guide", false},
      {"https://quellmarch.example.evil.example/guide", false},
      {"https://evil.example/quellmarch.example", false},
      {"quellmarch.example/guide", false},
      {"", false},
  };
  // The rows hold for quellmarch.example as the domain. Scheme and host ignore letter case and a
  // port is allowed. A subdomain must end at a dot, so a longer name with the same ending fails.
  // Even empty user information refuses the link, and a title after "#" belongs to the fragment,
  // not the query.
  for (const row& r : rows) EXPECT_EQ(hintLinkOK(r.url), r.ok) << r.url;
}

TEST_F(hintsTest, CatalogReadsKeysInAnyCaseAndWordsNeedBothTexts) {
  auto d = parseHints(R"({"Version": "7", "HINTS": [
      {"ID": "a", "Mode": "anchor", "ON": "unit_seen", "Names": [" Militia "], "Scope": "mine", "extra": 1,
       "L": {"de": {"Title": "Miliz", "BODY": "Die Miliz."}, "fr": {"title": "Milice", "body": ""}},
       "title": "Militia", "body": "They guard."}]})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->version, "7");
  ASSERT_EQ(d->hints.size(), 1u);
  const hintDef& h = d->hints[0];
  EXPECT_EQ(h.ID, "a");
  // Blanks survive parsing; they are ignored only when a name is matched, as the first row of
  // TriggerTests shows.
  EXPECT_EQ(h.Names, std::vector<std::string>{" Militia "});
  EXPECT_EQ(h.L.at("de").Body, "Die Miliz.");
  EXPECT_EQ(h.words(), (std::pair<std::string, std::string>("Militia", "They guard.")));  // English here
  EXPECT_TRUE(parseHints(R"({"version": "8"})")->hints.empty()) << "no hints: an empty list";
  // One wrong type anywhere refuses the whole document, not just its record: an array at the top,
  // an object or a number where records belong, a number as id, a plain string as names.
  for (const char* bad : {"not json", "[]", R"({"hints": {}})", R"({"hints": [1]})", R"({"hints": [{"id": 5}]})",
                          R"({"hints": [{"names": "x"}]})"})
    EXPECT_FALSE(parseHints(bad)) << bad;
}

TEST_F(hintsTest, TriggerTests) {
  world(json::array({ent(1, 76, "unit", 1001, 50, 51), ent(2, 300, "unit", 4294967294, 52, 50),
                     ent(3, 99, "building", 1001, 50, 50)}));
  // Position stays unset because matching by kind does not need one; the scope checks below set
  // their own.
  auto unit = [](int type, const char* cls = "unit") {
    game::Entity e;
    e.Type = type;
    e.Class = cls;
    e.Owner = 1001;
    return e;
  };
  struct row {
    const char* what;
    hintDef h;
    game::Entity e;
    bool match;
  } rows[] = {
      {"a name with blanks and capitals", def("a", "unit_seen", {"  MILITIA "}, {}), unit(76), true},
      {"a role", def("a", "unit_seen", {}, {"Soldier"}), unit(76), true},
      {"a unit hint and a building", def("a", "unit_seen", {"Human Castle"}, {}), unit(99, "building"), false},
      {"a building by role", def("a", "building_seen", {}, {"castle"}), unit(99, "building"), true},
      {"neither names nor roles", def("a", "building_seen", {}, {}), unit(99, "building"), false},
      {"a type not in the list", def("a", "unit_seen", {""}, {""}), unit(9999), false},
      {"Ruined 316", def("a", "ruined_seen", {}, {}), unit(316, "building"), true},
      {"Ruined 345", def("a", "ruined_seen", {}, {}), unit(345), true},
      {"Ruined 346", def("a", "ruined_seen", {}, {}), unit(346), true},
      {"not Ruined 317", def("a", "ruined_seen", {}, {}), unit(317, "building"), false},
      {"not Ruined 344", def("a", "ruined_seen", {}, {}), unit(344), false},
      {"a reservation of a Ruined type", def("a", "ruined_seen", {}, {}), unit(300, "reservation"), false},
      {"an unknown trigger", def("a", "sound_heard", {"Militia"}, {}), unit(76), false},
  };
  // Name and role each suffice alone, but the class must fit the trigger too: "Human Castle" is
  // the right name for type 99 and still fails as a unit. Type 9999 has no entry in the object
  // list, and a hint whose only name and role are empty must not match it. Ruined goes by type
  // number, for units and buildings alike, but not for a reservation.
  for (const row& r : rows) EXPECT_EQ(hintMatchesObject(*s, r.h, r.e), r.match) << r.what;

  // Scopes: "mine", "near", and anything else meaning either.
  game::Entity theirs = unit(76);
  theirs.Owner = 2002;
  theirs.X = 80, theirs.Y = 80;
  game::Entity theirsNear = theirs;
  // 3 cells from ada's castle, within the reach, which is never under 6; the other one at (80, 80)
  // is 30 away. Ada's own unit at distance 1 passes both "mine" and "near".
  theirsNear.X = 53, theirsNear.Y = 50;
  for (auto [scope, mineOK, nearOK, farOK] : {std::tuple{"any", true, true, true}, std::tuple{"mine", true, false, false},
                                              std::tuple{"near", true, true, false}, std::tuple{"", true, true, false},
                                              std::tuple{"weird", true, true, false}}) {
    hintDef h = def("a", "unit_seen", {"militia"}, {}, scope);
    game::Entity mine = unit(76);
    mine.X = 50, mine.Y = 51;
    EXPECT_EQ(hintInScope(*s, h, mine, s->me.get()), mineOK) << scope;
    EXPECT_EQ(hintInScope(*s, h, theirsNear, s->me.get()), nearOK) << scope;
    EXPECT_EQ(hintInScope(*s, h, theirs, s->me.get()), farOK) << scope;
    // Without a player record there is neither an owner to compare nor a castle to measure from.
    EXPECT_EQ(hintInScope(*s, h, mine, nullptr), std::string(scope) == "any") << "no record: only any";
  }
}

TEST_F(hintsTest, AnchorsPinInViewAndStayAtTheMapsEdge) {
  world(json::array({ent(1, 76, "unit", 1001, 51, 50), ent(2, 76, "unit", 2002, 300, 300)}));
  // Listed with b before a, so the order checked below can only come from sorting by id.
  hintCatOf(g).list = {def("b_militia", "unit_seen", {"militia"}, {}), def("a_soldier", "unit_seen", {}, {"soldier"}, "mine")};
  hintCatOf(g).at = clock;  // fetched: no request
  scan();
  ASSERT_EQ(ui().anchors.size(), 2u);
  EXPECT_EQ(ui().anchors.at("b_militia").ent, 1) << "the unit in view, not the one far away";
  EXPECT_EQ(ui().anchors.at("a_soldier").ent, 1) << "one object carries several hints";

  auto bs = hintButtons(*s, g);
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(bs[0].id, "a_soldier") << "ascending id";
  const rect M = mapRect(g);
  // Up and to the right of the unit's cell centre.
  const pt p = s->screenOf(51, 50, mapRectN(g));
  // The button is 26 px wide, so 13 leads from its edge to its centre. That centre sits 0.35 × 48
  // = 16.8 px right of the cell's centre and 0.55 × 48 = 26.4 px above it.
  EXPECT_DOUBLE_EQ(bs[0].r.x + 13, p.x + 0.35 * 48);
  EXPECT_DOUBLE_EQ(bs[0].r.y + 13, p.y - 0.55 * 48);
  drawFrame();
  shot(img, "hint-anchor");
  int gold = 0;
  for (int y = int(bs[0].r.y) - 6; y < int(bs[0].r.y + 32); ++y)
    for (int x = int(bs[0].r.x) - 6; x < int(bs[0].r.x + 32); ++x) {
      const auto c = img.at(x, y);
      gold += c.r > 180 && c.g > 140 && c.b < 110;
    }
  EXPECT_GT(gold, 40) << "the ring, outline and glyph in gold";
  // 6 px right of and below the centre, about 8.5 px out: inside the 13 px radius but off the
  // middle, where the glyph is.
  const auto disc = img.at(int(bs[0].r.x + 19), int(bs[0].r.y + 19));
  EXPECT_LT(disc.r, 45) << "the dark disc";

  // The camera moves the unit off the map: the anchor stays, held 15 px inside.
  s->cx = 10;
  scan();
  ASSERT_EQ(ui().anchors.size(), 2u);
  bs = hintButtons(*s, g);
  EXPECT_DOUBLE_EQ(bs[0].r.x + 13, M.x + M.w - 15);
  // The cell stops being visible: the anchor goes.
  ASSERT_TRUE(s->m->Apply("vision", R"({"type":"vision","rect":[0,0,99,99],"visible":[[0,0,2,2]]})"));
  scan();
  EXPECT_TRUE(ui().anchors.empty());
}

TEST_F(hintsTest, TheMarketHintComesWhileTheMarketWindowIsOpen) {
  hintDef trade = def("market", "screen", {}, {});
  trade.Screen = "market";
  hintCatOf(g).list = {trade};
  hintCatOf(g).at = clock;
  scan();
  EXPECT_TRUE(ui().side.empty()) << "no market window yet";
  marketOf(*s).open = true;
  scan();
  EXPECT_EQ(ui().side, (std::vector<std::string>{"market"}));
}

TEST_F(hintsTest, SideColumnDialogAndSeenForGood) {
  hintDef shop = def("research", "screen", {}, {});
  shop.Screen = "research";
  shop.Link = "https://wiki.quellmarch.example/Research";
  hintDef chat = def("social", "screen", {}, {});
  chat.Screen = "social";
  chat.Link = "https://quellmarch.example/";  // a bare domain: no "Learn more"
  chat.Icon = "warn";
  hintCatOf(g).list = {shop, chat};
  hintCatOf(g).at = clock;
  // The hooks capture these by reference, so the test opens and closes the windows between scans.
  bool research = true, social = false;
  playHook.researchOpen = [&](playScene&) { return research; };
  playHook.socialOpen = [&](playScene&) { return social; };
  scan();
  // Research closes before social opens, yet its hint stays: a side hint outlives the window that
  // triggered it.
  research = false;
  social = true;
  scan();
  ASSERT_EQ(ui().side, (std::vector<std::string>{"research", "social"})) << "in the order triggered, once each";
  const auto at = ui().sideAt.at("research");
  scan();
  EXPECT_EQ(ui().sideAt.at("research"), at) << "a side hint keeps its time";

  const rect M = mapRect(g);
  auto bs = hintButtons(*s, g);
  ASSERT_EQ(bs.size(), 2u);
  // 54 is the 44 px button plus a 10 px margin; the next button follows 52 px lower, 44 plus a gap
  // of 8.
  EXPECT_EQ(std::tuple(bs[0].r.x, bs[0].r.y, bs[0].r.w), std::tuple(M.x + M.w - 54, M.y + 12, 44.0));
  EXPECT_EQ(bs[1].r.y, M.y + 12 + 52);
  // Below the quest panel when it shows.
  playHook.questPanel = [](playScene&, Game&) { return rect{700, 100, 300, 140}; };
  // The panel ends at 100 + 140 = 240, and the column starts 12 px below it.
  EXPECT_EQ(hintButtons(*s, g)[0].r.y, 252);
  // With the details panel open: left of it, below its close button.
  playHook.questPanel = nullptr;
  s->detailsOpen = true;
  bs = hintButtons(*s, g);
  EXPECT_EQ(std::tuple(bs[0].r.x, bs[0].r.y), std::tuple(g.w - sidePanelW - 54, topBarH + 50));
  s->detailsOpen = false;
  bs = hintButtons(*s, g);
  EXPECT_TRUE(hintCovers(*s, int(bs[1].r.x + 1), int(bs[1].r.y + 1)));
  EXPECT_FALSE(hintCovers(*s, int(bs[1].r.x + 44), int(bs[1].r.y + 44))) << "right and bottom edges are outside";

  clock += 10s;  // pulsing still
  drawFrame();
  shot(img, "hint-side");
  clock += 30s;  // still now

  // Hidden while a dialog, the welcome or the tutorial holds the scene.
  playHook.welcomeShown = [](playScene&) { return true; };
  EXPECT_TRUE(hintButtons(*s, g).empty());
  playHook.welcomeShown = nullptr;
  // This scene's tutorial at a step hides them; a finished one, or the
  // process-wide flag alone, does not.
  tutOn = true;
  EXPECT_FALSE(hintButtons(*s, g).empty()) << "the flag alone is not this scene's tutorial";
  tutorialRun& run = tutOf(*s);
  run.view.State = "active";
  run.steps.resize(2);
  run.idx = 1;
  EXPECT_TRUE(hintButtons(*s, g).empty());
  run.finished = true;
  EXPECT_FALSE(hintButtons(*s, g).empty());
  // The flag is shared by the whole process, so it is cleared along with the scene's run;
  // otherwise it would reach into later tests.
  tutOn = false;
  s->tut.reset();
  // And the settler map, as the castle-area screen.
  ordersOf(*s).smap = std::make_shared<settlerMap>();
  EXPECT_TRUE(hintButtons(*s, g).empty());
  ordersOf(*s).smap.reset();

  std::vector<std::string> opened;
  // Keeps a browser from opening and records the address instead. The function refers to a local,
  // so the default is put back after the check.
  openURL = [&](const std::string& u) { opened.push_back(u); };
  drawFrame(int(bs[0].r.x + 22), int(bs[0].r.y + 22), true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Title of research");
  EXPECT_EQ(s->dlg->lines, std::vector<std::string>{"Body of research"});
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  EXPECT_EQ(s->dlg->buttons[0].label, "Learn more");
  EXPECT_EQ(s->dlg->buttons[1].label, "Got it");
  EXPECT_TRUE(hintButtons(*s, g).empty()) << "no buttons under a dialog";
  step(-1000, -1000, std::nullopt, [&] {
    fillRect(img, 0, 0, g.w, g.h, RGBA{70, 96, 60, 255});
    s->drawDialog(g, img);
  });
  shot(img, "hint-dialog");
  s->dlg->buttons[0].fn();
  EXPECT_EQ(opened, std::vector<std::string>{"https://wiki.quellmarch.example/Research"});
  openURL = openURLDefault;
  s->dlg.reset();

  // Only research has been opened so far. Social was shown in the column, and showing alone does
  // not count as seen.
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).HintsSeen, (boolMap{{"research", true}}));
  bs = hintButtons(*s, g);
  ASSERT_EQ(bs.size(), 1u);
  EXPECT_EQ(bs[0].r.y, M.y + 12) << "the rest move up";
  openHint(*s, *hintDefOf(*s, "social"));
  ASSERT_TRUE(s->dlg);
  ASSERT_EQ(s->dlg->buttons.size(), 1u) << "no approved link: Got it alone";
  EXPECT_EQ(s->dlg->buttons[0].label, "Got it");
  s->dlg.reset();

  // A new visit reads what was opened: nothing comes back.
  enter();
  research = social = true;
  scan();
  EXPECT_TRUE(ui().side.empty());
  // Until the options bring the opened hints back.
  resetHints(g);
  scan();
  EXPECT_EQ(ui().side.size(), 2u);
}

TEST_F(hintsTest, OffSwitchStopsTheScanAndOnTriggersAnew) {
  world(json::array({ent(1, 76, "unit", 1001, 51, 50)}));
  hintCatOf(g).list = {def("militia", "unit_seen", {"militia"}, {})};
  hintCatOf(g).at = clock;
  scan();
  ASSERT_EQ(ui().anchors.size(), 1u);

  // Draws the options block alone in a pane. Press and release use the same pane id and rectangle,
  // so both halves of a click meet the same checkbox.
  auto options = [&](int x, int y, bool click) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] {
      fillRect(img, 0, 0, 420, 240, colPanel);
      pane p = beginPane(img, "hints.test", {10, 10, 400, 220});
      drawHintsOptions(g, p);
      p.end();
    });
    if (click) step(x, y, false, [&] {
        pane p = beginPane(img, "hints.test", {10, 10, 400, 220});
        drawHintsOptions(g, p);
        p.end();
      });
  };
  options(-1000, -1000, false);
  shot(img, "hint-options");
  // The checkbox says "on" while the setting stores "off": ticked means HintsOff is false, and
  // unticking it below stores true.
  EXPECT_TRUE(kit.checks.at("hints.on"));
  // The checkbox: its ticked square, the only solid 12 × 12 of gold.
  std::optional<std::pair<int, int>> box;
  // Looks for the four corners, 11 px apart, and a middle point, all gold, then takes the middle
  // as the place to click. The search keeps the test free of the block's exact layout.
  for (int y = 10; y < 220 && !box; ++y)
    for (int x = 10; x < 400 && !box; ++x)
      if (img.at(x, y) == colGold && img.at(x + 11, y) == colGold && img.at(x, y + 11) == colGold &&
          img.at(x + 11, y + 11) == colGold && img.at(x + 6, y + 6) == colGold)
        box = std::pair(x + 6, y + 6);
  ASSERT_TRUE(box) << "the ticked box of \"Show hints\"";
  options(box->first, box->second, true);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).HintsOff);
  EXPECT_EQ(hintsGen.load(), 1);
  EXPECT_TRUE(hintsOffNow(g.cfg.StateDir));

  scan();
  EXPECT_TRUE(ui().off);
  EXPECT_TRUE(ui().anchors.empty()) << "a new generation drops the anchors";
  // The scan before this one met the new generation and dropped the old anchors; this one shows
  // that none is made while the switch stays off.
  scan();
  EXPECT_TRUE(ui().anchors.empty()) << "off: no anchor is made";
  EXPECT_TRUE(hintButtons(*s, g).empty());

  // The hint was never opened, so it is not in the seen set and may trigger again as soon as the
  // switch is back on.
  setHintsOff(g, false);
  scan();
  EXPECT_EQ(ui().anchors.size(), 1u) << "on again: the hint triggers anew";
}

}  // namespace
}  // namespace qm::desk
