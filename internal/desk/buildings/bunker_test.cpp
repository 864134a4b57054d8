/*
 * Checks bunker reach, cover sets, outline meshes, drawn shading and the timer section against a
 * scene built by the test fixture. Cover tests set the catalog's bunker rules, load a snapshot and
 * compare cell sets, while drawing tests sample pixels of a filled canvas. Timer tests run on a
 * fake clock held in bldNow and follow one loop: draw the section, which may queue an order in
 * out, answer that order by its id, then draw again to see the effect. An order must therefore be
 * drawn into being before it can be answered.
 */
#include "internal/desk/buildings/bunker.h"

#include <gtest/gtest.h>

#include "core/game/map.h"
#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using testing::buildingsTest;
using nlohmann::json;

class bunkerTest : public buildingsTest {
 protected:
  int64_t bunker() { return byRole.at("bunker"); }
  // The cells of a cover as (x, y) pairs, for comparing.
  static std::set<std::pair<int, int>> cellsOf(const cellKeys& c) {
    std::set<std::pair<int, int>> out;
    // A key holds x in its high 32 bits and y in its low 32. The casts through uint32_t and
    // int32_t bring back the sign, so a low half of 0xFFFFFFFF reads as y = -1.
    for (uint64_t k : c) out.emplace(int32_t(uint32_t(k >> 32)), int32_t(uint32_t(k)));
    return out;
  }
};

// Each level above the first adds one entry of LevelRange to the radius: with radius 2 and {1, 2},
// level 2 reaches 2 + 1 = 3 and level 3 reaches 2 + 1 + 2 = 5. Level 4 has no entry left and stays
// at 5, and a radius of 0 counts as 1.
TEST_F(bunkerTest, ReachGrowsByLevelUntilTheListEnds) {
  struct row {
    int64_t radius;
    std::vector<int64_t> range;
    int level, reach;
  } rows[] = {{0, {}, 1, 1}, {2, {1, 2}, 1, 2}, {2, {1, 2}, 2, 3}, {2, {1, 2}, 3, 5}, {2, {1, 2}, 4, 5}};
  for (const row& r : rows) {
    cat->Book.Bunker.Radius = r.radius, cat->Book.Bunker.LevelRange = r.range;
    game::Entity e{.ID = 1, .Type = int32_t(bunker()), .Class = "building", .Level = r.level};
    EXPECT_EQ(bunkerReachOf(*s, 0, e), r.reach) << r.radius << " level " << r.level;
  }
  game::Entity house{.ID = 2, .Type = int32_t(byRole.at("house")), .Class = "building", .Level = 3};
  EXPECT_EQ(bunkerReachOf(*s, 0, house), 0);
}

// The ready time itself counts as finished, so 4999 gives an empty set and 5000 gives 3 * 3 - 1 =
// 8 cells. A period of 0 gives no set at all, which callers can tell apart from an empty one.
TEST_F(bunkerTest, AnUnfinishedBunkerCoversNothingUntilItsReadyTime) {
  cat->Book.Bunker.Radius = 1;
  json b = ent(1, int(bunker()), "building", 1001, 10, 10);
  b["ready_at"] = 5000;
  snapshot(json::array({b}));
  EXPECT_TRUE(bunkerCover(*s, 4999)->empty());
  EXPECT_EQ(bunkerCover(*s, 5000)->size(), 8u);
  cat->Book.Bunker.PeriodSeconds = 0;
  EXPECT_FALSE(bunkerCover(*s, 5000)) << "bunkers off: no cover at all";
}

