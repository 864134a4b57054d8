// The tutorial's step table, its claim, worker and spot rules, and the first fight.
#include <gtest/gtest.h>

#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/tutorial/tutorial_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Feeds made-up tutorial views, map snapshots and server answers to the tutorial and checks the
// step, text, click targets and orders that come out. A test opens a run with start, moves with
// jump to the step it needs, and calls tutTick once to enter it, since a jump alone leaves it
// unentered. Time passes only where a test moves now, so timeouts are exact. Sent orders collect
// in out until answer replies to one by its id. The fight tests build on this with a barracks
// already standing and a shared helper that trains the troop.
class tutSteps : public testing::tutorialTest {};

TEST_F(tutSteps, TheTableFromTheRecord) {
  // The plain table is 2 opening steps, 5 for each of four resource buildings and 4 closing ones:
  // 2 + 20 + 4 = 26. That is why the sawmill runs from index 2 to 6 and the windmill starts at 7.
  auto plain = keys(tutStepsFor(parseTutView(view().dump()).value()));
  ASSERT_EQ(plain.size(), 26u);
  EXPECT_EQ(plain[0], "welcome");
  EXPECT_EQ(plain[1], "intro");
  EXPECT_EQ(plain[2], "sawmill.menu");
  EXPECT_EQ(plain[6], "sawmill.done");
  EXPECT_EQ(plain[7], "windmill.menu");
  EXPECT_EQ((std::vector<std::string>(plain.end() - 4, plain.end())),
            (std::vector<std::string>{"bar", "social", "menu", "goodbye"}));

  // With quests, claim and claimw take the place of done, so a building has 6 steps instead of 5.
  // The fight's 8 steps then begin at 2 + 4 * 6 = 26, and the 4 closing steps bring the total to
  // 26 + 8 + 4 = 38.
  auto all = keys(tutStepsFor(parseTutView(view(0, true, true, true).dump()).value()));
  ASSERT_EQ(all.size(), 38u);
  EXPECT_EQ((std::vector<std::string>(all.begin() + 2, all.begin() + 9)),
            (std::vector<std::string>{"sawmill.menu", "sawmill.spot", "sawmill.claim", "sawmill.select",
                                      "sawmill.assign", "sawmill.claimw", "windmill.menu"}));
  EXPECT_EQ((std::vector<std::string>(all.begin() + 26, all.begin() + 34)),
            (std::vector<std::string>{"mil.menu", "mil.spot", "mil.select", "mil.train", "mil.unit", "mil.move",
                                      "mil.attack", "mil.warn"}));
  // With the military building but no creature to fight, the lesson stops at mil.trained instead
  // of going on to unit, move, attack and warn.
  auto five = keys(tutStepsFight(parseTutView(view(0, false, true, false).dump()).value()));
  EXPECT_EQ(five, (std::vector<std::string>{"mil.menu", "mil.spot", "mil.select", "mil.train", "mil.trained"}));
  tutView v = parseTutView(view(0, false, true, true).dump()).value();
  // Both a unit type and a military role are needed. Each is blanked in turn, and either one
  // missing removes the whole fight rather than part of it.
  v.Unit = 0;
  EXPECT_TRUE(tutStepsFight(v).empty());
  v.Unit = 70, v.Military.clear();
  EXPECT_TRUE(tutStepsFight(v).empty());
}

