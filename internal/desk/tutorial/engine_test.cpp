// The tutorial's engine, veil, window and click log.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/numbers_testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/tutorial/tutorial_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The steps made by table share one doneNow flag and one pair of counters, so setting the flag
// completes whichever step is current, and the counters add up over the whole table.
class tutEngine : public testing::tutorialTest {
 protected:
  int entered = 0, kept = 0;
  bool doneNow = false;
  // A table of n plain steps; the last one free when asked.
  void table(int n, bool lastFree = false) {
    t().steps.clear();
    for (int i = 0; i < n; ++i) {
      tutStep st;
      st.key = "s" + std::to_string(i);
      st.enter = [this](playScene&) { ++entered; };
      st.keep = [this](playScene&) { ++kept; };
      st.done = [this](playScene&) { return doneNow; };
      st.free = lastFree && i == n - 1;
      t().steps.push_back(std::move(st));
    }
    // Marked as built before the server's answer comes in, so tutApply keeps this table instead of
    // making the real one from the view. Tests therefore call table before start.
    t().built = true;
  }
};

// The server's step is brought into the table's range, and the first advance from there must
// report the right thing.
TEST_F(tutEngine, ResumesAtTheServersStepClampedToTheTable) {
  struct row {
    int step;
    int idx;
    std::string nextSent;
  };
  // In a table of five, step 7 becomes 4, the last index, so the next advance ends the tutorial.
  // Step -2 becomes 0 and step 2 stays, and both report the index that follows.
  for (const row& r : {row{7, 4, "done"}, row{-2, 0, "step 1"}, row{2, 2, "step 3"}}) {
    SCOPED_TRACE(r.step);
    reenter();
    table(5);
    start(view(r.step));
    EXPECT_EQ(t().idx, r.idx);
    EXPECT_EQ(t().sent, r.idx);
    tutAdvance(*s);
    EXPECT_TRUE(sentOp("tutorial_do", r.nextSent));
    // The advance accounts for the single order: resuming at a step is not itself reported.
    EXPECT_EQ(out.size(), 1u);
  }
  // The last row resumed at 2 and advanced to 3. Two more advances take it to 4 and then past the
  // end.
  EXPECT_EQ(t().view.State, "active");
  tutAdvance(*s);
  tutAdvance(*s);
  EXPECT_EQ(t().view.State, "done");
}

// An empty state counts as not running, just like the two named endings.
TEST_F(tutEngine, AStateOtherThanActiveNeverRunsAStep) {
  for (const char* state : {"done", "skipped", ""}) {
    SCOPED_TRACE(state);
    reenter();
    start(view(0, false, false, false, state));
    EXPECT_EQ(t().steps.size(), 26u) << "the table is built all the same";
    tutTick(*s);
    EXPECT_FALSE(tutOn);
    EXPECT_EQ(tutStepNow(*s), nullptr);
    // With tutOn false the mark is dropped on entry, so nothing waits for a later swap.
    tutMark("build:sawmill", rect{1, 2, 3, 4});
    EXPECT_TRUE(tutMarksNext.empty()) << "no panel writes marks";
  }
}

TEST_F(tutEngine, ARefusedOrUnreadableAnswerLeavesTheTutorialOff) {
  tutTick(*s);
  ASSERT_EQ(out.size(), 1u);
  // A refused order leaves the asked flag set, so the second tick finds no step and sends nothing.
  answer(out[0].id, json(), "forbidden");
  tutTick(*s);
  EXPECT_EQ(out.size(), 1u) << "asked once per scene";
  EXPECT_FALSE(tutOn);
  reenter();
  // The answer itself succeeds, but a text where an object is expected yields no view, so the
  // table is not even built.
  start(json{{"tutorial", "not an object"}});
  EXPECT_FALSE(t().built);
  EXPECT_FALSE(tutActive(*s));
}

