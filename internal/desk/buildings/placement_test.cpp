/*
 * Checks the placing of a building against a small made-up town, from the site rules through the
 * click, the dialog and the order to the drawn ghost. Tests put a kind into buildSel, turn a cell
 * into a pixel with screenOf and hand that pixel to tryPlace or, as fakeCursor, to drawBuildGhost.
 * Orders sent by sendBuild collect in out, and answer plays the server's reply, so state can be
 * checked both before and after it. Drawing is checked by reading single pixels over a known
 * background colour.
 */
#include "internal/desk/buildings/placement.h"

#include <gtest/gtest.h>

#include "core/game/map.h"
#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/kit/editor.h"
#include "internal/desk/orders/placeshade.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using testing::buildingsTest;
using nlohmann::json;

// Fixture with two castles of one player 24 columns apart, so that rules counted per town can be
// told from rules counted per player.
class placingTest : public buildingsTest {
 protected:
  // The base set-up has to run first, since cat, me and the kinds changed here come from it.
  void SetUp() override {
    buildingsTest::SetUp();
    cat->Book.Castle.MinFreeAdjacent = 6;
    // Ada's castle at (6, 6) with a scout tower; her second castle at (30, 6).
    me->Castles = {game::XY{6, 6, 0}, game::XY{30, 6, 0}};
    // The trees at (5, 5) and (7, 5) take 2 of the 8 cells round the first castle. That leaves
    // exactly the 6 that MinFreeAdjacent demands, so one more building in the ring breaks the
    // rule.
    snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(5002, 99, "building", 1001, 30, 6),
              ent(5003, int(byRole.at("scout_tower")), "building", 1001, 8, 8), ent(9001, 1, "nature", 0, 5, 5),
              ent(9002, 1, "nature", 0, 7, 5)});
  }
  // Folds the pair into one string, so a table row can hold either "ok" or the refusal text.
  std::string why(const std::string& role, int x, int y) {
    auto [ok, w] = canBuildKindAt(*s, *me, kind(role), x, y);
    return ok ? "ok" : w;
  }
};

// Each refused row breaks the rule it names, and the accepted rows stand just inside a limit. The
// castle areas are square: from column 6 they reach 5 cells to column 11, and column 12 is out.
TEST_F(placingTest, SiteRulesInTheirOrder) {
  struct row {
    const char* role;
    int x, y;
    const char* want;
  } rows[] = {
      {"house", -1, 6, "off the map"},
      {"house", 6, -1, "off the map"},
      {"house", 11, 11, "ok"},  // R cells away on both axes
      {"house", 12, 6, "outside the green outline around your castles"},
      {"house", 6, 12, "outside the green outline around your castles"},
      {"house", 8, 8, "something is there"},
      {"scout_tower", 9, 10, "this town already has a scout tower"},
      {"scout_tower", 30, 9, "ok"},  // another castle's town
      {"house", 6, 8, "ok"},
      {"house", 5, 6, "The castle needs 6 free tiles round it"},  // 2 trees and this cell leave 5
  };
  // The row is printed on a mismatch because the loop would otherwise not tell which of the cells
  // failed.
  for (const row& r : rows) EXPECT_EQ(why(r.role, r.x, r.y), r.want) << r.role << " at " << r.x << ", " << r.y;
  // Sight is cut after the table has passed. Cell (8, 7) is 2 columns and 1 row from the castle,
  // so the area rule would accept it and the refusal must come from sight. Cell (-1, 7) breaks
  // several rules at once and shows that the map's edge is tested before them.
  fog(0, 0, 7, 7);
  EXPECT_EQ(why("house", 8, 7), "you cannot see it") << "fog inside a castle's area";
  EXPECT_EQ(why("house", -1, 7), "off the map") << "the first rule wins";
}