// A bunker leaves out its own cell only from its own square. So (0, 5) is in the result through
// the bunker at (1, 6), and (1, 6) through the bunker at (0, 5), while the water at (1, 5) is
// missing from both.
TEST_F(bunkerTest, CoverLeavesOutOwnCellWaterFogAndNegativeCells) {
  cat->Book.Bunker.Radius = 1;
  // A foreign bunker at the map's edge, water beside it, and a second
  // bunker whose square covers the first one's cell.
  snapshot({ent(1, int(bunker()), "building", 2002, 0, 5), ent(2, 194, "nature", 0, 1, 5),
            ent(3, int(bunker()), "building", 1001, 1, 6)});
  const std::set<std::pair<int, int>> want = {{0, 4}, {1, 4}, {0, 6}, {1, 6}, {0, 5}, {2, 5}, {0, 7}, {1, 7}, {2, 7}, {2, 6}};
  EXPECT_EQ(cellsOf(*bunkerCover(*s, 0)), want);
  fog(0, 0, 0, 10);  // only the column x = 0 is in sight
  // Fog filters the cells, not the bunkers: (0, 5) and (0, 7) are covered only by the bunker at
  // (1, 6), which itself stands outside the visible column.
  EXPECT_EQ(cellsOf(*bunkerCover(*s, 0)), (std::set<std::pair<int, int>>{{0, 4}, {0, 6}, {0, 5}, {0, 7}}));
}

// The vectors are compared in order, so this also fixes the order of y first, then x. The square
// around (5, 5) has nine cells; its middle and the water at (6, 5) drop out, which leaves seven.
TEST_F(bunkerTest, NewBunkerCellsGoRowByRowWithoutWater) {
  cat->Book.Bunker.Radius = 0;  // raised to 1
  snapshot(json::array({ent(2, 194, "nature", 0, 6, 5)}));
  const auto cells = bunkerRangeCells(*s, 5, 5);
  const std::vector<std::pair<int32_t, int32_t>> want = {{4, 4}, {5, 4}, {6, 4}, {4, 5}, {4, 6}, {5, 6}, {6, 6}};
  EXPECT_EQ(cells, want);
}

TEST_F(bunkerTest, MeshOutlinesTheAreaWithHolesAndCullsFarCells) {
  s->cx = 10, s->cy = 10, s->cell = 20;
  const rect R{0, 0, 400, 400};
  auto keys = [](std::initializer_list<std::pair<int, int>> l) {
    cellKeys k;
    for (auto [x, y] : l) k.insert(game::cellKey(x, y));
    return k;
  };
  // A ring of eight: twelve outer sides and the four of the hole.
  const cellKeys ring = keys({{9, 9}, {10, 9}, {11, 9}, {9, 10}, {11, 10}, {9, 11}, {10, 11}, {11, 11}});
  rangeMeshOut m = rangeMesh(*s, ring, R);
  // Four corners for each of the 8 cells; neighbours do not share vertices.
  EXPECT_EQ(m.verts.size(), 32u);
  EXPECT_EQ(m.edges.size(), 16u);
  // Two cells side by side share no drawn side.
  m = rangeMesh(*s, keys({{10, 10}, {11, 10}}), R);
  // Two cells have 8 sides, and the side they share is dropped from both, which leaves 6.
  EXPECT_EQ(m.edges.size(), 6u);
  // A cell more than two cells off the map rectangle gives nothing; one within two cells does.
  EXPECT_TRUE(rangeMesh(*s, keys({{-3, 10}}), R).verts.empty());
  // At 20 pixels a cell the grown map rectangle begins at -40. Position x = -1 falls at 200 - 11 *
  // 20 = -20, inside it, while x = -3 falls at -60.
  EXPECT_EQ(rangeMesh(*s, keys({{-1, 10}}), R).verts.size(), 4u);
  // Corners: flat y grows upward on the screen.
  const pt c = rangeCorner(*s, R, 10.5, 10.5);
  // Half a cell is 10 pixels from the middle of the map at (200, 200): right for x, up for y.
  EXPECT_DOUBLE_EQ(c.x, 210);
  EXPECT_DOUBLE_EQ(c.y, 190);
}