TEST_F(tutEngine, AStepDoneFromTheStartIsLeftInItsFirstUpdate) {
  table(3);
  start(view(0));
  // Set before the first tick, so enter, keep and done run in that one update and it ends with the
  // step already left.
  doneNow = true;
  tutTick(*s);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(t().idx, 1);
  EXPECT_FALSE(t().entered) << "the next step is entered in the following update";
  EXPECT_TRUE(sentOp("tutorial_do", "step 1"));
  // Nothing of the tutorial is drawn in a frame whose step done left.
  Image img = canvas(g.w, g.h);
  tutDraw(*s, g, img);
  EXPECT_EQ(img.at(5, 5), colBG);
  doneNow = false;
  // This tick enters the second step, which brings the shared enter counter to 2. With doneNow
  // false again, the step stays.
  tutTick(*s);
  EXPECT_EQ(entered, 2);
  EXPECT_TRUE(t().entered);
}

// Both kinds of last step must send the same word and leave no current step, though they get there
// by different branches of tutAdvance.
TEST_F(tutEngine, TheLastStepFinishesFreeOrNot) {
  for (bool free : {false, true}) {
    SCOPED_TRACE(free);
    reenter();
    table(2, free);
    start(view(1));
    tutAdvance(*s);
    EXPECT_TRUE(sentOp("tutorial_do", "done"));
    // In a table of two, a free last step keeps index 1, while a locking one moves to 2, one past
    // the end.
    EXPECT_EQ(t().idx, free ? 1 : 2);
    EXPECT_EQ(t().view.State, "done");
    EXPECT_FALSE(tutOn);
    EXPECT_EQ(tutStepNow(*s), nullptr);
  }
}

// The end is not held back for unanswered step reports: the scene may close
// before they are answered, and the end would never reach the world.
TEST_F(tutEngine, TheEndGoesOutAtOnceWhileStepReportsAreUnanswered) {
  for (const std::string how : {"done", "skip"}) {
    SCOPED_TRACE(how);
    reenter();
    table(2);
    start(view(0));
    tutAdvance(*s);
    ASSERT_TRUE(sentOp("tutorial_do", "step 1"));
    // The normal end comes from a second advance that runs past the two-step table, the skip from
    // a direct call. The first report has no answer in either case.
    if (how == "done") tutAdvance(*s);
    else tutFinish(*s, "skip");
    EXPECT_TRUE(sentOp("tutorial_do", how)) << "sent before the step report is answered";
    EXPECT_EQ(t().view.State, how == "done" ? "done" : "skipped");
  }
}

TEST_F(tutEngine, SkipAsksAndKeepGoingChangesNothing) {
  table(3);
  start(view(0));
  tutTick(*s);
  // Opened by hand so that the skip below can be seen to close it.
  s->nav.castleMenu = true;
  tutAskSkip(*s);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Skip the tutorial?");
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  EXPECT_FALSE(tutShouldBlock(*s, 5, 5)) << "no press is thrown away while the dialog is open";
  // Cleared because the first tick has already run keep once.
  kept = 0;
  tutTick(*s);
  EXPECT_EQ(kept, 0) << "keep waits for the dialog";
  // The second button carries no function, so choosing it cannot send an order or alter the run.
  EXPECT_FALSE(s->dlg->buttons[1].fn);
  EXPECT_TRUE(tutActive(*s));
  EXPECT_TRUE(out.empty());
  s->dlg->buttons[0].fn();
  EXPECT_TRUE(sentOp("tutorial_do", "skip"));
  EXPECT_EQ(t().view.State, "skipped");
  EXPECT_FALSE(s->nav.castleMenu);
  EXPECT_FALSE(tutActive(*s));
}

// The message acts at two points: before the first order it stops the asking, and once the table
// is there it stops only the step's own functions.
TEST_F(tutEngine, TheWelcomeMessageHoldsTheFirstOrderAndTheStepLogic) {
  panelOf(*s).wel.show = true;
  tutTick(*s);
  EXPECT_TRUE(out.empty());
  panelOf(*s).wel.show = false;
  table(3);
  start(view(0));
  // Editing the message counts as open just as showing it does. The tick then turns tutOn on but
  // leaves the step unentered.
  panelOf(*s).wel.editing = true;
  tutTick(*s);
  EXPECT_TRUE(tutOn);
  EXPECT_EQ(entered, 0);
  panelOf(*s).wel.editing = false;
  tutTick(*s);
  EXPECT_EQ(entered, 1);
}

