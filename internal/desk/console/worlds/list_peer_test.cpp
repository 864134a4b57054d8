// The Worlds tab against the local peer: the list and its cards, choosing
// a world, the world page, its switches, limits and premium access, the
// World actions page, who may change a world, and replies that come late
// or for another world.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/desk/console/frame/access.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/words.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldsListTest : public testing::worldsPeerTest {
 protected:
  // grace, with two-factor sign-in, made the Server Admin of w1.
  void asWorldAdmin() {
    auto r = ctl_->Post("/__peer/admin/world-role", json{{"username", "grace"}, {"world", "w1"}, {"level", 2}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
    as("grace", testing::kGracePassword, testing::kGraceSecret);
  }
  void stall(const std::string& path, int ms) {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", ms}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
};

TEST_F(worldsListTest, ListShowsEveryWorldAsACard) {
  asSigrid();
  ASSERT_TRUE(worlds().loaded);
  EXPECT_EQ(console().worldName["spring cup"], "Ironmarsh Spring Cup");
  // w1 and w2 report players online; an offline world never counts.
  auto [players, counted] = onlineTotal(worlds().list);
  EXPECT_EQ(players, 37 + 9 + 120);
  EXPECT_EQ(counted, 3);
  shot("console/worlds/list");
  // Each card's line: players against the cap (or none reported), the speed,
  // who is online and how full.
  expectDrawn({"Players online now: 166 (in 3 of 13 worlds)",
               "w1 - players 412 / 1000 - speed 1x (standard) - 37 online now (41%)",
               "w2 - players 57 (no cap reported) - speed 2x - 9 online now",
               "w5 - players 310 / 350 - speed 1x (standard) - 120 online now (88%)", "Fernhollow", "offline",
               "w6 - players 145 / 500 - speed 3x (28%)", "Choose a world in the list."});
  EXPECT_GT(kit.noted["w.card.w6"].w, 0);

  // Narrow, with no world chosen, the list stands alone; a chosen world
  // takes the whole width.
  g.w = 800;
  screen = canvas(800, 900);
  kit.noted.clear();
  shot("console/worlds/list-narrow");
  EXPECT_GT(kit.noted["w.card.w1"].w, 0);
  openWorld("w1");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted["w.card.w1"].w, 0);
  EXPECT_GT(kit.noted["w.logs"].w, 0);
}

// A long list: the cards outside the list's view are passed by their height
// alone, and the frame is byte for byte the one that draws every card, at
// the list's top, middle and end, also after cards above the view changed
// in place (a longer name, more tags, a second line of text).
TEST_F(worldsListTest, CardsOutOfViewAreOnlyPassedByTheirHeight) {
  asSigrid();
  openWorld("w1");
  kit.recording = false;  // the record notes every card: it draws them all
  std::vector<json>& list = worlds().list;
  list.clear();
  for (int i = 0; i < 150; ++i) {
    json m = {{"id", "w" + std::to_string(i)}, {"name", "World " + std::to_string(i)},
              {"registered", 300 + i}, {"cap", i % 4 ? 1000 : 0}, {"speed", 1 + i % 3},
              {"online", i % 3 != 0}, {"online_now", i}, {"bans_waiting", i % 5 == 0 ? 1 : 0}};
    if (i % 7 == 0) m.update({{"paused", true}, {"closed", true}, {"rules", {{"differs", true}}}});
    list.push_back(m);
  }
  auto drawn = [&](bool all) {
    paneShowAll = all;
    frame();
    paneShowAll = false;
    return screen.readPixels();
  };
  auto same = [&](const char* where) {
    const std::vector<uint8_t> culled = drawn(false);
    EXPECT_TRUE(culled == drawn(true)) << where;
  };
  frame();
  scrollState& sc = kit.scroll("w.list");
  ASSERT_GT(sc.h, 10.0 * g.h) << "the list is many screens long";
  for (double at : {0.0, 0.5, 1.0}) {
    sc.y = at * sc.h;
    frame();
    same(at == 0 ? "top" : at < 1 ? "middle" : "end");
  }
  sc.y = sc.h / 2;
  frame();
  const double y = sc.y;
  list[2]["name"] = std::string(120, 'N');
  list[3].update({{"scheduled", true}, {"overdue", true}, {"build_stage", "launching"}, {"staff_alerts", 2}});
  list[4]["id"] = "a world whose id makes its line of text run on past the edge of the card " + std::string(40, 'x');
  same("after cards above changed");
  EXPECT_EQ(sc.y, y);
  testing::saveShot(screen, "console/worlds/list-long-middle");
  list.erase(list.begin() + 10);
  same("after a card above went");

  // The later areas' word on a card is laid out from too: a machine step
  // under a card above the view, then none.
  struct restore {
    worldsLaterHooks was = worldsLater;
    ~restore() { worldsLater = was; }
  } restoreHooks;
  json update = {{"update", {{"state", "updating"}, {"pct", 40}}}, {"progress", {{"step", "copying the map"}}}};
  worldsLater.updateOf = [&update](adminScene&, const std::string& id) { return id == "w5" ? update : json::object(); };
  worldsLater.isCanary = [](adminScene&, const std::string& id) { return id == "w6"; };
  worldsLater.drawStepProgress = [](pane& p, const json& step) { p.dim("Step: " + js(inv::key(step, "step"))); };
  same("with a step under a card above");
  update.erase("progress");
  same("after the step went");
}

TEST_F(worldsListTest, AListWithoutWorldsSaysSo) {
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/worlds"}, {"answer", {{"body", json::object()}}}, {"times", 3}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  asSigrid();
  EXPECT_TRUE(worlds().loaded);
  EXPECT_TRUE(worlds().list.empty());
  shot("console/worlds/list-empty");
  expectDrawn({"No world is registered yet."});
}

TEST_F(worldsListTest, TheListReloadsAfterThirtySeconds) {
  asSigrid();
  frame();
  EXPECT_EQ(console().pending, 0);  // fresh: nothing to ask
  worlds().at -= std::chrono::seconds(31);
  frame();
  EXPECT_EQ(console().pending, 1);
  ASSERT_TRUE(idle());
}

TEST_F(worldsListTest, AFailedListKeepsItsCards) {
  asSigrid();
  const size_t cards = worlds().list.size();
  auto r = ctl_->Post("/__peer/script", json{{"path", "/api/admin/worlds"},
                           {"answer", {{"status", 500}, {"body", {{"error", "broken"}, {"message", "The list is broken."}}}}},
                           {"times", 3}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  worlds().loadList(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().list.size(), cards);
  EXPECT_TRUE(console().statusBad);
  EXPECT_EQ(console().status, "The list is broken.");
  // The next try comes 30 s after the failed one started, as after a good
  // reply: not before, and no later.
  frame();
  EXPECT_EQ(console().pending, 0);
  worlds().at -= std::chrono::seconds(31);
  frame();
  EXPECT_EQ(console().pending, 1);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().list.size(), cards);
  // Answered once another page is shown, the failure says nothing there.
  console().say("", false);
  worlds().loadList(console());
  console().openTab(tabUsers);
  ASSERT_TRUE(idle());
  EXPECT_EQ(console().status, "");
}

// Two list loads that overlap: the reply that arrives last is the one shown,
// also when it was asked first.
TEST_F(worldsListTest, TheListReplyThatArrivesLastWins) {
  asSigrid();
  const size_t cards = worlds().list.size();
  ASSERT_GT(cards, 1u);
  // The first load answers the full list late; the second, at once, one world.
  auto late = ctl_->Post("/__peer/script",
                         json{{"path", "/api/admin/worlds"}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 1500}}.dump(),
                         "application/json");
  ASSERT_TRUE(late && late->status == 200);
  auto one = ctl_->Post(
      "/__peer/script",
      json{{"path", "/api/admin/worlds"}, {"method", "GET"}, {"answer", {{"body", {{"worlds", {{{"id", "w1"}, {"name", "Aldermoor"}}}}}}}}}.dump(),
      "application/json");
  ASSERT_TRUE(one && one->status == 200);
  worlds().loadList(console());
  worlds().loadList(console());
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return worlds().list.size() == 1;
  }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().list.size(), cards);
}

