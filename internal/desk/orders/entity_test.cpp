// Which sections a selected entity gets, the construction bar on the
// server's clock, the upgrade row's reasons and its order.
#include <optional>

#include <gtest/gtest.h>

#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Replaces the hooks of other sections with spies that only write down their names, so a test can
// check which sections were called and in which order without drawing them.
class entityTest : public testing::ordersTest {
 protected:
  std::vector<std::string> calls;  // the other rooms' sections, in the order drawn

  void SetUp() override {
    ordersTest::SetUp();
    // The spy keeps just the pointer to its name. That holds because the names are string
    // literals, which outlive SetUp.
    auto spy = [this](const char* name) {
      return [this, name](playScene&, panel&, const game::Entity&) { calls.push_back(name); };
    };
    playHook.adminMoveButton = spy("adminMove");
    playHook.unitTrip = spy("unitTrip");
    playHook.unitXP = spy("unitXP");
    playHook.adminReleaseButton = spy("adminRelease");
    playHook.adminTimers = spy("adminTimers");
    // This hook also takes the catalog object, so the common spy does not fit its signature.
    playHook.loyaltyPanel = [this](playScene&, panel&, const game::CatObject&, const game::Entity&) {
      calls.push_back("loyalty");
    };
    playHook.marketPanel = spy("market");
  }
  // One frame of the side panel with entity id selected.
  void show(int64_t id, int mx = -100, int my = -100, bool click = false) {
    // The default mouse position of -100,-100 is off the panel, so a plain show neither hovers nor
    // clicks. Calls and noted labels are cleared before the frame, so the checks that follow see
    // this one frame only.
    s->sel = id;
    calls.clear();
    kit.noted.clear();
    frame(mx, my, click, [&] { drawSideBody(*s, g, img, 0); });
  }
};

TEST_F(entityTest, SectionsByWhatIsSelected) {
  // The player is 1001, and the castle at 6,6 sets the own area: the tree at 7,7 lies inside it
  // and the one at 60,60 outside. Units 7 and 8 differ only in id, owner and cell, which shows
  // what ownership changes.
  snapshot(json::array({ent(1, 99, "building", 1001, 6, 6), ent(2, 10, "building", 1001, 8, 8, 1),
                        ent(3, 10, "building", 1001, 9, 9, 3), ent(4, 99, "building", 2002, 40, 40),
                        ent(5, 1, "nature", 0, 7, 7), ent(6, 1, "nature", 0, 60, 60), ent(7, 50, "unit", 1001, 6, 7),
                        ent(8, 50, "unit", 2002, 6, 8)}));
  struct Case {
    int64_t id;
    std::vector<std::string> has, hasNot;
    std::vector<std::string> calls;
  } cases[] = {
      // A sawmill at level 1 upgrades; at level 3 it has no upgrade row.
      {2, {"Upgrade \u2192 Level 2"}, {"Not yours"}, {"adminMove", "adminRelease"}},
      {3, {}, {"Upgrade \u2192 Level 4", "Upgrade \u2192 Level 3"}, {"adminMove", "adminRelease"}},
      // The castle never has an upgrade row here, though the table has one.
      {1, {}, {"Upgrade \u2192 Level 2"}, {"adminMove", "adminRelease"}},
      // An enemy castle: "Not yours", its loyalty, no upgrade, no staff timers.
      {4, {"Not yours", "With one of your units selected, right-click this to attack it."}, {"Upgrade \u2192 Level 2"},
       {"adminMove", "loyalty"}},
      // A tree in the area stops after the staff tools; outside it too.
      {5, {}, {"Not yours", "Open ground"}, {"adminMove"}},
      {6, {}, {"Not yours"}, {"adminMove"}},
      // Own unit: its trip, the orders notes and its experience.
      {7, {"Orders", "Right-click a free cell to send this unit there.", "Right-click an enemy unit or building to attack it."},
       {"Not yours"}, {"adminMove", "unitTrip", "unitXP"}},
      {8, {"Not yours"}, {"Orders"}, {"adminMove", "unitTrip", "loyalty"}},
  };
  for (const Case& c : cases) {
    show(c.id);
    for (const std::string& t : c.has) EXPECT_TRUE(shown(t)) << c.id << ": " << t;
    for (const std::string& t : c.hasNot) EXPECT_FALSE(shown(t)) << c.id << ": " << t;
    // Compares the whole list, so an extra section or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(calls, c.calls) << c.id;
    if (c.id == 2) shot(img, "column-upgrade");
    if (c.id == 4) shot(img, "column-enemy");
    if (c.id == 7) shot(img, "column-unit");
    if (c.id == 1) shot(img, "column-castle");
  }
}