TEST_F(tutEngine, TheDiamondOfAnIsometricClickTile) {
  table(3);
  start(view(0));
  tutTick(*s);
  s->iso = true;
  s->cell = 48;  // a tile 72 × 36
  // The clickable rectangle is set by hand instead of being taken from a draw, so the points below
  // can be worked out exactly.
  t().clicks = {rect{100, 100, 72, 36}};
  ASSERT_TRUE(tutIsTile(*s, t().clicks[0]));
  struct row {
    int x, y;
    bool blocked;
  };
  // The centre is 136,118 and the half sizes are 36 and 18. The points 136,135 and 171,118 give
  // 17/18 and 35/36, just inside. The point 99,118 gives 37/36, just outside, and 101,101 lies in
  // a corner of the box that the diamond does not cover.
  for (const row& r : {row{136, 118, false}, row{136, 135, false}, row{101, 101, true}, row{171, 118, false},
                       row{99, 118, true}}) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{r.x, r.y}));
    EXPECT_EQ(tutShouldBlock(*s, r.x, r.y), r.blocked);
  }
  s->iso = false;
  EXPECT_FALSE(tutShouldBlock(*s, 101, 101)) << "flat: the whole rectangle";
  // The box starts at 100 and is 72 wide, so 171 is the last column that belongs to it.
  EXPECT_TRUE(tutShouldBlock(*s, 172, 118)) << "the right edge is outside";
  // The window now covers part of the clickable tile, and the point that passed two lines earlier
  // is blocked because the window is tested first.
  t().winR = rect{100, 100, 20, 20};
  EXPECT_TRUE(tutShouldBlock(*s, 101, 101)) << "a press on the window belongs to the window";
  t().steps[size_t(t().idx)].free = true;
  EXPECT_FALSE(tutShouldBlock(*s, 500, 500)) << "a free step locks nothing";
}

TEST_F(tutEngine, ASpotIsAskedOncePerRoleAndBuildingsAreRemembered) {
  table(3);
  start(view(0));
  tutAskSpot(*s, "sawmill");
  // The second request finds the role already marked, although no answer has arrived yet.
  tutAskSpot(*s, "sawmill");
  ASSERT_EQ(out.size(), 1u);
  answer(out[0].id, json{{"spot", {{"x", 8}, {"y", 4}, {"nodes", 3}, {"bonus_pct", 5}, {"Water", true}}}});
  ASSERT_TRUE(t().spots.contains("sawmill"));
  EXPECT_EQ(t().spots["sawmill"].X, 8);
  EXPECT_TRUE(t().spots["sawmill"].Water) << "keys are read without regard to case";

  // Two sawmills of the same owner: either may be found first, so the test takes whichever comes
  // and then checks that it is kept.
  snapshot(json::array({ent(501, int(byRole["sawmill"]), "building", 1001, 7, 7),
                        ent(502, int(byRole["sawmill"]), "building", 1001, 9, 9)}));
  auto first = tutBuilding(*s, "sawmill");
  ASSERT_TRUE(first);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tutBuilding(*s, "sawmill")->ID, first->ID);
  const int64_t other = first->ID == 501 ? 502 : 501;
  // The remembered building is missing from this snapshot, so the lookup by id fails and the
  // search must find the remaining one.
  snapshot(json::array({ent(other, int(byRole["sawmill"]), "building", 1001, 9, 9)}));
  EXPECT_EQ(tutBuilding(*s, "sawmill")->ID, other);
  EXPECT_FALSE(tutBuilding(*s, "windmill"));
}

TEST_F(tutEngine, MarksAreSwappedAtTheStartOfADrawOnlyWhileTheTutorialIsOn) {
  // Filed while the tutorial is off, this mark must vanish instead of turning up after the switch
  // below.
  tutMark("btn:+1", rect{1, 1, 1, 1});
  EXPECT_TRUE(tutMarksNext.empty());
  tutOn = true;
  tutMark("btn:+1", rect{1, 1, 1, 1});
  tutMarksSwap();
  EXPECT_TRUE(tutMarks.contains("btn:+1"));
  EXPECT_TRUE(tutMarksNext.empty());
  // Nothing was filed since the first swap, so the old marks are replaced by an empty set.
  tutMarksSwap();
  EXPECT_TRUE(tutMarks.empty()) << "a frame that drew no button leaves no mark";
}