TEST_F(tutSteps, OnlyTheSawmillUsesTheFirstRowsTexts) {
  start(view(0, true));
  jump("sawmill.menu");
  tutTick(*s);
  EXPECT_EQ(text(), "First, let's build a sawmill. Scroll the Build menu with the mouse wheel to find the sawmill, "
                    "then click it.");
  // No tick follows this change: text and click targets are worked out from the scene at each
  // call, so folding the menu redirects both to its toggle at once.
  s->buildMin = true;
  EXPECT_EQ(text(), "First, let's build a sawmill. Click the + button to open the Build menu.");
  testing::expectRect(tutStepNow(*s)->click(*s)[0], tutBuildToggle(*s));
  s->buildMin = false;
  jump("windmill.menu");
  tutTick(*s);
  EXPECT_TRUE(text().starts_with("Let's build the rest of the resource buildings. Next, a windmill."));
  // A mark is the rectangle where a widget was drawn. Once the windmill's entry has one, the text
  // stops telling the player to look for it and asks for the click.
  tutMarks["build:windmill"] = rect{80, 300, 200, 60};
  EXPECT_TRUE(text().ends_with("Click the windmill in the Build menu.")) << text();
  jump("sawmill.claim");
  EXPECT_TRUE(tutStepNow(*s)->text(*s).starts_with("Quests are a great opportunity"));
  jump("windmill.claim");
  EXPECT_TRUE(tutStepNow(*s)->text(*s).starts_with("You just built a windmill."));
}

TEST_F(tutSteps, AClaimStepEndsWhenItsQuestWasSeenCompleteOrStaysUnlisted) {
  start(view(0, true));
  jump("sawmill.claim");
  // Set to a real time first, so that the reset to the zero time point on entering the step can be
  // seen.
  questsOf(*s).at = playClock::now();
  tutTick(*s);
  EXPECT_EQ(questsOf(*s).at, playClock::time_point{}) << "entering asks for the list again";
  auto list = [&](const char* state) {
    questsOf(*s).list = state ? json::array({{{"id", "q_sawmill"}, {"state", state}}}) : json::array();
  };
  struct row {
    const char* state;
    bool askedAgain;
    int secs;
    bool done;
  };
  // A listed quest never seen complete keeps the step; an unlisted one ends it after 15 s once asked again.
  for (const row& r : {row{"active", true, 60, false}, row{nullptr, false, 60, false}, row{nullptr, true, 10, false},
                       row{nullptr, true, 16, true}}) {
    SCOPED_TRACE(::testing::Message() << (r.state ? r.state : "unlisted") << " " << r.secs);
    // What was seen complete outlasts a single call, so it is cleared before each row; otherwise
    // one case could decide the next.
    t().claimSeen.clear();
    list(r.state);
    // The zero time point stands for a list that has not come back since it was asked for. Without
    // a fresh answer a missing quest proves nothing, so the step holds even after 60 s.
    questsOf(*s).at = r.askedAgain ? playClock::now() : playClock::time_point{};
    now = t().enteredAt + std::chrono::seconds(r.secs);
    EXPECT_EQ(tutClaimed(*s, "q_sawmill"), r.done);
  }
  t().claimSeen.clear();
  // With no time elapsed since entry, the 15 s rule cannot end the step, so the results below come
  // from the remembered complete state alone.
  now = t().enteredAt;
  list("complete");
  // This call matters beyond its result: it is the one that records the quest as seen complete,
  // which the next call relies on.
  EXPECT_FALSE(tutClaimed(*s, "q_sawmill"));
  list("claimed");
  EXPECT_TRUE(tutClaimed(*s, "q_sawmill")) << "seen complete, then anything else";
  t().claimSeen.clear();
  list("complete");
  EXPECT_FALSE(tutClaimed(*s, "q_sawmill"));
  list(nullptr);
  EXPECT_TRUE(tutClaimed(*s, "q_sawmill")) << "seen complete, then gone";
  // The step's quest leads the list while it is entered; clicks go to its claim button.
  EXPECT_EQ(slot(playHook.tutStepQuest, *s), "q_sawmill");
  tutMarks["claim:q9"] = rect{0, 300, 10, 10};
  tutMarks["claim:q8"] = rect{0, 200, 10, 10};
  EXPECT_EQ(tutStepNow(*s)->click(*s)[0].y, 200) << "without its own mark: every claim button, top first";
  tutMarks["claim:q_sawmill"] = rect{0, 500, 10, 10};
  EXPECT_EQ(tutStepNow(*s)->click(*s).size(), 1u);
}

