// The sections of own buildings: the queue section and its reads, the
// castle's worker and settler rows, a work site's buttons, the training and
// research lists, and the activity log, drawn in the column as the player
// sees them (pictures under orders/ of the test output).
#include <gtest/gtest.h>

#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/activity.h"
#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/orders/queues.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/sidepanel.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// An entity of the fixture with more members.
json with(json e, const json& more) {
  // Members in more replace those of the same name. The entity is taken by value, so the caller's
  // object stays as it was.
  e.update(more);
  return e;
}

// A test puts entities on the map with snapshot, draws a frame with show, looks at the orders
// sent, feeds a reply with answer and draws again to see its effect.
class sectionsTest : public testing::ordersTest {
 protected:
  void SetUp() override {
    ordersTest::SetUp();
    installQueueMarks();
    g.h = 1600;  // the whole column on the screen
    auto& t = cat->Book.Training;
    // Two castle places, so that two jobs are enough to fill its queue.
    t.MaxQueue = 5, t.MaxCastleQueue = 2, t.QueuePerLevel = 1;
    t.TrainableAt["barracks"] = {76, 77, 78};
    t.MaxTierByLevel = {1, 2, 3};
    t.KingTech = 5;
    t.SettlerTech = 6;
    cat->Book.Combat.King = {.CostGrowthPct = 10, .CostRoundTo = 50};
    cat->Book.Settlers = {.Cost = {100, 0, 100, 100}, .Seconds = 3600, .MaxCastles = 3};
    // The first value is the 5 in "Workers: 3 of 5".
    cat->Book.Buildings.WorkSlots = {5, 7, 9};
    auto& w = cat->Book.Economy.Workers;
    w.Cost["lumberjack"] = {100, 0, 0, 40};
    w.BaseSeconds = 30;
    auto unit = [&](int64_t id, const char* role, const char* name, game::Resources cost) {
      game::CatObject& o = cat->Objects[id];
      o.ID = id, o.Kind = "unit", o.Role = role, o.Name = name, o.Race = 3, o.Buildable = true, o.Cost = cost;
    };
    unit(76, "infantry", "Militia", {40, 20, 0, 0});
    unit(77, "infantry", "Pikeman", {60, 40, 10, 20});
    unit(78, "infantry", "Guard", {80, 40, 10, 20});
    unit(83, "king", "King", {0, 0, 1000, 0});
    cat->Book.Objects.ByID["83"].Unit = game::UnitRule{.Class = "infantry", .Special = "king"};
    game::CatObject& armory = cat->Objects[12];
    armory.ID = 12, armory.Kind = "building", armory.Role = "armory", armory.Name = "Armory";
    cat->Techs.push_back(game::Tech{.ID = 5, .Name = "Royal Lineage"});
    cat->Techs.push_back(game::Tech{.ID = 6, .Name = "Pioneers"});
    cat->Techs.push_back(game::Tech{.ID = 12, .Name = "War Banners"});
    // Runs after the objects and technologies above have been added.
    cat->index();
    me->Race = 3;
    me->Gold = 5000;
    // The fourth number counts lumberjacks: one is idle in the village.
    me->Villages = {game::Village{6, 6, {0, 0, 0, 1}}};
    me->Idle = {0, 0, 0, 1};
    me->Working = {0, 0, 0, 3};
    s->m->SetSkew(0);
  }
  // Selects the entity and draws one frame. The labels are cleared first, so shown and click see
  // this frame only. The default mouse position lies off the screen and touches nothing.
  void show(int64_t id, int mx = -100, int my = -100, bool click = false) {
    s->sel = id;
    kit.noted.clear();
    frame(mx, my, click, [&] { drawSideBody(*s, g, img, 0); });
  }
  // The orders sent with this op.
  std::vector<sent> sentOf(const std::string& op) const {
    // Copies in sending order: the first element is the oldest order and back() the latest.
    std::vector<sent> r;
    for (const sent& o : out)
      if (o.op == op) r.push_back(o);
    return r;
  }
  int64_t now() const { return s->m->ServerNow(); }
  void click(const std::string& label, int64_t id) {
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    // Copied, because show clears the labels before it draws. The label must come from an earlier
    // frame, so a show has to precede a click.
    const rect b = kit.noted[label];
    show(id, int(b.x + b.w / 2), int(b.y + b.h / 2), true);
  }
};