TEST_F(entityTest, UpgradeReasonsInTheirOrder) {
  // The members are cost, seconds and tech, and tech 0 means that none is needed. The catalog
  // knows tech 7 by a name but not 9, so 9 has to appear as a number.
  const game::Upgrade plain{{}, 60, 0}, needsSteel{{}, 60, 7}, unknownTech{{}, 60, 9};
  game::Entity castle;
  castle.Techs = {7};
  game::Entity noSteel;
  // The default id 5 differs from the ritual's gate 6 set below, so the gate's reason can come up
  // only in the case that passes 6 itself.
  auto b = [](int queue, int research, std::vector<int32_t> rq, int64_t id = 5) {
    game::Entity e;
    e.ID = id, e.Queue = queue, e.Research = research, e.ResearchQ = std::move(rq);
    return e;
  };
  ordersOf(*s).ritualGate = 6;
  // found is kept apart from castle on purpose: "no castle here" passes a castle that does hold
  // tech 7 and must still be refused. The gate's case also has a queue of 3 and research 1, which
  // shows that the ritual is named before both. The pointers refer to locals that live until the
  // loop is done.
  struct Case {
    const char* what;
    game::Upgrade u;
    game::Entity e;
    bool found;
    const game::Entity* castle;
    std::string why;
  } cases[] = {
      {"free to go", plain, b(0, 0, {}), true, &castle, ""},
      {"the castle has the tech", needsSteel, b(0, 0, {}), true, &castle, ""},
      // Outside every castle area the tech is missing, whatever castles hold it.
      {"no castle here", needsSteel, b(0, 0, {}), false, &castle, "Needs Steel Saws"},
      {"this castle lacks it", needsSteel, b(0, 0, {}), true, &noSteel, "Needs Steel Saws"},
      {"a tech the catalog lacks", unknownTech, b(0, 0, {}), false, &castle, "Needs tech 9"},
      {"the ritual's gate", plain, b(3, 1, {}, 6), true, &castle, "A ritual is in progress"},
      {"training beats research", plain, b(2, 4, {5}), true, &castle,
       "Training in progress: wait for the queue to finish or cancel it"},
      {"research", plain, b(0, 4, {}), true, &castle,
       "Research in progress: wait for it and its queue to finish or cancel them"},
      {"research waiting", plain, b(0, 0, {5}), true, &castle,
       "Research in progress: wait for it and its queue to finish or cancel them"},
  };
  for (const Case& c : cases) EXPECT_EQ(upgradeReason(*s, c.u, c.e, c.found, *c.castle), c.why) << c.what;
}

TEST_F(entityTest, BeingBuiltFollowsTheServersClock) {
  // The snapshot's server_time is this same moment, so the server's clock starts level with the
  // local one and ready_at can be set relative to it.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  json site = ent(2, 10, "building", 1001, 8, 8, 1);
  site["ready_at"] = now + 200;  // 0.2 s left
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"},
                                           {"server_time", now},
                                           {"entities", {ent(1, 99, "building", 1001, 6, 6), site}}}
                                          .dump()));
  show(2);
  EXPECT_TRUE(shown("Being built"));
  // The text after << is built only when the check fails; it then lists every label the frame has
  // drawn.
  EXPECT_TRUE(shown("ready in 1s")) << "0.2 s left round up to 1 s; " << [&] {
    std::string all;
    for (auto& [k, r] : kit.noted) all += k + " | ";
    return all;
  }();
  EXPECT_FALSE(shown("Upgrade \u2192 Level 2"));
  EXPECT_FALSE(shown("Finish now")) << "only staff may finish it";
  EXPECT_EQ(calls, (std::vector<std::string>{"adminMove", "adminRelease"}));
  // Once the server's clock passes ready_at the normal sections are back, no order needed.
  s->m->SetSkew(1000);
  // The skew puts the server's clock 1,000 ms ahead, which is past a ready_at that lay 200 ms
  // ahead. The time left becomes 0 and the upgrade row takes the place of the bar.
  show(2);
  EXPECT_FALSE(shown("Being built"));
  EXPECT_TRUE(shown("Upgrade \u2192 Level 2"));
  EXPECT_TRUE(out.empty() || out.back().op != "upgrade");
}