TEST_F(tutSteps, TheWorkerGoal) {
  start(view(0));
  snapshot(json::array({ent(601, int(byRole["sawmill"]), "building", 1001, 8, 8, 5)}));
  struct row {
    int level;
    int idle, inside;
    int goal;
  };
  // The goal is the idle workers plus those already inside, 2 + 1 = 3, but at least 1 when there
  // are none. A large idle crowd is capped according to the building's level: 20 idle give 9 at
  // level 5, and 30 give 7 at level 2.
  for (const row& r : {row{5, 20, 0, 9}, row{1, 2, 1, 3}, row{1, 0, 0, 1}, row{2, 30, 0, 7}}) {
    snapshot(json::array({ent(601, int(byRole["sawmill"]), "building", 1001, 8, 8, r.level)}));
    json e = ent(601, int(byRole["sawmill"]), "building", 1001, 8, 8, r.level);
    e["workers"] = r.inside;
    snapshot(json::array({e}));
    me->Idle = {0, 0, 0, r.idle};  // lumberjacks: wood's slot
    goalFor(*s, "sawmill");
    EXPECT_EQ(t().goal, r.goal) << r.level << " " << r.idle << " " << r.inside;
  }
  t().goal = 4;
  goalFor(*s, "windmill");
  EXPECT_EQ(t().goal, 4) << "no building: the goal keeps its value";
}

TEST_F(tutSteps, SpotTextsAndNouns) {
  start(view(0));
  jump("sawmill.spot");
  tutTick(*s);
  ASSERT_TRUE(sentOp("tutorial_spot", "sawmill"));
  EXPECT_TRUE(text().ends_with("next to trees. Looking for the best spot...")) << text();
  // While the spot request is unanswered the player is held back briefly; after 7 s the whole map
  // becomes clickable, so a slow answer cannot block the lesson.
  EXPECT_TRUE(tutSpotClick(*s, "sawmill").empty()) << "nothing to click in the first 6 s";
  now += std::chrono::seconds(7);
  EXPECT_TRUE(text().ends_with("Click a free spot near your castle to build your sawmill.")) << text();
  ASSERT_EQ(tutSpotClick(*s, "sawmill").size(), 1u);
  testing::expectRect(tutSpotClick(*s, "sawmill")[0], tutMapRect(*s));
  t().spots["sawmill"] = tutSpot{.X = 8, .Y = 9, .Nodes = 0};
  EXPECT_NE(text().find("There is no tree beside this spot"), std::string::npos) << text();
  // The bonus shown is nodes times the percentage for one node: 3 * 5 = 15. The water bonus is
  // reported separately and not added to it.
  t().spots["sawmill"] = tutSpot{.X = 8, .Y = 9, .Nodes = 3, .BonusPct = 5, .Water = true, .WaterPct = 25};
  EXPECT_NE(text().find(" This spot is next to 3 trees, so you get the bonus 3 times over (+15% for every worker "
                        "here). It is also near water, so it collects 25% faster. Click the lit tile to build."),
            std::string::npos)
      << text();
  // A known spot narrows the click target from the whole map to that single cell.
  testing::expectRect(tutSpotClick(*s, "sawmill")[0], tutCell(*s, 8, 9));
  EXPECT_EQ(buildOf(*s).buildSel->Role, "sawmill") << "the spot step chooses the building";
  jump("windmill.spot");
  tutTick(*s);
  EXPECT_NE(text().find("next to berry bushes, and a speed bonus while building next to water."), std::string::npos)
      << text();
  EXPECT_EQ(natureNoun(1, 1), "tree");
  EXPECT_EQ(natureNoun(186, 2), "iron nodes");
  // An unknown node type falls back to a general word instead of an empty one.
  EXPECT_EQ(natureNoun(999, 1), "node");
}