TEST_F(sectionsTest, TheQueueIsReadAtOnceThenEveryFourSecondsOrWhenStaleAndSetsTheServersClock) {
  // The map entity says 2 jobs while no answer has come, which is what brings up the reading note.
  snapshot(json::array({with(ent(1, 99, "building", 1001, 6, 6), json{{"queue", 2}})}));
  show(1);
  ASSERT_EQ(sentOf("queue").size(), 1u);
  EXPECT_EQ(sentOf("queue")[0].fields, json({{"entity", 1}}));
  EXPECT_TRUE(shown("Reading the queue..."));
  show(1);
  EXPECT_EQ(sentOf("queue").size(), 1u) << "one read in flight at a time";
  // The answer's clock runs 1.5 s ahead of ours: the model takes the offset.
  const int64_t local = now();
  // The first job ends 61.5 s after local time, which is 60 s on a server clock 1.5 s ahead. The
  // second ends 3540 s after the first, hence 59 minutes.
  answer(sentOf("queue")[0].id, {{"items", {{{"kind", "worker"}, {"type", 4}, {"ready_at", local + 61'500}},
                                            {{"kind", "settler"}, {"type", 0}, {"ready_at", local + 3'601'500}}}},
                                 {"now", local + 1500}, {"slots", 2}, {"member_slots", 4}});
  // The local clock is read again when the answer arrives, so the offset is only near 1500.
  EXPECT_NEAR(double(s->m->Skew()), 1500, 300);
  EXPECT_NEAR(double(ordersOf(*s).queues[1].skew), 1500, 300);
  show(1);
  EXPECT_EQ(sentOf("queue").size(), 1u) << "not before 4 s";
  EXPECT_TRUE(shown("Training Queue (2 / 2)"));
  EXPECT_TRUE(shown("1. Lumberjack  1m 00s"));
  EXPECT_TRUE(shown("2. Settler  59m 00s")) << "its own hour after the first job";
  shot(img, "column-queue-full");
  // The label counts 1 because no work site is on the map, leaving just the idle one. The click
  // must send nothing with 2 of 2 places taken.
  click("Lumberjack (1, 1 idle)", 1);
  EXPECT_TRUE(sentOf("train_worker").empty()) << "the queue is full";
  // Makes the record 5 s old instead of waiting, just past the 4 s limit.
  ordersOf(*s).queues[1].at -= std::chrono::seconds(5);
  show(1);
  EXPECT_EQ(sentOf("queue").size(), 2u);
  answer(sentOf("queue")[1].id, {}, "busy");  // a refusal keeps the old answer
  // The refused read counts its 4 s from when it was sent, so this draw sends nothing and the
  // third read below comes from the stale mark alone.
  show(1);
  EXPECT_TRUE(shown("Training Queue (2 / 2)"));
  // An accepted order marks the queue stale: read at the next draw.
  slot(playHook.queueStale, *s, 1);
  show(1);
  EXPECT_EQ(sentOf("queue").size(), 3u);
  // An answer without the server's time takes the jobs but leaves the clock.
  answer(sentOf("queue")[2].id, {{"items", json::array()}, {"slots", 2}});
  EXPECT_NEAR(double(s->m->Skew()), 1500, 300);
  EXPECT_TRUE(ordersOf(*s).queues[1].q.Items.empty());
}

TEST_F(sectionsTest, StatusLineAndCrownFollowTheAnswer) {
  snapshot(json::array({with(ent(2, 11, "building", 1001, 8, 6), json{{"queue", 4}})}));
  std::string crownTip;
  // Takes the place of the crown heading: it keeps the tip for the checks and still draws the
  // title.
  playHook.headingCrown = [&](playScene&, panel& p, const std::string& text, const std::string& tip) {
    crownTip = tip;
    p.heading(text);
  };
  show(2);
  const int64_t t = now();
  json items = json::array();
  // The jobs end 47, 93, 139 and 185 s after t. The status line takes the last end, 3m 05s, and
  // not a sum. Rounding up hides the moments that pass while the test runs.
  for (int i = 1; i <= 4; ++i) items.push_back({{"kind", "unit"}, {"type", 76}, {"ready_at", t + 46'000 * i + 1000}});
  answer(sentOf("queue")[0].id, {{"items", items}, {"now", t}, {"slots", 5}, {"member_slots", 7}});
  show(2);
  EXPECT_EQ(queueStatusText(*s, *s->m->Get(2)), "Training: 3m 05s remaining (4 jobs)");
  // The crown appears because 5 places are fewer than the 7 for members.
  EXPECT_EQ(crownTip, "World members get up to 7 places in this queue");
  EXPECT_EQ(slot(playHook.cardStatus, *s), "Training: 3m 05s remaining (4 jobs)");
  crownTip.clear();
  answer(sentOf("queue").back().id, {});  // nothing new: no crown without "member_slots" above "slots"
  // Equal counts must not bring the crown: the member count has to be strictly larger than the 5
  // places.
  ordersOf(*s).queues[2].q.MemberSlots = 5;
  show(2);
  EXPECT_TRUE(crownTip.empty());
}

TEST_F(sectionsTest, WorkSiteButtonsAskForTheirTargets) {
  snapshot(json::array({with(ent(3, 10, "building", 1001, 8, 8), json{{"workers", 3}})}));
  show(3);
  EXPECT_TRUE(shown("Workers: 3 of 5"));
  EXPECT_TRUE(shown("You have 1 idle lumberjack."));
  shot(img, "column-worksite");
  // Three workers and one idle make 4 the highest target, so +10 asks for 4 and not 13.
  click("+10", 3);
  ASSERT_EQ(sentOf("workers").size(), 1u);
  EXPECT_EQ(sentOf("workers")[0].fields, json({{"entity", 3}, {"n", 4}}));
  // The order above has no answer yet, so the map still says 3 workers; 3 - 10 stops at 0.
  click("-10", 3);
  EXPECT_EQ(sentOf("workers").back().fields, json({{"entity", 3}, {"n", 0}}));
  answer(sentOf("workers").back().id, {{"workers", 0}});
  EXPECT_EQ(s->toast.text, "0 lumberjacks at work.");
  EXPECT_TRUE(sentOf("queue").empty()) << "a work site has no queue to read";
  // With no idle lumberjack +1 and +10 ask for nothing.
  me->Villages[0].Idle = {0, 0, 0, 0};
  show(3);
  click("+1", 3);
  // Still the two orders sent above.
  EXPECT_EQ(sentOf("workers").size(), 2u);
}

TEST_F(sectionsTest, BarracksRowsGiveTheirReasonsInOrder) {
  cat->Book.Training.RequireMilitaryScience = true;
  cat->Book.Training.TierTechs = {11, 12};
  // The castle is on the map because unit technologies are looked up there. It has none, so tiers
  // 2 and 3 lack 11 and 12.
  snapshot(json::array({ent(1, 99, "building", 1001, 6, 6), ent(2, 11, "building", 1001, 8, 6)}));
  show(2);
  answer(sentOf("queue")[0].id, {{"items", json::array()}, {"now", now()}, {"slots", 5}});
  show(2);
  // The reasons themselves are the training rules' (their own tests); here
  // a row with one sends nothing and one without sends "train".
  shot(img, "column-barracks");
  click("Guard (tier 3)", 2);
  click("Pikeman (tier 2)", 2);
  EXPECT_TRUE(sentOf("train").empty());
  // Tier 1 has no entry in TierTechs, so this row alone is free to send.
  click("Militia (tier 1)", 2);
  ASSERT_EQ(sentOf("train").size(), 1u);
  EXPECT_EQ(sentOf("train")[0].fields, json({{"entity", 2}, {"type", 76}}));
  answer(sentOf("train")[0].id, {});
  EXPECT_EQ(s->toast.text, "Training a Militia.");
  // A full queue disables every row.
  snapshot(json::array({ent(1, 99, "building", 1001, 6, 6), with(ent(2, 11, "building", 1001, 8, 6), json{{"queue", 5}})}));
  show(2);
  // No newer answer has come, so the cached list is still empty. The 5 jobs in the map entity
  // against 5 places are what stop the order.
  click("Militia (tier 1)", 2);
  EXPECT_EQ(sentOf("train").size(), 1u);
}

TEST_F(sectionsTest, AKingAsksFirstAndCostsMoreForEachOneTrained) {
  std::vector<int> pricesAsked;
  // Records the price offered for each question, so the growth can be checked without reading the
  // dialog's text.
  playHook.kingTrainLines = [&](playScene&, const game::CatObject&, const game::Resources& price, int) {
    pricesAsked.push_back(int(price.Gold));
    return std::vector<std::string>{"This king costs " + std::to_string(price.Gold) + " gold."};
  };
  // Technology 5 opens the king; without it the click would bring no question.
  snapshot(json::array({with(ent(1, 99, "building", 1001, 6, 6), json{{"techs", {5, 6}}})}));
  // Two kings raise 1000 to 1100 and then 1210, before rounding.
  me->KingsTrained = 2;
  show(1);
  answer(sentOf("queue")[0].id, {{"items", json::array()}, {"now", now()}, {"slots", 2}});
  show(1);
  click("King", 1);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Train a king?");
  EXPECT_EQ(pricesAsked.back(), 1250);  // 1000 × 1.1², up to 50
  EXPECT_TRUE(sentOf("train").empty()) << "nothing before the answer";
  shot(img, "column-king");
  ASSERT_EQ(s->dlg->buttons[0].label, "Train the king");
  // Calls the first button's action directly, as pressing it would. This is the moment the order
  // goes out.
  s->dlg->buttons[0].fn();
  ASSERT_EQ(sentOf("train").size(), 1u);
  EXPECT_EQ(sentOf("train")[0].fields, json({{"entity", 1}, {"type", 83}}));
  // Without growth the order goes at once.
  s->dlg.reset();
  // With no growth the price never rises, so there is nothing to ask about.
  cat->Book.Combat.King.CostGrowthPct = 0;
  show(1);
  click("King", 1);
  EXPECT_FALSE(s->dlg);
  EXPECT_EQ(sentOf("train").size(), 2u);
}

TEST_F(sectionsTest, CastleTrainsWorkersAndSettlersInItsQueue) {
  snapshot(json::array({with(ent(1, 99, "building", 1001, 6, 6), json{{"techs", {6}}}),
                        with(ent(3, 10, "building", 1001, 8, 8), json{{"workers", 3}})}));
  show(1);
  answer(sentOf("queue")[0].id, {{"items", json::array()}, {"now", now()}, {"slots", 2}});
  show(1);
  // The total is the 3 at the work site plus the 1 idle.
  EXPECT_TRUE(shown("Lumberjack (4, 1 idle)"));
  EXPECT_TRUE(shown("Settler (used 0 of 3)"));
  shot(img, "column-castle-rows");
  click("Lumberjack (4, 1 idle)", 1);
  ASSERT_EQ(sentOf("train_worker").size(), 1u);
  EXPECT_EQ(sentOf("train_worker")[0].fields, json({{"entity", 1}, {"type", 4}}));
  answer(sentOf("train_worker")[0].id, {});
  EXPECT_EQ(s->toast.text, "Training a lumberjack.");
  // The accepted order changed the queue, so the cached answer is outdated at once and the next
  // draw reads it again.
  EXPECT_TRUE(ordersOf(*s).queues[1].stale);
  click("Settler (founds a new castle)", 1);
  EXPECT_EQ(sentOf("train_settler").size(), 1u);
}

TEST_F(sectionsTest, ArmoryShowsItsResearchAndWhenItsQueueIsFull) {
  std::string opened;
  playHook.openResearchAt = [&](playScene&, const game::Entity& a) { opened = std::to_string(a.ID); };
  // The whole research state comes from the map entity here. 90.5 s is rounded up to 91 s, or 1m
  // 31s.
  snapshot(json::array({with(ent(4, 12, "building", 1001, 9, 6), json{{"research", 12}, {"research_at", now() + 90'500}, {"research_queue", {6}}})}));
  show(4);
  EXPECT_TRUE(shown("Researching War Banners: 1m 31s left."));
  EXPECT_TRUE(shown("The research queue is full.")) << "one place without an answer";
  // One running and one waiting research make 2 jobs, but the time is that of the running one.
  EXPECT_EQ(queueStatusText(*s, *s->m->Get(4)), "Researching: 1m 31s remaining (2 jobs)");
  answer(sentOf("queue")[0].id, {{"items", json::array()}, {"now", now()}, {"slots", 3}});
  show(4);
  // The answer raises the places from 1 to 3, and two researches no longer fill them.
  EXPECT_FALSE(shown("The research queue is full."));
  shot(img, "column-armory");
  click("Research", 4);
  EXPECT_EQ(opened, "4");
}

// The selection card's line is the queue's own: once the queue has answered,
// a research it says has ended shows no line, whatever the map record says.
TEST_F(sectionsTest, TheCardsLineIsTheQueuesOwn) {
  snapshot(json::array({with(ent(4, 12, "building", 1001, 9, 6),
                             json{{"research", 12}, {"research_at", now() + 90'500}, {"research_queue", {6}}})}));
  s->sel = 4;
  // No frame is drawn: asking for the card's text is enough to send the read checked below.
  EXPECT_EQ(slot(playHook.cardStatus, *s), "Researching: 1m 31s remaining (2 jobs)") << "before the answer";
  ASSERT_EQ(sentOf("queue").size(), 1u);
  answer(sentOf("queue")[0].id,
         {{"items", {{{"kind", "research"}, {"type", 12}, {"ready_at", now() - 1000}}}}, {"now", now()}, {"slots", 3}});
  // The answer lists one job that ended 1 s ago. As the list is not empty, the map entity is not
  // consulted, and zero time left gives no text.
  EXPECT_EQ(slot(playHook.cardStatus, *s), "");
}

class activityTest : public sectionsTest {};

// Goes from the right to read, through a good answer, a refusal and a world that keeps no log, to
// an answer that arrives after the selection has moved on.
TEST_F(activityTest, OwnersReadTheLogEveryTenSecondsAndLateAnswersAreDropped) {
  snapshot(json::array({ent(3, 10, "building", 1001, 8, 8), ent(9, 10, "building", 2002, 9, 9)}));
  EXPECT_TRUE(canReadActivity(*s, *s->m->Get(3)));
  EXPECT_FALSE(canReadActivity(*s, *s->m->Get(9))) << "another player's, without staff rights";
  // Staff read others' logs with two-factor sign-in, as super admins or at
  // role level 2 in this world exactly.
  s->w.ID = "w1";
  // Two-factor is needed in both ways in: a super admin without it is refused, and so is level 2
  // without it. Level 3 is refused even with it.
  struct staffCase {
    bool twoFactor, super;
    int level;
    bool reads;
  } staff[] = {{false, true, 0, false}, {true, false, 2, true}, {true, false, 3, false}, {true, true, 0, true},
               {false, false, 2, false}};
  for (const staffCase& k : staff) {
    g.me.TwoFactor = k.twoFactor;
    g.me.Roles.SuperAdmin = k.super;
    g.me.Roles.Worlds = {{"w1", k.level}};
    EXPECT_EQ(canReadActivity(*s, *s->m->Get(9)), k.reads) << k.twoFactor << k.super << k.level;
  }
  // Drops the staff rights, so the reads below rest on ownership alone.
  g.me = {};
  show(3);
  ASSERT_EQ(sentOf("activity").size(), 1u);
  EXPECT_TRUE(shown("Reading the log..."));
  answer(sentOf("activity")[0].id, {{"entity", 3}, {"kept", 20}, {"days", 7}, {"enabled", true},
                                    {"lines", {{{"at", 0}, {"text", "Raided by \xee\x80\x80mira\xee\x80\x81."}}}}});
  show(3);
  bool stripped = false;
  // The label has other text before the message, so only its end is compared. The marks around the
  // name must be gone.
  for (const auto& [label, r] : kit.noted) stripped = stripped || label.ends_with("  Raided by mira.");
  EXPECT_TRUE(stripped);
  shot(img, "activity-log");
  show(3);
  EXPECT_EQ(sentOf("activity").size(), 1u) << "not before 10 s";
  // Moves the log's time back 11 s, past its 10 s limit, instead of waiting.
  ordersOf(*s).act.at -= std::chrono::seconds(11);
  show(3);
  ASSERT_EQ(sentOf("activity").size(), 2u);
  answer(sentOf("activity")[1].id, {}, "forbidden");
  show(3);
  EXPECT_TRUE(shown("Forbidden."));
  shot(img, "activity-error");
  ordersOf(*s).act.at -= std::chrono::seconds(11);
  show(3);
  // The answer carries a line although keeping is off; the notice must appear all the same.
  answer(sentOf("activity")[2].id, {{"enabled", false}, {"lines", {{{"at", 0}, {"text", "kept anyway"}}}}});
  show(3);
  EXPECT_TRUE(shown("Activity is not being kept in this world."));
  shot(img, "activity-off");

  // A read in flight for another object: its answer changes nothing.
  ordersOf(*s).act.at -= std::chrono::seconds(11);
  show(3);
  // Keeps the number of the read for object 3, so it can be answered after object 5 has been
  // selected.
  const int64_t late = sentOf("activity").back().id;
  snapshot(json::array({ent(3, 10, "building", 1001, 8, 8), ent(5, 10, "building", 1001, 7, 8)}));
  show(5);
  answer(late, {{"enabled", true}, {"lines", {{{"at", 0}, {"text", "late"}}}}});
  // The log now belongs to 5 and has no view yet. Taking the late answer would show object 3's
  // lines under object 5.
  EXPECT_EQ(ordersOf(*s).act.for_, 5);
  EXPECT_FALSE(ordersOf(*s).act.view);
}

}  // namespace
}  // namespace qm::desk