TEST_F(bunkerTest, CoverIsKeptFor200MillisecondsAndAreasVanishBelow14Pixels) {
  auto t = bldClock::time_point{} + std::chrono::hours(1);
  // The lambda holds t by reference, so adding to t is what moves the time.
  bldNow = [&] { return t; };
  snapshot(json::array({ent(1, int(bunker()), "building", 1001, 10, 10)}));
  // A reach of 2 gives 5 * 5 - 1 = 24 cells.
  EXPECT_EQ(bunkerCoverCached(*s)->size(), 24u);
  // The new snapshot does not drop the held cover; only its age does. At 199 ms the 24 old cells
  // are still given although the bunker is gone, and at 200 ms the cover is made again.
  snapshot(json::array());
  t += std::chrono::milliseconds(199);
  EXPECT_EQ(bunkerCoverCached(*s)->size(), 24u);
  t += std::chrono::milliseconds(1);
  EXPECT_TRUE(bunkerCoverCached(*s)->empty());

  snapshot(json::array({ent(1, int(bunker()), "building", 1001, 6, 6)}));
  // Moves past the 200 ms so that the next draw sees the bunker at (6, 6) and not the empty cover.
  t += std::chrono::seconds(1);
  for (double cell : {13.0, 14.0}) {
    s->cell = cell;
    Image im = canvas(200, 200);
    im.fill(RGBA{0, 0, 0, 255});
    drawBunkerRanges(*s, im, {0, 0, 200, 200});
    // The sample lies one cell width right of the picture's middle, so it moves with the cell
    // size. On the black canvas any red means that something was drawn.
    EXPECT_EQ(im.at(100 + int(cell), 100).r > 0, cell >= 14) << cell;
  }
}

TEST_F(bunkerTest, TheCoverDrawnFollowsTheCoverRecomputed) {
  // The outline's sides are kept with the cover: a cover made anew after a
  // bunker moved draws the new area, not the old sides over the new cells.
  auto t = bldClock::time_point{} + std::chrono::hours(1);
  bldNow = [&] { return t; };
  cat->Book.Bunker.Radius = 1;
  s->cell = 20, s->cx = 10, s->cy = 10;
  const rect R{0, 0, 400, 400};
  // Starts from a fresh black canvas at each call, so shading from an earlier draw cannot be
  // mistaken for the current one.
  auto draw = [&] {
    Image im = canvas(400, 400);
    im.fill(RGBA{0, 0, 0, 255});
    drawBunkerRanges(*s, im, R);
    return im;
  };
  auto shaded = [&](const Image& im, int x, int y) {
    const pt p = s->screenOf(x, y, R);
    return im.at(int(p.x), int(p.y)).r > 0;
  };
  // With a reach of 1 the bunker at x = 6 covers columns 5 to 7. After the move to x = 14 it
  // covers 13 to 15, so columns 7 and 13 tell the two covers apart.
  snapshot(json::array({ent(1, int(bunker()), "building", 1001, 6, 10)}));
  Image a = draw();
  EXPECT_TRUE(shaded(a, 7, 10));
  EXPECT_FALSE(shaded(a, 13, 10));
  snapshot(json::array({ent(1, int(bunker()), "building", 1001, 14, 10)}));
  // Without this step the second draw would still use the held cover.
  t += std::chrono::milliseconds(200);
  Image b = draw();
  EXPECT_FALSE(shaded(b, 7, 10));
  EXPECT_TRUE(shaded(b, 13, 10));
  // The edge between the bunker's own cell (a hole) and its cover is drawn
  // around the new hole: its middle is left as it was.
  EXPECT_FALSE(shaded(b, 14, 10));
  // A cover set by hand (no sides made with it) is drawn from its cells.
  buildOf(*s).bunkerCoverSet->insert(game::cellKey(10, 10));
  // The time has not moved since the last draw, so the cover is not made again and the inserted
  // cell stays in it.
  Image c = draw();
  EXPECT_TRUE(shaded(c, 10, 10));
  EXPECT_TRUE(shaded(c, 13, 10));
}