TEST_F(tutSteps, ASelectionTheStepDidNotSeeMadeIsUndoneForTwoSeconds) {
  start(view(0));
  snapshot(json::array({ent(601, int(byRole["sawmill"]), "building", 1001, 8, 8)}));
  jump("sawmill.select");
  tutTick(*s);
  s->sel = 601;  // selected right after building
  // The selection appeared without the pick hook having run, so this tick clears it and the step
  // stays, giving the player the chance to make the click.
  tutTick(*s);
  EXPECT_EQ(s->sel, 0);
  EXPECT_EQ(key(), "sawmill.select");
  // Half a second is still inside the two seconds, so it is the pick hook, not the passing of
  // time, that lets the next selection stand.
  now += std::chrono::milliseconds(500);
  slot(playHook.tutPicked, *s);  // the player's own click on the map
  s->sel = 601;
  tutTick(*s);
  EXPECT_EQ(key(), "sawmill.assign") << "a click of the player's own ends the step";
}

TEST_F(tutSteps, TheBarStepLetsPressesThroughOnlyOnThePhone) {
  start(view(0));
  jump("bar");
  tutTick(*s);
  tutMarks["resources"] = rect{300, 0, 400, 48};
  EXPECT_TRUE(tutStepNow(*s)->click(*s).empty());
  // The step is not entered again; the same rectangle is offered or withheld by the setting as it
  // stands at the call.
  g.cfg.Mobile = true;
  EXPECT_EQ(tutStepNow(*s)->click(*s).size(), 1u);
  g.cfg.Mobile = false;
}

// ---- the first fight ----

class tutFight : public testing::tutorialTest {
 protected:
  // The base set-up must run before start. The barracks is placed here so that tests can jump
  // straight to the steps that need one.
  void SetUp() override {
    tutorialTest::SetUp();
    start(view(0, false, true, true));
    snapshot(json::array({ent(700, int(byRole["barracks"]), "building", 1001, 8, 6)}));
  }
  // Leaves the troop 801 trained and the request for the creature as the newest entry in out,
  // which callers answer through out.back(). A failed ASSERT in here returns from this helper
  // only, not from the calling test.
  void train() {
    jump("mil.train");
    tutTick(*s);
    game::Entity b;
    b.ID = 700;
    tutTrain(*s, b);
    tutTrain(*s, b);
    ASSERT_EQ(out.size(), 1u) << "a second click while the order is on its way sends nothing";
    ASSERT_EQ(out[0].op, "tutorial_train");
    EXPECT_EQ(out[0].fields["entity"], 700);
    answer(out[0].id, json{{"unit", {{"id", 801}, {"ruined", true}}}});
  }
};

TEST_F(tutFight, TheMilitaryBuildingIsFreeUntilOneIsOwned) {
  snapshot(json::array());
  EXPECT_TRUE(tutFreeBuild(*s, "barracks"));
  EXPECT_FALSE(tutFreeBuild(*s, "sawmill"));
  EXPECT_FALSE(tutFreeBuild(*s, ""));
  EXPECT_TRUE(buildPrice(*s, kind("barracks"), *me).second) << "the build menu asks the tutorial";
  snapshot(json::array({ent(700, int(byRole["barracks"]), "building", 1001, 8, 6)}));
  EXPECT_FALSE(tutFreeBuild(*s, "barracks"));
  snapshot(json::array());
  // The barracks is gone again at this point, so the refusal that follows can only come from the
  // run having ended.
  tutFinish(*s, "skip");
  EXPECT_FALSE(tutFreeBuild(*s, "barracks"));
}