TEST_F(tutEngine, TheDesktopScaleIsHeldAtOneWhileAStepShows) {
  Game host;
  host.uiPref = 2;
  auto scene = std::make_unique<playScene>();
  playScene* ps = scene.get();
  ps->g = &host;
  // Takes the scene's orders and drops them, as this test checks the layout alone.
  ps->sendFn = [](int64_t, std::string_view, const json&) {};
  host.setScene(std::move(scene));
  host.Layout(2560, 1440);
  EXPECT_DOUBLE_EQ(host.k, 2);
  // The state and table are written directly, without a tick. The step is not entered, which shows
  // that a current step is enough to hold the scale and no lock is needed.
  tutOf(*ps).view.State = "active";
  tutOf(*ps).steps = {tutStep{.key = "welcome"}};
  host.Layout(2560, 1440);
  EXPECT_DOUBLE_EQ(host.k, 1);
  EXPECT_EQ(host.w, 2560);
  // The state still says "active" here, so the flag alone must give the preferred scale back.
  tutOf(*ps).finished = true;
  host.Layout(2560, 1440);
  EXPECT_DOUBLE_EQ(host.k, 2);
  // The scene points at the host, so it is released while the host is still whole.
  host.current.reset();
}

// ---- the veil ----

// Counts the fills of a veil on a grid of whole pixels.
struct coverage {
  std::map<std::pair<int, int>, int> n;
  veilFill fill() {
    // A fill counts for each pixel it touches, even in part, so fractional edges cannot hide an
    // overlap. The closure refers to this object, which must outlive it.
    return [this](double x, double y, double w, double h) {
      for (int yy = int(y); yy < int(std::ceil(y + h)); ++yy)
        for (int xx = int(x); xx < int(std::ceil(x + w)); ++xx) ++n[{xx, yy}];
    };
  }
  int at(int x, int y) const {
    auto it = n.find({x, y});
    return it == n.end() ? 0 : it->second;
  }
};

TEST(tutVeil, BandsFillEveryPixelOutsideTheHolesOnceAndTheHolesNever) {
  const rect full{0, 0, 60, 40};
  // The first two holes overlap, the third runs past the right edge at 60, the fourth takes the
  // full width at the bottom and the last stands alone.
  const std::vector<rect> holes{{5, 5, 10, 10}, {10, 8, 20, 6}, {40, 0, 30, 12}, {0, 30, 60, 10}, {22, 20, 4, 4}};
  coverage c;
  dimBands(holes, full, c.fill());
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      bool inHole = false;
      for (const rect& h : holes) inHole = inHole || h.has(x, y);
      // A count of exactly one rules out both gaps and bands that overlap.
      ASSERT_EQ(c.at(x, y), inHole ? 0 : 1) << x << "," << y;
    }
}

TEST(tutVeil, DiamondCornersSpareTheDiamondsOfBothNeighbours) {
  // The boxes share the columns from 30 to 39, where a corner of one box can fall on the other's
  // diamond.
  const rect a{0, 0, 40, 20}, b{30, 0, 40, 20};
  coverage ca, cb;
  diamondCorners(a, {b}, ca.fill());
  diamondCorners(b, {a}, cb.fill());
  auto inside = [](const rect& r, double x, double y) { return inDiamond(r, x, y); };
  int dimmed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 70; ++x) {
      // Pixels are judged by their centres, hence the half added to both coordinates.
      const double mx = x + 0.5, my = y + 0.5;
      ASSERT_LE(ca.at(x, y), 1);
      ASSERT_LE(cb.at(x, y), 1);
      if (inside(a, mx, my) || inside(b, mx, my)) {
        ASSERT_EQ(ca.at(x, y) + cb.at(x, y), 0) << "a diamond pixel dimmed at " << x << "," << y;
      }
      dimmed += ca.at(x, y) + cb.at(x, y) > 0;
    }
  // Guards against a pass in which nothing was dimmed at all, which the checks in the loop would
  // accept.
  EXPECT_GT(dimmed, 100) << "the corners outside both diamonds are dimmed";
  EXPECT_EQ(ca.at(0, 0), 1);
  EXPECT_EQ(cb.at(69, 19), 1);
}