TEST_F(placingTest, AClickChecksTheSiteAndTheStockThenAsks) {
  buildOf(*s).buildSel = kind("house");
  const rect R{0, 0, 480, 480};
  // Going through screenOf keeps the test free of the camera's position: the click lands in the
  // wanted cell wherever the view stands.
  const pt taken = s->screenOf(8, 8, R);
  // tryPlace returns true for a refused cell as well, because the click was still used up by build
  // mode.
  ASSERT_TRUE(tryPlace(*s, int(taken.x), int(taken.y), R));
  EXPECT_EQ(s->toast.text, "A House cannot go there: something is there.");
  EXPECT_TRUE(buildOf(*s).buildSel) << "a refused cell keeps build mode";
  EXPECT_FALSE(s->dlg);

  me->Wood = 10;
  const pt free = s->screenOf(9, 9, R);
  tryPlace(*s, int(free.x), int(free.y), R);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Not enough resources");
  // Dropping the first dialog matters: otherwise the later check that a dialog is open would pass
  // on the old one.
  s->dlg.reset();

  me->Wood = 1000;
  cat->Book.Buildings.FreeFirstBuild = {};
  tryPlace(*s, int(free.x), int(free.y), R);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Build?");
  EXPECT_TRUE(out.empty()) << "nothing is sent before the player confirms";
}

TEST_F(placingTest, ConfirmationOfAHouseByWater) {
  snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(9003, 194, "nature", 0, 10, 9)});
  // The price lists food first and wood last, so {50, 0, 0, 100} is 50 food and 100 wood, while
  // the dialog's line puts wood in front. The water at (10, 9) touches the chosen cell and brings
  // the water line into the text.
  askBuildHere(*s, kind("house"), 9, 9, {50, 0, 0, 100}, false);
  ASSERT_TRUE(s->dlg);
  // The escaped bytes stand before and after a picture name such as res:wood and mark it as an
  // inline picture within the line.
  const std::vector<std::string> want = {
      "Build a House at 9, 9?", "Cost: 100 \xEE\x80\x80res:wood\xEE\x80\x81  50 \xEE\x80\x80res:food\xEE\x80\x81", "Time: 1m 00s",
      "\xEE\x80\x80res:pop\xEE\x80\x81: +12", "\xEE\x80\x80res:water\xEE\x80\x81: +2",
      "Hold Shift while you press Build to keep building the same one, or tick Repeat in the Build menu."};
  EXPECT_EQ(s->dlg->lines, want);
  std::vector<std::string> labels;
  for (auto& b : s->dlg->buttons) labels.push_back(b.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Build", "Cancel"}));
  Image im = canvas(g.w, g.h);
  s->drawDialog(g, im);
  shot(im, "confirm");
}

TEST_F(placingTest, BuildWithoutRepeatEndsBuildModeAtOnceAndSelectsTheNewBuilding) {
  buildOf(*s).buildSel = kind("house");
  sendBuild(*s, kind("house"), 9, 9);
  // Checked before answer is called: without repeat, build mode ends on sending and does not wait
  // for the server.
  EXPECT_FALSE(buildOf(*s).buildSel) << "before the reply";
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "build");
  EXPECT_EQ(out[0].fields, (json{{"type", byRole.at("house")}, {"x", 9}, {"y", 9}}));
  // The reply carries the new building's id, and the selection is taken from it.
  answer(out[0].id, {{"entity", 6001}});
  EXPECT_EQ(s->sel, 6001);
  EXPECT_EQ(s->toast.text, "Building a House.");
}

TEST_F(placingTest, RepeatCountsAtSendAndARefusalEndsTheRun) {
  buildState& b = buildOf(*s);
  b.buildRepeat = true;
  b.buildSel = kind("house");
  // Three orders go out with no reply in between, so a run of 3 proves that sending does the
  // counting.
  for (int i = 0; i < 3; ++i) sendBuild(*s, kind("house"), 9 + i, 9);
  EXPECT_EQ(b.buildRun, 3);
  EXPECT_EQ(buildBanner(*s, g, kind("house")), "Building a House. Click a free spot. Right click or Esc stops.  -  3 placed");
  answer(out[0].id, {{"entity", 6001}});
  EXPECT_EQ(s->sel, 0) << "repeat keeps the map free for the next one";
  EXPECT_TRUE(b.buildSel);
  // The kind is switched while the run stands at 3, so the 1 expected below means the count was
  // restarted and not carried on to 4.
  b.buildSel = kind("barn");
  sendBuild(*s, kind("barn"), 3, 3);
  EXPECT_EQ(b.buildRun, 1) << "another kind starts again";
  // Answers the barn's order, the last one sent, with an error. A refusal drops the chosen kind
  // and the run, although Repeat was on.
  answer(out.back().id, {}, "occupied");
  EXPECT_FALSE(b.buildSel);
  EXPECT_EQ(b.buildRun, 0);
  EXPECT_TRUE(s->toast.bad);
}