TEST_F(bunkerTest, CoverPictures) {
  // The first bunker's own cell stays a hole only while the second one's square does not reach it.
  // Moving them closer would shade (6, 6) and break the pixel check below.
  snapshot({ent(1, int(bunker()), "building", 1001, 6, 6, 1), ent(2, int(bunker()), "building", 2002, 9, 7, 1),
            ent(3, 194, "nature", 0, 7, 4), ent(4, 99, "building", 1001, 3, 3)});
  s->cell = 32;
  for (bool iso : {false, true}) {
    s->iso = iso;
    // Drops the held cover so that each view computes its own.
    buildOf(*s).bunkerCoverSet.reset();
    Image im = canvas(480, 360);
    im.fill(colGrassA);
    drawBunkerRanges(*s, im, {0, 0, 480, 360});
    shot(im, iso ? "cover-iso" : "cover-2d");
    if (!iso) {
      // Inside the area, on the bunker's own cell (a hole), on the water.
      const pt in = s->screenOf(5, 6, {0, 0, 480, 360}), own = s->screenOf(6, 6, {0, 0, 480, 360}),
               wet = s->screenOf(7, 4, {0, 0, 480, 360});
      EXPECT_NE(im.at(int(in.x), int(in.y)), colGrassA);
      EXPECT_EQ(im.at(int(own.x), int(own.y)), colGrassA);
      EXPECT_EQ(im.at(int(wet.x), int(wet.y)), colGrassA);
    }
  }
  s->iso = false;
  Image im = canvas(480, 360);
  im.fill(colGrassA);
  drawBunkerGhostRange(*s, im, 3, 8, {0, 0, 480, 360});
  shot(im, "cover-ghost");
  const pt in = s->screenOf(4, 8, {0, 0, 480, 360});
  EXPECT_NE(im.at(int(in.x), int(in.y)), colGrassA);
}

// Adds a clock under the test's control and a bunker that is in no snapshot: bunkerRow and
// fireBunker get b directly, and its clock is found under ID 77.
class bunkerClockTest : public bunkerTest {
 protected:
  bldClock::time_point t = bldClock::time_point{} + std::chrono::hours(1);
  game::Entity b{.ID = 77, .Type = 0, .Class = "building", .Level = 1};
  void SetUp() override {
    bunkerTest::SetUp();
    // Reads the member t at each call, so a test can move the time between two draws.
    bldNow = [this] { return t; };
    b.Type = int32_t(bunker());
  }
  // Draws the section once; what it showed is in kit.noted.
  void row(bool staff = false) {
    // Without this, shown() could find a line left over from an earlier draw.
    kit.noted.clear();
    frame(0, 0, false, [&] {
      panel p{&*s, img, {0, 0, 310, 600}, 10, 290, 0, me};
      bunkerRow(*s, p, staff, b);
    });
  }
  // Counts over the whole test, not since the last draw, so the expected numbers only grow.
  int sentInfo() const {
    return int(std::count_if(out.begin(), out.end(), [](const sent& o) { return o.op == "bunker_info"; }));
  }
  // at() throws when there is no clock, so the section must have been drawn before this is used.
  bunkerClock& clock() { return buildOf(*s).bunkerClocks.at(77); }
};