TEST(tutVeil, ThePlaceOfTheWindow) {
  const rect screen{0, 0, 1280, 720};
  const rect r{325, 500, 630, 200};
  testing::expectRect(tutPlace(r, {rect{10, 10, 50, 50}}, screen), r);
  // A target under the window: the nearest free candidate.
  const rect got = tutPlace(r, {rect{600, 560, 72, 36}}, screen);
  // The four comparisons describe an overlap with the target grown by 10 pixels on each side, and
  // the result must not have one.
  EXPECT_FALSE(got.x < 600 + 72 + 10 && 600 - 10 < got.x + got.w && got.y < 560 + 36 + 10 && 560 - 10 < got.y + got.h);
  // The screen's middle row beats the place above the target: it lies nearer.
  testing::expectRect(got, rect{325, (720 - 200) * 0.5, 630, 200});
  // A wide target across the screen's middle: above the target wins.
  testing::expectRect(tutPlace(r, {rect{0, 300, 1280, 100}, rect{600, 560, 72, 36}}, screen), rect{325, 6, 630, 200});
  // A target that fills the screen: no free candidate, the window stays.
  testing::expectRect(tutPlace(r, {screen}, screen), r);
  // Touching does not count as overlapping.
  testing::expectRect(tutPlace(r, {rect{325, 300, 100, 190}}, screen), r);
}

TEST(tutVeil, PhoneWordsInOnePass) {
  struct row {
    const char* in;
    const char* out;
  };
  // The rows show that capitals are kept, that "Right-click" is replaced as a whole and not by its
  // second half, and that a longer word such as "clickable" is left alone.
  for (const row& r : {row{"Click on the sawmill.", "Tap the sawmill."}, row{"Click on it, click here.", "Tap it, tap here."},
                       row{"Right-click it. Right-click again.", "Press and hold it. Press and hold again."},
                       row{"Scroll the Build menu with the mouse wheel to find the farm",
                           "Swipe the Build menu up and down to find the farm"},
                       row{"Click Close", "Tap Close"}, row{"clickable", "clickable"}}) {
    EXPECT_EQ(tutPhoneText(r.in), r.out);
  }
}

TEST(tutVeil, HolesAreGrownAndSnappedOutwards) {
  // Growing by 3 gives edges at 7.4, 17.6, 43.6 and 32.7. Rounding outwards makes them 7, 17, 44
  // and 33, so the size is 37 by 16.
  testing::expectRect(tutHole(rect{10.4, 20.6, 30.2, 9.1}), rect{7, 17, 37, 16});
}

// ---- the window ----

TEST_F(tutEngine, TheWindowsHintAndFooter) {
  table(3);
  start(view(0));
  tutTick(*s);
  tutStep& st = t().steps[0];
  st.text = [](playScene&) { return std::string("Short."); };
  struct row {
    std::string next;
    bool hello;
    std::string hint;
    double h;
  };
  // A button label brings a hint and a total height of 162, and "Close" changes the hint's last
  // word. Without a label the height is 99, or 133 for a hello step, and there is no hint.
  for (const row& r : {row{"Close", false, "Click Close to finish.", 12 + 34 + 27 + 20 + 40 + 2 + 27},
                       row{"Next", false, "Click Next to continue.", 12 + 34 + 27 + 20 + 40 + 2 + 27},
                       row{"", false, "", 12 + 34 + 27 + 20 + 6}, row{"", true, "", 12 + 34 + 27 + 20 + 40}}) {
    st.next = r.next;
    st.hello = r.hello;
    const tutWinText w = tutWindowText(*s, g);
    EXPECT_EQ(w.hint, r.hint);
    EXPECT_DOUBLE_EQ(w.h, r.h);
  }
}

TEST_F(tutEngine, AThrownAwayClickStillPressesTheWindowsButton) {
  table(3);
  start(view(0));
  t().steps[0].next = "Next";
  t().steps[0].text = [](playScene&) { return std::string("Press Next."); };
  tutTick(*s);
  Image img = canvas(g.w, g.h);
  // The draw is what fills winR, so it has to come before the point is worked out from it.
  tutDraw(*s, g, img);
  const rect w = t().winR;
  const int bx = int(w.x + w.w - 116 + 50), by = int(w.y + w.h - 40 + 15);
  // Blocked means kept from the scene: the same press, passed through a draw, still advances the
  // step.
  EXPECT_TRUE(tutShouldBlock(*s, bx, by));
  frame(bx, by, true, [&] { tutDraw(*s, g, img); });
  EXPECT_EQ(t().idx, 1);
  EXPECT_TRUE(sentOp("tutorial_do", "step 1"));
}