TEST_F(worldsListTest, ACardClickOpensTheWorldAfresh) {
  asSigrid();
  openWorld("w1");
  worlds().page = "actions";
  worlds().msg = "Done: an older change.";
  worlds().panel = "logs";
  pressIn("w.list", "w.card.w1");
  // The pop-up is open: the cards under it take no click.
  EXPECT_EQ(worlds().page, "actions");
  worlds().panel.clear();
  pressIn("w.list", "w.card.w1");
  EXPECT_EQ(worlds().page, "");
  EXPECT_EQ(worlds().msg, "");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().world().value("name", ""), "Aldermoor");
}

TEST_F(worldsListTest, LateRepliesNeverLandOnAnotherWorld) {
  asSigrid();
  // A slow detail of w2, overtaken by w1.
  stall("/api/admin/worlds/w2", 600);
  worlds().open(console(), "w2", true);
  worlds().open(console(), "w1", true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().sel, "w1");
  EXPECT_EQ(worlds().world().value("name", ""), "Aldermoor");

  // A slow change of w1 that comes back while w5 is shown: its text goes
  // to the console's status line after w1's name, and only the list reloads.
  stall("/api/admin/worlds/w1/state", 600);
  worlds().act(console(), "/state", {{"paused", true}}, stateDone);
  worlds().open(console(), "w5", true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().sel, "w5");
  EXPECT_EQ(worlds().msg, "");
  EXPECT_EQ(console().status, "Aldermoor: Done: the world is now paused and open to new players.");
  EXPECT_FALSE(console().statusBad);
  EXPECT_EQ(worlds().world().value("name", ""), "Eastwatch");

  // A refusal for a world no longer shown goes there too, in red.
  openWorld("w2");
  stall("/api/admin/worlds/w2/state", 600);
  worlds().act(console(), "/state", {{"paused", true}}, stateDone);
  worlds().open(console(), "w5", true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "");
  EXPECT_EQ(console().status, "Brightfen: The world does not report its switches yet.");
  EXPECT_TRUE(console().statusBad);

  // A slow launch plan of w1 after w5 is chosen goes nowhere.
  openWorld("w1");
  stall("/api/admin/worlds/w1/plan", 600);
  pressIn("w.det", "w.plan");
  EXPECT_EQ(worlds().panel, "plan");
  worlds().open(console(), "w5", true);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(worlds().plan);
}