TEST_F(bunkerClockTest, CountsDownThenAsksOnItsCadence) {
  row();
  ASSERT_EQ(sentInfo(), 1) << "a new clock asks at once";
  EXPECT_EQ(out.back().fields, (json{{"entity", 77}}));
  EXPECT_TRUE(shown("Reading the bunker's timer..."));
  // The countdown is the difference of the two server times, 15000 - 10000 = 5 s, and from then on
  // runs on the local clock.
  answer(out.back().id, {{"ready", false}, {"next_ms", 15000}, {"now_ms", 10000}, {"period_s", 5}, {"radius", 2}, {"damage", 20}});
  row();
  EXPECT_TRUE(shown("Able to attack in 5s"));
  EXPECT_TRUE(shown("It can shoot every 5s at every enemy troop within 2 cells (20 damage, a little more or less by race)."));
  // 500 ms are left, shown rounded up to 1s.
  t += std::chrono::milliseconds(4500);
  row();
  EXPECT_TRUE(shown("Able to attack in 1s"));
  EXPECT_EQ(sentInfo(), 1) << "a running countdown is not asked again";
  t += std::chrono::milliseconds(600);
  row();
  EXPECT_TRUE(shown("Ready to fire")) << "the countdown ran out before the server said ready";
  EXPECT_EQ(sentInfo(), 2) << "5.1 s after the last ask, over the 2 s of a run-out timer";
  // next_ms equals now_ms, so this answer has already run out and the 2 s cadence applies from
  // here: no order at 1.9 s, one at 2.1 s.
  answer(out.back().id, {{"ready", false}, {"next_ms", 15000}, {"now_ms", 15000}, {"period_s", 5}, {"radius", 1}, {"damage", 20}});
  t += std::chrono::milliseconds(1900);
  row();
  EXPECT_EQ(sentInfo(), 2);
  t += std::chrono::milliseconds(200);
  row();
  EXPECT_EQ(sentInfo(), 3) << "run out: every 2 s";
  answer(out.back().id, {{"ready", true}, {"next_ms", 17000}, {"now_ms", 17000}, {"period_s", 5}, {"radius", 1}, {"damage", 20}});
  t += std::chrono::milliseconds(9900);
  row();
  EXPECT_EQ(sentInfo(), 3);
  t += std::chrono::milliseconds(200);
  row();
  EXPECT_EQ(sentInfo(), 4) << "ready: every 10 s";
  // A radius of 1 also switches the text to the singular "cell".
  EXPECT_TRUE(shown("It can shoot every 5s at every enemy troop within 1 cell (20 damage, a little more or less by race)."));
}

TEST_F(bunkerClockTest, ALevelChangeAsksAgainAfterOneSecond) {
  row();
  // The countdown has 90 s to run, so a further order within this test can only come from the
  // level change.
  answer(out.back().id, {{"ready", false}, {"next_ms", 100000}, {"now_ms", 10000}, {"period_s", 5}, {"radius", 2}, {"damage", 20}});
  b.Level = 2;
  t += std::chrono::milliseconds(900);
  row();
  EXPECT_EQ(sentInfo(), 1);
  t += std::chrono::milliseconds(200);
  row();
  ASSERT_EQ(sentInfo(), 2);
  row();
  EXPECT_EQ(sentInfo(), 2) << "one order in flight at a time";
  answer(out.back().id, {{"ready", false}, {"next_ms", 100000}, {"now_ms", 10000}, {"period_s", 5}, {"radius", 3}, {"damage", 20}});
  EXPECT_EQ(clock().level, 2);
  // The clock now holds level 2 and its countdown still runs, so neither rule asks again.
  t += std::chrono::seconds(2);
  row();
  EXPECT_EQ(sentInfo(), 2);
}

TEST_F(bunkerClockTest, BadAnswersKeepTheLastGoodOneAndBunkersOffStopsAsking) {
  row();
  answer(out.back().id, {{"next_ms", 0}});
  row();
  EXPECT_TRUE(shown("Reading the bunker's timer...")) << "a timer of 0 is no answer";
  t += std::chrono::milliseconds(4900);
  row();
  EXPECT_EQ(sentInfo(), 1);
  t += std::chrono::milliseconds(200);
  row();
  ASSERT_EQ(sentInfo(), 2) << "without an answer: every 5 s";
  answer(out.back().id, {{"ready", true}, {"next_ms", 9000}, {"now_ms", 9000}, {"period_s", 5}, {"radius", 2}, {"damage", 20}});
  // 11 s is past the 10 s cadence of a ready bunker, so each such step sends exactly one order.
  t += std::chrono::seconds(11);
  row();
  ASSERT_EQ(sentInfo(), 3);
  answer(out.back().id, {}, "busy");
  row();
  EXPECT_TRUE(shown("Ready to fire")) << "a refusal keeps the held answer";
  t += std::chrono::seconds(11);
  row();
  ASSERT_EQ(sentInfo(), 4);
  // Built by hand because the message itself must be valid and only its data unreadable: a string
  // where the other answers carry an object.
  nlohmann::json r = {{"type", "result"}, {"id", out.back().id}, {"ok", true}, {"data", "not json"}};
  s->onResult(r.dump());
  drain();
  row();
  EXPECT_TRUE(shown("Ready to fire")) << "unreadable data keeps it too";
  t += std::chrono::seconds(11);
  row();
  ASSERT_EQ(sentInfo(), 5);
  answer(out.back().id, {}, "bunkers_off");
  row();
  EXPECT_TRUE(shown("Bunkers do not shoot in this world."));
  // Far longer than the slowest cadence of 10 s, so a clock that still asked would show it.
  t += std::chrono::minutes(5);
  row();
  EXPECT_EQ(sentInfo(), 5) << "off: never asked again";
}