TEST_F(placingTest, EscapeOrARightClickOnTheMapLeaveBuildMode) {
  buildOf(*s).buildSel = kind("house");
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  // Escape works with the pointer off the map, hence the false.
  EXPECT_TRUE(updateBuildMode(*s, false));
  EXPECT_FALSE(buildOf(*s).buildSel);
  keyJustHook = [](engine::Key) { return false; };
  EXPECT_FALSE(updateBuildMode(*s, true)) << "nothing to leave";
}

TEST_F(placingTest, BonusTilesAndCellsOfASawmillAndAWindmill) {
  snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(9001, 1, "nature", 0, 8, 9), ent(9002, 1, "nature", 0, 10, 9),
            ent(9003, 188, "nature", 0, 3, 9), ent(9004, 194, "nature", 0, 3, 11)});
  // The cell between the two trees touches both.
  EXPECT_EQ(bonusTiles(*s, "sawmill", 9, 9).nodes.size(), 2u);
  EXPECT_TRUE(bonusTiles(*s, "sawmill", 9, 9).water.empty());
  auto all = [](int32_t, int32_t) { return true; };
  int two = 0;
  // Adds 1 for each entry that is cell (9, 9) with both trees, so the expected 1 also rules out a
  // duplicate.
  for (const bonusCell& c : bonusCellsWhere(*s, "sawmill", all)) two += c.nodes == 2 && c.x == 9 && c.y == 9;
  EXPECT_EQ(two, 1);
  // A windmill cell by the bush and within reach of the water has both.
  bool both = false;
  std::set<std::pair<int, int>> seen;
  for (const bonusCell& c : bonusCellsWhere(*s, "windmill", all)) {
    EXPECT_TRUE(seen.emplace(c.x, c.y).second) << "each cell once";
    // Cell (4, 10) touches the bush at (3, 9) and the water at (3, 11) by its corners, so diagonal
    // neighbours count.
    both = both || (c.x == 4 && c.y == 10 && c.nodes == 1 && c.water);
  }
  EXPECT_TRUE(both);
  EXPECT_EQ(siteBonusIcons(*s, "windmill", 4, 10), "\xEE\x80\x80res:nature188\xEE\x80\x81 x1     \xEE\x80\x80res:water\xEE\x80\x81 +25%");
  // A house has the water bonus and no node: its tiles find the water, its lines and icons stay empty.
  EXPECT_EQ(bonusTiles(*s, "house", 3, 10).water.size(), 1u);
  // Narrowed after the water lookup above: from here a house is no water bonus role, so its texts
  // come back empty while the tiles were still found.
  cat->Book.Economy.Collection.WaterBonusRoles = {"windmill"};
  EXPECT_TRUE(siteBonusLines(*s, "house").empty());
  EXPECT_TRUE(siteBonusIcons(*s, "house", 3, 10).empty());
  const auto lines = siteBonusLines(*s, "sawmill");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].l, "Each 1 tree beside it");
  EXPECT_EQ(lines[0].r, "+12 wood / hour per worker");
}

TEST_F(placingTest, GhostAndMarkersOnTheMap) {
  snapshot({ent(5001, 99, "building", 1001, 6, 6), ent(9001, 1, "nature", 0, 8, 9), ent(9002, 1, "nature", 0, 10, 9),
            ent(9003, 188, "nature", 0, 3, 9), ent(9004, 194, "nature", 0, 3, 11), ent(5003, 103, "building", 1001, 8, 4)});
  s->cell = 40;
  const rect R{0, 0, double(g.w), double(g.h - 48)};
  // Draws the ghost of role with the pointer on cell (cx, cy), saves the picture under name and
  // returns it for pixel checks.
  auto pic = [&](const std::string& role, int cx, int cy, const std::string& name) {
    buildOf(*s).buildSel = kind(role);
    const pt p = s->screenOf(cx, cy, R);
    buildOf(*s).fakeCursor = std::pair{int(p.x), int(p.y)};
    Image im = canvas(g.w, g.h);
    im.fill(colGrassA);
    g.mapSpace([&] { drawBuildGhost(*s, g, im, R); });
    shot(im, name);
    return im;
  };
  Image ok = pic("sawmill", 9, 9, "place-ok-2d");
  const pt at = s->screenOf(9, 9, R);
  // A cell is 40 pixels wide, so 20 left of its centre is the column of its left edge.
  EXPECT_EQ(ok.at(int(at.x - 20), int(at.y)), colGood) << "the green outline on the cell's left side";
  Image bad = pic("sawmill", 8, 4, "place-refused-2d");
  const pt b = s->screenOf(8, 4, R);
  // Cell (8, 4) holds a building, so the same edge pixel turns to the refused colour.
  EXPECT_EQ(bad.at(int(b.x - 20), int(b.y)), colBad);
  pic("windmill", 4, 10, "bonus-cells");
  s->iso = true;
  pic("sawmill", 9, 9, "place-iso");
  s->iso = false;
  // Markers go below 14 pixels a cell.
  s->cell = 13;
  std::vector<bonusCell> cells = {{9, 9, 2, false}};
  Image im = canvas(200, 200);
  im.fill(colGrassA);
  // The camera on cell (9, 9) puts that cell in the middle of the 200 by 200 canvas, which is the
  // pixel read at (100, 100).
  s->cx = 9, s->cy = 9;
  drawBonusCellList(*s, g, im, "sawmill", cells, {0, 0, 200, 200});
  EXPECT_EQ(im.at(100, 100), colGrassA);
  s->cell = 14;
  drawBonusCellList(*s, g, im, "sawmill", cells, {0, 0, 200, 200});
  EXPECT_NE(im.at(100, 100), colGrassA);
}