TEST_F(worldsListTest, ThePageShowsWhatTheWorldReports) {
  asSigrid();
  // w1's zone alert from the peer, and a second one for it: both shown.
  std::vector<json> alerts = console().alerts;
  console().alerts.clear();
  openWorld("w1");
  shot("console/worlds/page");
  expectDrawn({"Aldermoor", "Overview", "World id", "w1", "Players / limit", "412 / 1000", "Speed", "1x (standard)",
               "Online now", "37", "Who may join", "premium 4+ for 12 hours, then open to all players",
               "Inactive players", "warned after 30 days away; towns reclaimed 14 days after the warning",
               "Settlers per player", "5", "Staff (3)...", "Flagged actions (2)..."});
  console().alerts = alerts;
  console().alerts.push_back({{"kind", "zone_failed"},
                              {"world", "w1"},
                              {"detail", "The last open zone filled up."},
                              {"attempts", 3},
                              {"since", 1765400000000},
                              {"last", 1765403600000}});
  console().alerts.push_back({{"kind", "zone_failed"}, {"world", "w2"}, {"attempts", 9}});
  shot("console/worlds/page-emergency");
  int mine = 0;
  for (auto& a : zoneAlertsOf(console(), "w1")) mine += a.line.starts_with("3 join(s) refused since ") ? 1 : 0;
  EXPECT_EQ(zoneAlertsOf(console(), "w1").size(), 2u);
  EXPECT_EQ(mine, 1);
  EXPECT_TRUE(zoneAlertsOf(console(), "w6").empty());

  // The logs pop-up keeps its viewer while the world stays chosen.
  pressIn("w.det", "w.logs");
  ASSERT_EQ(worlds().panel, "logs");
  ASSERT_TRUE(worlds().logs);
  const logPanel* viewer = worlds().logs.get();
  EXPECT_EQ(viewer->params.at("world"), std::vector<std::string>{"w1"});
  worlds().panel.clear();
  pressIn("w.det", "w.logs");
  EXPECT_EQ(worlds().logs.get(), viewer);
  ASSERT_TRUE(idle());
  worlds().panel.clear();

  // The launch plan is asked for at each opening.
  pressIn("w.det", "w.plan");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(worlds().plan);
  EXPECT_EQ(worlds().plan->value("program", ""), "qmworld 4.2");
  worlds().plan = json{{"program", "an older plan"}};
  worlds().panel.clear();      // its Close button
  pressIn("w.det", "w.plan");  // opens and asks again
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().plan->value("program", ""), "qmworld 4.2");
  worlds().panel.clear();

  // A tool button opens its generic pop-up with the world's counts.
  pressIn("w.det", "w.tool.staff");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "w.staff");
  console().closePop();

  // An offline world: its last known players, the known world's buttons off.
  openWorld("w6");
  EXPECT_EQ(overviewRows(worlds().world())[2].second, "145 / 500  (last known)");
  pressIn("w.det", "w.tool.access");
  EXPECT_EQ(worlds().panel, "");
  shot("console/worlds/page-offline");
  expectDrawn({"Fernhollow", "offline", "Who may join", "- (the world is not reporting)", "Hunger",
               "- (the world is not reporting)"});

  // w2 reports no switches: not known, yet not offline.
  openWorld("w2");
  EXPECT_FALSE(knownWorld(worlds().world()));
  pressIn("w.det", "w.tool.access");
  EXPECT_EQ(worlds().panel, "");
  shot("console/worlds/page-not-reporting");
}