TEST_F(tutFight, TheFreeTroopOnlyInTheEnteredTrainingStep) {
  EXPECT_FALSE(tutFreeTrain(*s, 70));
  jump("mil.train");
  EXPECT_FALSE(tutFreeTrain(*s, 70)) << "not entered yet";
  tutTick(*s);
  EXPECT_TRUE(tutFreeTrain(*s, 70));
  // Only the unit type named by the view, 70 here, is free.
  EXPECT_FALSE(tutFreeTrain(*s, 71));
  game::Entity b = *s->m->Get(700);
  EXPECT_EQ(slot(playHook.tutFreeTroop, *s, b), 70);
  tutTrain(*s, b);
  // The refusal must also release the guard against double clicks, or the second tutTrain below
  // would send nothing.
  answer(out[0].id, json(), "busy");
  EXPECT_FALSE(t().trained);
  EXPECT_TRUE(s->toast.bad) << "a refusal is a red toast";
  out.clear();
  tutTrain(*s, b);
  EXPECT_EQ(out.size(), 1u) << "the free entry can be clicked again";
}

TEST_F(tutFight, TrainingAsksForTheFoeAndARefusalEndsTheFight) {
  train();
  EXPECT_TRUE(t().trained);
  EXPECT_EQ(t().unitID, 801);
  ASSERT_TRUE(sentOp("tutorial_ruined"));
  answer(out.back().id, json(), "no_room");
  EXPECT_TRUE(t().foeFailed);
  tutTick(*s);  // trained: the step ends
  EXPECT_EQ(key(), "mil.unit");
  // Unit, move and attack need one tick each; the bound of four makes a stuck step fail the test
  // instead of looping for ever.
  for (int i = 0; i < 4 && key() != "mil.warn"; ++i) tutTick(*s);
  EXPECT_EQ(key(), "mil.warn") << "unit, move and attack end in their first update";
  EXPECT_TRUE(text().starts_with("Well done, the Ruined creature is gone!")) << "the step has one text";
  out.clear();
  tutAskFoe(*s);
  EXPECT_TRUE(out.empty()) << "asked once per run";
}