TEST_F(placingTest, TheRepeatBannerShowsTheRunAndItsExitLeavesBuildMode) {
  buildState& b = buildOf(*s);
  b.buildRepeat = true, b.buildSel = kind("house");
  for (int i = 0; i < 3; ++i) sendBuild(*s, kind("house"), 9 + i, 9);
  const rect R = mapRectN(g), M = mapRect(g);
  // The Exit button stands centred under the banner, which is centred in
  // the map right of the 250-pixel side column.
  const int ex = int(M.x + 270 + (M.w - 270) / 2), ey = int(M.y + 6 + 50);
  // The pointer is far outside and nothing is pressed, so this first pass draws the banner without
  // touching Exit.
  frame(-1000, -1000, false, [&] {
    img.fill(colGrassA);
    g.mapSpace([&] { drawBuildGhost(*s, g, img, R); });
  });
  shot(img, "repeat-banner");
  EXPECT_NE(img.at(ex, int(M.y + 8)), colGrassA) << "the banner at the top of the map";
  EXPECT_TRUE(b.buildSel);
  // Exit is handled while the ghost is drawn, so the press needs a whole frame with the drawing
  // inside it.
  frame(ex, ey, true, [&] { g.mapSpace([&] { drawBuildGhost(*s, g, img, R); }); });
  EXPECT_FALSE(b.buildSel) << "Exit leaves build mode";
  EXPECT_EQ(b.buildRun, 0);
  EXPECT_FALSE(b.buildRepeat) << "and turns Repeat off";
}