TEST_F(worldsListTest, PauseAndCloseThroughTheirQuestions) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.actions");
  ASSERT_EQ(worlds().page, "actions");
  shot("console/worlds/actions");

  pressIn("w.det", "wa.pause");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Pause world");
  shot("console/worlds/ask-pause");
  enter();  // a danger question is never confirmed by Enter
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(console().pending, 0);
  confirmModal();
  json w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["path"], "/api/admin/worlds/w1/state");
  EXPECT_EQ(w[0]["body"], (json{{"paused", true}}));
  EXPECT_EQ(worlds().msg, "Done: the world is now paused and open to new players.");
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_EQ(worlds().page, "actions");  // the page stays, drawn from the new reply
  EXPECT_EQ(worlds().world().value("paused", false), true);

  pressIn("w.det", "wa.close");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Close world");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: the world is now paused and closed to new players.");
  pressIn("w.det", "wa.members");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Pause memberships");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: the memberships of Aldermoor are now paused.");
  shot("console/worlds/actions-paused-closed");
  // Now the buttons undo, in the good kind.
  pressIn("w.det", "wa.pause");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Unpause world");
  EXPECT_EQ(kit.modal->kind, "good");
  kit.modal->finish(false);
  EXPECT_EQ(writes().size(), 3u);
}

TEST_F(worldsListTest, ActionsOfAWorldThatDoesNotReport) {
  asSigrid();
  openWorld("w2");
  worlds().page = "actions";
  pressIn("w.det", "wa.close");
  EXPECT_FALSE(kit.modal);
  pressIn("w.det", "wa.pause");
  EXPECT_FALSE(kit.modal);
  pressIn("w.det", "wa.members");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(false);
  // Offline: memberships and the endings stay open.
  openWorld("w6");
  worlds().page = "actions";
  pressIn("w.det", "wa.members");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(false);
  pressIn("w.det", "wa.retire");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(false);
  pressIn("w.det", "wa.back");
  EXPECT_EQ(worlds().page, "");
}