// The world carries the staff powers out only for a super administrator
// signed in with two-factor: no one else is shown their buttons.
TEST_F(entityTest, StaffPowersAreForASuperAdminWithTwoFactorOnly) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The bunker is written straight into Objects, so index() is run again for what the catalog
  // derives from them.
  cat->Objects[13] = game::CatObject{.ID = 13, .Name = "Bunker", .Kind = "building", .Role = "bunker"};
  cat->index();
  json site = ent(2, 10, "building", 1001, 8, 8, 1);
  // Ten minutes ahead keeps the site under construction through all the cases, and "Finish now" is
  // drawn only in that state. The energy row needs a max_energy above 0, hence the 50.
  site["ready_at"] = now + 600'000;
  site["max_energy"] = 50;
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"},
                                           {"server_time", now},
                                           {"entities", {ent(1, 99, "building", 1001, 6, 6), site,
                                                         ent(3, 13, "building", 1001, 9, 7),
                                                         ent(4, 99, "building", 2002, 40, 40)}}}
                                          .dump()));
  playHook.fillEnergyRow = [this](playScene&, panel&, const game::Entity&) { calls.push_back("energy"); };
  playHook.adminTakeoverButton = [this](playScene&, panel&, const game::Entity&) { calls.push_back("takeover"); };
  // Being optional, it tells a hook that was never called from one called with false; an empty
  // value equals neither true nor false in the check below.
  std::optional<bool> fireNow;  // the staff switch of the own bunker's section
  playHook.bunkerRow = [&fireNow](playScene&, panel&, bool staff, const game::Entity&) { fireNow = staff; };
  // The staff column is true only where both switches are on. A world role does not count at any
  // level, with or without two-factor.
  struct Case {
    const char* who;
    bool twoFactor, superAdmin;
    int level;
    bool staff;
  } cases[] = {
      {"a player", false, false, 0, false},
      {"a super admin without two-factor", false, true, 0, false},
      {"a world role without two-factor", false, false, 2, false},
      {"a super admin with two-factor", true, true, 0, true},
      {"a level-1 world role with two-factor", true, false, 1, false},
      {"a level-3 world role with two-factor", true, false, 3, false},
  };
  // Each round sets all three inputs anew. Clearing Worlds matters because a level from an earlier
  // case would otherwise stay, and level 0 stands for having no role.
  for (const Case& c : cases) {
    g.me.TwoFactor = c.twoFactor;
    g.me.Roles.SuperAdmin = c.superAdmin;
    g.me.Roles.Worlds.clear();
    if (c.level) g.me.Roles.Worlds[s->w.ID] = c.level;
    // Three entities are needed, since the staff sections sit in different branches: the
    // unfinished site shows "Finish now" and the energy row, the finished bunker reaches
    // bunkerRow, and the other player's castle has the timers and the takeover.
    show(2);
    EXPECT_EQ(shown("Finish now"), c.staff) << c.who;
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "energy") != calls.end(), c.staff) << c.who;
    // Emptied first, so a value from the previous case cannot pass for a call made in this one.
    fireNow.reset();
    show(3);
    EXPECT_EQ(fireNow, std::optional<bool>(c.staff)) << c.who << ": \"Fire now\" on the own bunker";
    show(4);
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "takeover") != calls.end(), c.staff) << c.who;
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "adminTimers") != calls.end(), c.staff) << c.who;
  }
}