TEST_F(placingTest, TheGhostsBoxSaysWhyTheCellUnderThePointerIsRefused) {
  s->cell = 40;
  const rect R{0, 0, double(g.w), double(g.h - 48)};
  buildOf(*s).buildSel = kind("house");
  // The pointer 10 pixels up and left of the cell's centre: the box (16
  // right of it, 18 below) then starts inside the cell, clear of its outline.
  auto draw = [&](int x, int y, bool touch, const char* name = nullptr) {
    const pt c = s->screenOf(x, y, R);
    buildOf(*s).fakeCursor = std::pair{int(c.x) - 10, int(c.y) - 10};
    touchMode = touch;
    Image im = canvas(g.w, g.h);
    im.fill(colGrassA);
    g.mapSpace([&] { drawBuildGhost(*s, g, im, R); });
    // touchMode outlives the lambda, so it is put back before the next draw.
    touchMode = false;
    if (name) shot(im, name);
    return im.at(int(c.x) + 9, int(c.y) + 11);  // 3 pixels into the box
  };
  struct row {
    int x, y;
    const char* why;
  } rows[] = {
      {8, 8, "Something is there"},
      {5, 6, "The castle needs 6 free tiles round it"},
      {12, 9, "Outside castle area"},
      {9, 9, ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(placeWhy(*s, placementCheck(*s), r.x, r.y), r.why) << r.x << ", " << r.y;
    const RGBA box = draw(r.x, r.y, false, r.x == 8 ? "place-hint" : nullptr);
    // The same scene without a box is the yardstick: an allowed cell must give the very same
    // pixel.
    const RGBA bare = draw(r.x, r.y, true);  // no box in touch input mode
    if (*r.why) EXPECT_TRUE(testing::near(box, RGBA{16, 12, 6, 255}, 12)) << r.why;
    else EXPECT_EQ(box, bare) << "an allowed cell has no box";
  }
}

TEST_F(placingTest, AnEmpireStructureBeingPlacedTurnsTheBuildMenusShadeOff) {
  buildOf(*s).buildSel = kind("house");
  bool empire = false;
  // Captured by reference, so setting empire further down changes the hook's answer without
  // installing it again.
  playHook.empirePlacing = [&empire](playScene&) { return empire; };
  const rect R{0, 0, double(g.w), double(g.h - 48)};
  auto shade = [&] {
    // Clears the placed state before each drawing, so the second picture takes nothing over from
    // the first.
    ordersOf(*s).placed = {};
    Image im = canvas(g.w, g.h);
    drawPlaceShade(*s, g, im, R);
    const pt out = s->screenOf(12, 9, R);
    return im.at(int(out.x), int(out.y));
  };
  ASSERT_TRUE(placementCheck(*s));
  EXPECT_NE(shade(), colBG) << "a cell outside the castle areas is shaded";
  empire = true;
  EXPECT_FALSE(placementCheck(*s)) << "the build menu's kind stays chosen under the empire's ghost";
  EXPECT_EQ(shade(), colBG);
}

TEST_F(placingTest, PhonePickButtonsStayOnTheMap) {
  s->cell = 40;
  const rect R{0, 100, 400, 600};
  s->cx = 10, s->cy = 10;
  // Well inside: above the cell.
  auto [tick, cross] = pickRects(*s, g, 10, 10, R);
  const pt c = s->screenOf(10, 10, R);
  // The buttons stand 1.15 cells plus 44 pixels above the centre: 46 + 44 = 90 pixels.
  EXPECT_DOUBLE_EQ(tick.y, c.y - 1.15 * 40 - 44);
  EXPECT_DOUBLE_EQ(cross.x, tick.x + 56);
  // Near the top: below it; near the left side: 4 pixels in.
  s->cy = 3, s->cx = 15;
  std::tie(tick, cross) = pickRects(*s, g, 10, 10, R);
  const pt d = s->screenOf(10, 10, R);
  EXPECT_DOUBLE_EQ(tick.y, d.y + 0.65 * 40);
  EXPECT_DOUBLE_EQ(tick.x, 4);

  // On the phone tryPlace stores the tapped cell in buildPick and opens no dialog, unlike the
  // desktop click tested above.
  g.cfg.Mobile = true;
  me->Castles = {game::XY{6, 6, 0}};
  s->cx = 6, s->cy = 6;
  buildOf(*s).buildSel = kind("house");
  const rect M{0, 0, double(g.w), double(g.h)};
  // The cell in the middle of the map, then near its top edge.
  for (auto [camY, name] : {std::pair{10.0, "pick-above"}, std::pair{2.0, "pick-below"}}) {
    s->cy = camY;
    const pt p = s->screenOf(9, 10, M);
    ASSERT_TRUE(tryPlace(*s, int(p.x), int(p.y), M));
    EXPECT_TRUE(buildOf(*s).buildPick.on) << "a tap only picks the cell";
    EXPECT_FALSE(s->dlg);
    Image im = canvas(g.w, g.h);
    im.fill(colGrassA);
    drawBuildGhost(*s, g, im, M);
    shot(im, name);
  }
  g.cfg.Mobile = false;
}

TEST_F(placingTest, ShiftDoesNotKeepBuildModeOnThePhone) {
  shiftHeldHook = [] { return true; };
  buildOf(*s).buildSel = kind("house");
  g.cfg.Mobile = true;
  sendBuild(*s, kind("house"), 9, 9);
  EXPECT_FALSE(buildOf(*s).buildSel);
  g.cfg.Mobile = false;
  // The kind has to be chosen again, because the phone's order above has just cleared it.
  buildOf(*s).buildSel = kind("house");
  sendBuild(*s, kind("house"), 9, 10);
  EXPECT_TRUE(buildOf(*s).buildSel) << "Shift keeps it on the desktop";
  // The hook is shared by the whole program, so without this later tests would run with Shift
  // held.
  shiftHeldHook = shiftHeldNow;
}

}  // namespace
}  // namespace qm::desk