TEST_F(worldsListTest, LimitsAreCheckedBeforeTheyAreSent) {
  asSigrid();
  openWorld("w1");
  worlds().askCap(console(), worlds().world());
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(kit.modal->input);
  EXPECT_EQ(kit.focus, "modal.input");
  EXPECT_EQ(kit.value("modal.input"), "");
  kit.setValue("modal.input", "5,000");
  shot("console/worlds/ask-cap");
  confirmModal();
  EXPECT_EQ(writes().back()["body"], (json{{"max_players", 5000}}));
  EXPECT_EQ(worlds().msg, "Done: Aldermoor now accepts up to 5,000 players (412 have joined).");

  // A refused text: the message in red, nothing sent; the box starts empty.
  worlds().askDormant(console(), worlds().world());
  EXPECT_EQ(kit.value("modal.input"), "");
  kit.setValue("modal.input", "5,000");
  kit.modal->finish(true);
  EXPECT_EQ(console().pending, 0);
  EXPECT_EQ(worlds().msg, "Enter a whole number of days from 1 to 3,650, or 0 for never.");
  EXPECT_TRUE(worlds().msgBad);

  worlds().askDormant(console(), worlds().world());
  kit.setValue("modal.input", " 30 ");
  confirmModal();
  EXPECT_EQ(worlds().msg,
            "Done: Aldermoor now: warned after 30 days away; towns reclaimed 14 days after the warning.");
  worlds().askMaxCastles(console(), worlds().world());
  kit.setValue("modal.input", "0");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: Aldermoor now lets a player use any number of settlers.");
  EXPECT_EQ(writes().size(), 3u);
}

TEST_F(worldsListTest, PremiumAccessKeepsARunningStartOnlyForTheEndLevel) {
  asSigrid();
  openWorld("w1");
  pressIn("w.det", "w.tool.access");
  ASSERT_EQ(worlds().panel, "access");
  ASSERT_TRUE(worlds().access);
  EXPECT_EQ(kit.value("w.a.h0"), "12");
  shot("console/worlds/access");

  kit.setChoice("w.a.end", "2");
  pressIn("w.pop.access", "w.a.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Change");
  confirmModal();
  EXPECT_EQ(writes().back()["body"],
            (json{{"min_level", 2}, {"phases", {{{"min_level", 4}, {"hours", 12}}}}, {"start_ms", 1765000000000}}));
  EXPECT_EQ(worlds().msg, "Done: Aldermoor is now premium 4+ for 12 hours, then premium 2+ only.");
  EXPECT_EQ(worlds().panel, "access");  // the pop-up stays after the save

  kit.setValue("w.a.h0", "24");
  pressIn("w.pop.access", "w.a.save");
  confirmModal();
  EXPECT_FALSE(writes().back()["body"].contains("start_ms"));

  // A stage of no hours is refused here, before the server sees it.
  kit.setValue("w.a.h0", "0");
  pressIn("w.pop.access", "w.a.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(worlds().msg, "Every stage needs its hours: a whole number, 1 or more.");
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(writes().size(), 2u);
  pressIn("w.pop.access", "w.a.cancel");
  EXPECT_EQ(worlds().panel, "");
}

TEST_F(worldsListTest, OnlyTheWorldsOwnAdminsChangeIt) {
  asWorldAdmin();
  // grace runs w1 only: w2 is neither listed nor readable.
  EXPECT_EQ(worlds().list.size(), 1u);
  worlds().open(console(), "w2", true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().err, "You have no staff role in this world.");
  worlds().act(console(), "/state", {{"paused", true}}, stateDone);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(worlds().msgBad);
  openWorld("w1");
  worlds().act(console(), "/max-castles", {{"max_castles", 7}}, [](const json&) { return std::string("ok"); });
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "ok");
  EXPECT_EQ(writes().size(), 1u);
}

// A moderator of one world sees what he may not change greyed, with the
// server's reason, before he presses anything; his world's Server Admin
// gets the same buttons live.
TEST_F(worldsListTest, AModeratorIsToldBeforeHePresses) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  auto nothingOpened = [&](const char* note) {
    EXPECT_EQ(console().tab, tabWorlds) << note;
    EXPECT_FALSE(kit.modal) << note;
    EXPECT_FALSE(console().gpop) << note;
    EXPECT_EQ(worlds().page, "") << note;
    EXPECT_EQ(worlds().panel, "") << note;
    EXPECT_EQ(worlds().sel, "w1") << note;
  };
  for (const char* note : {"w.new", "w.schedule", "w.updateall", "w.rulesall"}) {
    pressIn("w.list", note);
    ASSERT_TRUE(idle());
    nothingOpened(note);
  }
  for (const char* note : {"w.tool.access", "w.tool.endworld", "w.rulesstd", "w.mass"}) {
    pressIn("w.det", note);
    ASSERT_TRUE(idle());
    nothingOpened(note);
  }
  kit.scroll("w.det").y = 0;
  shot("console/worlds/moderator");
  const std::string t = drawnText();
  EXPECT_NE(t.find("This needs full staff rights.\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Only a Server Admin of this world may change it.\n"), std::string::npos) << t;
  EXPECT_EQ(writes(), json::array());
  // What he may do stays live: the world's staff, its logs.
  pressIn("w.det", "w.tool.staff");
  EXPECT_TRUE(console().gpop);
  console().closePop();

  asWorldAdmin();
  openWorld("w1");
  pressIn("w.det", "w.mass");
  EXPECT_EQ(worlds().page, "massmail");
  pressIn("w.list", "w.new");  // making worlds stays with full staff rights
  EXPECT_EQ(console().tab, tabWorlds);
}