TEST_F(entityTest, TheCardsStatusLineReadsAnArmorysResearchBeforeItsQueue) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Research ends 124.5 s ahead, which rounds up to 125 s and reads "2m 05s". The half second is
  // slack: the text stays the same as long as the check comes less than 500 ms after now was
  // taken.
  auto armory = [&](int64_t id, int64_t owner, int research, std::vector<int> queue) {
    json a = ent(id, 12, "building", owner, 8, 8, 1);
    a["research"] = research, a["research_at"] = now + 124'500, a["research_queue"] = queue;
    return a;
  };
  ASSERT_TRUE(s->m->Apply("snapshot", json{{"type", "snapshot"},
                                           {"server_time", now},
                                           {"entities", {armory(1, 1001, 7, {8}), armory(2, 1001, 7, {}),
                                                         armory(3, 2002, 7, {8}), armory(4, 1001, 0, {8}),
                                                         ent(5, 10, "building", 1001, 9, 9)}}}
                                          .dump()));
  // The job count is the running research plus the waiting ones, so one of each gives 2, and no
  // count is shown when nothing waits. Armory 4 has research waiting but none running, which is
  // not enough for a line.
  const std::pair<int64_t, const char*> cases[] = {
      {1, "Researching: 2m 05s remaining (2 jobs)"},
      {2, "Researching: 2m 05s remaining"},
      {3, ""},  // not the player's
      {4, ""},  // nothing researched now
      {5, ""},  // not an armory
      {0, ""},  // nothing selected
  };
  for (auto [id, want] : cases) {
    s->sel = id;
    // The hook is asked directly with only the selection set, so no frame has to be drawn.
    EXPECT_EQ(slot(playHook.cardStatus, *s), want) << id;
  }
}

TEST_F(entityTest, TheUpgradeRowSendsTheOrderAndMarksTheQueueStale) {
  snapshot(json::array({ent(1, 99, "building", 1001, 6, 6), ent(2, 10, "building", 1001, 8, 8, 1)}));
  // Collects the ids the queueStale hook is called with, to show that a successful order reports
  // its building exactly once.
  std::vector<int64_t> stale;
  playHook.queueStale = [&](playScene&, int64_t id) { stale.push_back(id); };
  show(2);
  // The first frame only serves to learn where the row was drawn; the second clicks 20 px inside
  // that place. The width check stops the test when the label is missing, as looking it up would
  // otherwise give an empty rectangle.
  const rect r = kit.noted["Upgrade \u2192 Level 2"];
  ASSERT_GT(r.w, 0);
  show(2, int(r.x + 20), int(r.y + 20), true);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().op, "upgrade");
  EXPECT_EQ(out.back().fields, (json{{"entity", 2}}));
  // The toast and the stale mark are checked after the server's answer, not straight after the
  // click.
  answer(out.back().id, json::object());
  EXPECT_EQ(s->toast.text, "Upgrading the Sawmill.");
  EXPECT_EQ(stale, (std::vector<int64_t>{2}));

  // Short of wood: the click opens the shortage dialog and sends nothing.
  me->Wood = 10;
  // The earlier row's rectangle is used again, so the row must still be drawn in the same place.
  // Comparing the number of orders shows that the click sent none.
  const size_t before = out.size();
  show(2, int(r.x + 20), int(r.y + 20), true);
  EXPECT_EQ(out.size(), before);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Not enough resources");
}

TEST_F(entityTest, TheUpgradeRowsDetailsOpenTheUpgradeCard) {
  json site = ent(2, 10, "building", 1001, 8, 8, 2);
  // Water and bonus are set to values other than their defaults, so the checks at the end show
  // that the card takes them from the building.
  site["water"] = true, site["bonus"] = 3;
  snapshot(json::array({ent(1, 99, "building", 1001, 6, 6), site}));
  std::optional<infoState> card;
  playHook.openInfo = [&](playScene&, const infoState& c) { card = c; };
  show(2);
  // The tab is noted under "Details: " followed by the row's own label. Clicking 4 px from its
  // left edge must open the card, where a click on the row itself would send the order.
  const rect tab = kit.noted["Details: Upgrade \u2192 Level 3"];
  ASSERT_GT(tab.w, 0);
  show(2, int(tab.x + 4), int(tab.y + 20), true);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->kind, "upgrade");
  // The building is at level 2 and the card is about the level it would reach.
  EXPECT_EQ(card->level, 3);
  EXPECT_EQ(card->building, "sawmill");
  EXPECT_TRUE(card->water);
  EXPECT_EQ(card->bonus, 3);
}

}  // namespace
}  // namespace qm::desk