// ---- the click log ----

TEST_F(tutEngine, ClickLogLines) {
  table(3);
  start(view(0));
  // No tick has run, so tutOn is still false although a step is already current.
  tutDiagPress(*s, 1, 2, 1, 2, true);
  EXPECT_TRUE(logged.empty()) << "silent until a tick found a step";
  tutTick(*s);
  t().steps[0].free = true;
  tutDiagPress(*s, 210, 120, 105, 60, true);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0],
            "tutdiag press step=s0 entered=true locked=false inMap=true blocked=false px=210,120 ui=105,60 "
            "camera=6.00,6.00 cell=48.0 sel=0 selCell=false");
  t().steps[0].free = false;
  // The changed key makes this a select step, whose log line can name a building. None is on the
  // map until the snapshot below.
  t().steps[0].key = "sawmill.select";
  tutDiagPress(*s, 1, 2, 1, 2, false);
  EXPECT_TRUE(logged[1].ends_with("sel=0 selCell=false")) << "no building yet: no tail";
  snapshot(json::array({ent(501, int(byRole["sawmill"]), "building", 1001, 7, 7)}));
  tutDiagPress(*s, 1, 2, 1, 2, false);
  EXPECT_NE(logged[2].find(" building@7,7 tile=["), std::string::npos) << logged[2];
  EXPECT_NE(logged[2].find(" art=["), std::string::npos);
  tutDiagSelect(*s, 5, 6, 3, 4);
  EXPECT_EQ(logged[3], "tutdiag select px=5,6 -> cell 3,4 holds []; now sel=0 selCell=false visible=true");
  tutDiagSelect(*s, 5, 6, 7, 7);
  EXPECT_NE(logged[4].find("holds [building#501," + std::to_string(byRole["sawmill"]) + "]"), std::string::npos);
  // The fractions are there to show that the logged rectangle drops them.
  t().winR = rect{10.7, 20.2, 630.9, 100.5};
  tutDiagBlocked(*s, 11, 21);
  EXPECT_EQ(logged[5], "tutdiag click at 11,21 thrown away by the tutorial: step=sawmill.select winR=[10,20 630x100]");
  tutFinish(*s, "done");
  tutDiagBlocked(*s, 11, 21);
  tutDiagPress(*s, 1, 2, 1, 2, true);
  // Six lines were logged before the end, and the two calls after it add none.
  EXPECT_EQ(logged.size(), 6u) << "finished: silent";
}

TEST(tutDiag, PointAndRectangleTexts) {
  EXPECT_EQ(ptText(-3, 12), "-3,12");
  // Fractions are cut towards zero, so -1.7 becomes -1 rather than -2, and a height of 0.2 becomes
  // 0.
  EXPECT_EQ(rectText(rect{-1.7, 2.9, 3.5, 0.2}), "[-1,2 3x0]");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// The step and the troop's type as the world sends them, its keys in any case.
TEST(tutViewNumbers, ReadWholeHoweverLarge) {
  for (const testing::serverNumber& c : testing::serverNumbers()) {
    // The outer key and the step's key are written in unusual case on purpose, so the reading of
    // names is tested along with the numbers.
    const nlohmann::json data = {{"Tutorial", {{"state", "active"}, {"STEP", c.v}, {"unit", c.v}}}};
    auto v = parseTutView(data.dump());
    ASSERT_TRUE(v) << c.v.dump();
    EXPECT_EQ(v->Step, c.whole) << c.v.dump();
    EXPECT_EQ(v->Unit, c.whole) << c.v.dump();
  }
  auto text = parseTutView(R"({"tutorial": {"step": "3"}})");
  // The view is still returned, because the object is there. Only the field falls back to zero.
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Step, 0);  // a text is no number here
}

}  // namespace
}  // namespace qm::desk