TEST_F(worldsListTest, AModeratorReadsOnly) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  worlds().page = "actions";
  for (const char* note : {"wa.pause", "wa.close", "wa.members", "wa.reset", "wa.remove", "wa.retire"}) {
    pressIn("w.det", note);
    EXPECT_FALSE(kit.modal) << note;  // greyed, with the reasons under them
  }
  expectDrawn({"Changing this world needs a SuperAdmin or its Server Admin.", "This needs full staff rights."});
  worlds().page = "settings";
  pressIn("w.det", "ws.cap");
  EXPECT_FALSE(kit.modal);
  kit.scroll("w.det").y = 100000;  // the reason stands at the page's foot
  expectDrawn({"Only a Server Admin of this world may change it."});
  // The server refuses such a change all the same.
  worlds().act(console(), "/state", {{"paused", true}}, [](const json&) { return std::string("paused"); });
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "Changing this world needs a SuperAdmin or its Server Admin.");
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().world().value("paused", true), false);
  EXPECT_EQ(writes(), json::array());
}

// Signed in without two-factor, a staff member with every right changes
// nothing in the Worlds room: each change is greyed before the click, with
// the server's sentence said once in each pane, in view at 1280 x 720;
// nothing is asked or sent.
TEST_F(worldsListTest, WithoutTwoFactorEveryChangeIsGreyedWithTheReason) {
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  const std::string no = "Turn on two-factor sign-in before you change anything here.";
  for (const char* note : {"w.new", "w.schedule", "w.updateall", "w.rulesall"}) {
    pressIn("w.list", note);
    ASSERT_TRUE(idle());
    EXPECT_EQ(console().tab, tabWorlds) << note;
    EXPECT_FALSE(kit.modal) << note;
  }
  expectOnceInView(no);
  openWorld("w1");
  struct page {
    const char* name;
    std::vector<const char*> notes;
  };
  for (const page& pg : std::vector<page>{
           {"", {"w.tool.access", "w.rulesstd", "w.mass"}},
           {"actions", {"wa.pause", "wa.close", "wa.members", "wa.reset", "wa.remove", "wa.retire"}},
           {"settings", {"ws.cap", "ws.dormant", "ws.castles", "ws.queues", "ws.hunger", "ws.tiers", "ws.items"}},
       }) {
    for (const char* note : pg.notes) {
      worlds().page = pg.name;
      pressIn("w.det", note);
      ASSERT_TRUE(idle());
      EXPECT_FALSE(kit.modal) << note;
      EXPECT_FALSE(console().gpop) << note;
      EXPECT_EQ(worlds().page, pg.name) << note;
      EXPECT_EQ(worlds().panel, "") << note;
    }
    // Once in the list and once on the world's page, each in view.
    kit.scroll("w.det").y = 0;
    shot(("console/worlds/refused-without-two-factor-" + std::string(pg.name[0] ? pg.name : "world")).c_str());
    const std::vector<rect> at = drawnBoxes(no);
    ASSERT_EQ(at.size(), 2u) << pg.name;
    for (const rect& r : at) EXPECT_LE(r.y + r.h, g.h) << pg.name;
    EXPECT_NE(at[0].x, at[1].x) << pg.name;
  }
  EXPECT_EQ(writes(), json::array());
}

}  // namespace
}  // namespace qm::desk