TEST_F(bunkerClockTest, FireNowForStaffOnly) {
  // The first draw creates the clock and sends the order answered next.
  row(true);
  answer(out.back().id, {{"ready", false}, {"next_ms", 60000}, {"now_ms", 10000}, {"period_s", 60}, {"radius", 2}, {"damage", 20}});
  row(false);
  EXPECT_FALSE(shown("Fire now"));
  row(true);
  ASSERT_TRUE(shown("Fire now"));
  const rect btn = kit.noted.at("Fire now");
  // Draws the same panel at the same place with the pointer pressed 4 pixels inside the button.
  // The rectangle noted by the last staff draw is valid only while this layout stays identical.
  frame(int(btn.x + 4), int(btn.y + 4), true, [&] {
    panel p{&*s, img, {0, 0, 310, 600}, 10, 290, 0, me};
    bunkerRow(*s, p, true, b);
  });
  ASSERT_EQ(out.back().op, "admin_finish");
  EXPECT_EQ(out.back().fields, (json{{"entity", 77}, {"text", "bunker"}}));
  const int64_t fireID = out.back().id;
  answer(fireID, {}, "forbidden");
  EXPECT_TRUE(buildOf(*s).bunkerClocks.contains(77)) << "a refused fire keeps the clock";
  EXPECT_TRUE(s->toast.bad);
  // Calls the order directly, without the button, to follow the successful path.
  fireBunker(*s, b);
  answer(out.back().id, {{"fired", true}});
  // With the clock gone, the next draw of the section would make a new one, which asks at once.
  EXPECT_FALSE(buildOf(*s).bunkerClocks.contains(77));
  EXPECT_EQ(s->toast.text, "The bunker fired.");
}

TEST_F(bunkerClockTest, EachStateOfTheSectionInAPicture) {
  g.w = 320, g.h = 200;
  // The line shown; for staff it stands beside Fire now, which names the row.
  auto pic = [&](const std::string& name, bool staff, const char* line) {
    kit.noted.clear();
    frame(0, 0, false, [&] {
      img.fill(colPanel);
      panel p{&*s, img, {0, 0, 320, 200}, 10, 300, 4, me};
      bunkerRow(*s, p, staff, b);
    });
    shot(img, name);
    if (line) { EXPECT_TRUE(shown(line)) << name; }
    EXPECT_EQ(shown("Fire now"), staff) << name;
  };
  pic("bunker-reading", false, "Reading the bunker's timer...");
  ASSERT_EQ(sentInfo(), 1);
  // 75000 - 10000 leaves 65 s, shown as minutes and two-digit seconds.
  answer(out.back().id, {{"ready", false}, {"next_ms", 75000}, {"now_ms", 10000}, {"period_s", 60}, {"radius", 2}, {"damage", 20}});
  pic("bunker-countdown", false, "Able to attack in 1m 05s");
  pic("bunker-staff", true, nullptr);
  // 70 s is past the 65 s countdown, so this draw shows the ready line and also sends the second
  // order.
  t += std::chrono::seconds(70);
  pic("bunker-ready", false, "Ready to fire");
  ASSERT_EQ(sentInfo(), 2) << "a run-out countdown asks again";
  answer(out.back().id, {}, "bunkers_off");
  pic("bunker-off", false, "Bunkers do not shoot in this world.");
}

}  // namespace
}  // namespace qm::desk