TEST_F(tutFight, RangeArrivalCameraAndOrders) {
  train();
  answer(out.back().id, json{{"foe", {{"x", 8}, {"y", 4}, {"stand_x", 6}, {"stand_y", 4}, {"range", 2}}}});
  ASSERT_TRUE(t().foe);
  struct row {
    int x, y;
    bool in;
  };
  // Distance is the larger of the column and row gaps, measured from the creature at (8, 4) with
  // range 2. From (6, 2) both gaps are 2, so it is in range although the straight line is longer;
  // from (5, 4) the gap is 3.
  for (const row& r : {row{6, 4, true}, row{5, 4, false}, row{6, 2, true}, row{6, 6, true}, row{10, 6, true},
                       row{11, 4, false}}) {
    snapshot(json::array({ent(801, 70, "unit", 1001, r.x, r.y), ent(901, 300, "unit", 4294967294, 8, 4)}));
    EXPECT_EQ(tutInRange(*s), r.in) << r.x << "," << r.y;
  }
  // The camera halfway between troop (5, 4) and creature (8, 4): cell (6, 4).
  snapshot(json::array({ent(801, 70, "unit", 1001, 5, 4), ent(901, 300, "unit", 4294967294, 8, 4)}));
  tutFitFight(*s);
  // The centre is taken from the visible part of the map, not the whole map rectangle. relCell
  // gives an offset from the camera, hence the camera position is added below. Column 5 + 8 = 13
  // halves to 6, not 6.5.
  const rect v = tutVisibleN(*s);
  const pt c = s->relCell(v.x + v.w / 2, v.y + v.h / 2, mapRectN(g));
  EXPECT_NEAR(s->cx + c.x, 6, 1e-9);
  EXPECT_NEAR(s->cy + c.y, 4, 1e-9);

  // mil.move: a right-click only on the stand cell, none with a dialog open.
  s->iso = true;
  jump("mil.move");
  tutTick(*s);
  Image img = canvas(g.w, g.h);
  // Drawing fills the list of order rectangles, so each check of orders comes after a draw.
  tutDraw(*s, g, img);
  ASSERT_EQ(t().orders.size(), 1u);
  const rect st = tutCell(*s, 6, 4);
  testing::expectRect(t().orders[0], st);
  EXPECT_TRUE(tutOrderAt(*s, int(st.x + st.w / 2), int(st.y + st.h / 2)));
  // In the isometric view a cell is a diamond inside its rectangle, so a point one pixel in from
  // the corner lies in the rectangle but not on the tile.
  EXPECT_FALSE(tutOrderAt(*s, int(st.x + 1), int(st.y + 1))) << "the corner outside the diamond";
  s->dlg = std::make_shared<dialog>();
  EXPECT_FALSE(tutOrderAt(*s, int(st.x + st.w / 2), int(st.y + st.h / 2)));
  s->dlg.reset();
  EXPECT_EQ(text(), "To attack it, your Spearman must be within attack range of the Ruined creature (its range is 2). "
                    "Right-click the lit tile to send it there, then press Move in the question that appears.");
  // It starts moving: the step ends before the troop arrives.
  json moving = ent(801, 70, "unit", 1001, 5, 4);
  // The position is still (5, 4); the pending move alone is enough to end the step.
  moving["move"] = {{"to_x", 6}, {"to_y", 4}, {"arrives_at", 1}};
  snapshot(json::array({moving, ent(901, 300, "unit", 4294967294, 8, 4)}));
  tutTick(*s);
  EXPECT_EQ(key(), "mil.attack");
  // The tick before only switched to mil.attack; this one enters it.
  tutTick(*s);
  EXPECT_EQ(text(), "Your Spearman is on its way. Wait until it arrives.");
  tutDraw(*s, g, img);
  EXPECT_TRUE(t().orders.empty()) << "no order before it arrives";
  snapshot(json::array({ent(801, 70, "unit", 1001, 6, 4), ent(901, 300, "unit", 4294967294, 8, 4)}));
  tutTick(*s);
  // The creature's id is picked up from the snapshot while it still stands there; its absence from
  // the next snapshot then counts as the win.
  EXPECT_EQ(t().foeID, 901);
  tutDraw(*s, g, img);
  ASSERT_EQ(t().orders.size(), 1u);
  testing::expectRect(t().orders[0], tutCell(*s, 8, 4));
  snapshot(json::array({ent(801, 70, "unit", 1001, 6, 4)}));
  tutTick(*s);
  EXPECT_EQ(key(), "mil.warn");
  EXPECT_TRUE(text().starts_with("Well done, the Ruined creature is gone!"));
}

TEST_F(tutFight, AResumedRunFindsItsTroopOrGivesUpAfterTwentySeconds) {
  jump("mil.unit");
  tutTick(*s);
  EXPECT_EQ(t().unitID, 0);
  EXPECT_FALSE(t().foeFailed);
  // Just past the twenty seconds allowed for the troop to turn up; giving up marks the fight as
  // failed, so a resumed run is not stuck waiting.
  now += std::chrono::seconds(21);
  tutTick(*s);
  EXPECT_TRUE(t().foeFailed);
  // Another scene: the troop stands on the map.
  reenter();
  // Without quests the fight starts at 2 + 4 * 5 = 22, so index 26 is its fifth step, mil.unit.
  start(view(26, false, true, true));
  snapshot(json::array({ent(700, int(byRole["barracks"]), "building", 1001, 8, 6), ent(802, 70, "unit", 1001, 9, 6)}));
  EXPECT_EQ(key(), "mil.unit");
  tutTick(*s);
  EXPECT_EQ(t().unitID, 802);
  // No training order was sent in this run; finding a unit of the right type on the map counts as
  // trained, and the creature is then requested as usual.
  EXPECT_TRUE(t().trained);
  EXPECT_TRUE(sentOp("tutorial_ruined"));
}

}  // namespace
}  // namespace qm::desk
