// The map's action marks: castle areas, the attack range and the labels on
// buildings, drawn in the 2D and the isometric view (pictures marks-2d and
// marks-iso under orders/ of the test output).
#include <gtest/gtest.h>

#include "internal/desk/map/squares.h"
#include "internal/desk/orders/marks.h"
#include "internal/desk/orders/orders_testing.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class marksTest : public testing::ordersTest {
 protected:
  rect mapN() const { return {0, 0, double(g.w), double(g.h)}; }
  void SetUp() override {
    ordersTest::SetUp();
    installQueueMarks();
    cat->Book.Castle.Radius = 4;
    game::CatObject& b = cat->Objects[111];
    b.ID = 111, b.Kind = "building", b.Role = "bunker", b.Name = "Bunker";
    cat->Book.Bunker.Radius = 0;
    cat->Book.Bunker.LevelRange = {1};
    s->m->SetSkew(0);
  }
  void draw() {
    frame(-100, -100, false, [&] {
      fillRect(img, 0, 0, g.w, g.h, {0, 0, 0, 255});
      mapDraw.drawTerritory(*s, g, img, mapN());
      mapDraw.drawAttackRange(*s, g, img, mapN());
      // The labels as the 2D pass places them: the cell's centre x and top.
      s->m->Each([&](const game::Entity& e) {
        const pt c = worldScreen(*s, mapN(), e.X, e.Y);
        mapDraw.drawTimers(*s, g, img, e, c.x, c.y - s->cell / 2, s->cell);
      });
    });
  }
  // Pixels near (x, y) whose strongest channel is c's (the marks are thin
  // and see-through over black, so only the hue is sure).
  int near(pt p, RGBA c) const {
    auto top = [](int r, int g, int b) { return r >= g && r >= b ? 0 : g >= b ? 1 : 2; };
    int n = 0;
    for (int dx = -2; dx <= 2; ++dx)
      for (int dy = -2; dy <= 2; ++dy) {
        const engine::Color k = img.at(int(p.x) + dx, int(p.y) + dy);
        n += k.r + k.g + k.b > 40 && top(k.r, k.g, k.b) == top(c.r, c.g, c.b);
      }
    return n;
  }
};

TEST_F(marksTest, AreasAndRangesStartAtTenPixelsACellAndSpanTheRadius) {
  json sawmill = ent(7, 10, "building", 1001, 4, 4);
  sawmill["ready_at"] = s->m->ServerNow() + 125'000;
  sawmill["queue"] = 2;
  snapshot(json::array({ent(1, 99, "building", 1001, 6, 6), ent(2, 316, "building", 4294967294, 16, 6),
                        ent(3, 111, "building", 1001, 8, 3, 2), sawmill}));
  s->sel = 3;  // a finished bunker of level 2: reach 2
  const RGBA own{124, 194, 106, 160}, ruined{122, 28, 46, 224};
  s->cell = 9;
  draw();
  EXPECT_EQ(near(worldScreen(*s, mapN(), 6 - 4.5, 6), own), 0);
  s->cell = 20;
  draw();
  // Radius 4: the square's sides lie 4.5 cells out, so 9 × 9 cells inside.
  EXPECT_GT(near(worldScreen(*s, mapN(), 6 - 4.5, 6), own), 0);
  EXPECT_GT(near(worldScreen(*s, mapN(), 6 + 4.5, 7), own), 0);
  EXPECT_EQ(near(worldScreen(*s, mapN(), 6 + 3.5, 7), own), 0);
  EXPECT_GT(near(worldScreen(*s, mapN(), 16 + 4.5, 8), ruined), 0) << "the Ruined Castle's area";
  s->cell = 40;  // the labels show from 36 px
  draw();
  EXPECT_GT(near(worldScreen(*s, mapN(), 8 + 2.5, 3), {242, 160, 58, 216}), 0) << "the bunker's range";
  shot(img, "marks-2d");
  s->setIso(true);
  draw();
  EXPECT_GT(near(worldScreen(*s, mapN(), 6 - 4.5, 6), own), 0);
  shot(img, "marks-iso");
}

TEST_F(marksTest, EmpireAreasTakeTheMapKeysColourOfTheirRelation) {
  struct relCase {
    const char* rel;
    RGBA want;
  } cases[] = {{"admin", {154, 122, 88, 176}}, {"member", {74, 158, 255, 176}}, {"ally", {61, 224, 74, 176}},
               {"enemy", {240, 72, 60, 176}},  {"self", {255, 255, 255, 176}},  {"whatever", {255, 216, 31, 176}}};
  for (const relCase& c : cases) EXPECT_EQ(empireAreaColour(c.rel), c.want) << c.rel;
}

TEST_F(marksTest, ABunkerReachesByItsLevelOnceBuiltOnTheServersClock) {
  s->m->SetSkew(-600'000);  // the local clock runs 10 minutes fast
  const int64_t server = s->m->ServerNow();
  snapshot(json::array({ent(3, 111, "building", 1001, 6, 6, 3), ent(4, 111, "building", 1001, 9, 9, 3),
                        ent(5, 50, "unit", 1001, 12, 12)}));
  game::Entity built = *s->m->Get(3), young = *s->m->Get(4);
  built.ReadyAt = server - 1000;
  young.ReadyAt = server + 60'000;  // already past on the local clock: still being built
  EXPECT_EQ(attackReach(*s, built), 2);  // 1 from the radius floor, 1 for level 2, nothing beyond the table
  EXPECT_EQ(attackReach(*s, young), 0);
  EXPECT_EQ(attackReach(*s, *s->m->Get(5)), 1) << "a unit without the army's reach";
  playHook.unitReach = [](playScene&, const game::Entity&) { return 3; };
  EXPECT_EQ(attackReach(*s, *s->m->Get(5)), 3);
  s->sel = 3;
  s->cell = 20;
  draw();
  EXPECT_GT(near(worldScreen(*s, mapN(), 6 + 2.5, 6), {242, 160, 58, 216}), 0);
}

TEST_F(marksTest, BuildingLabelsShowTheTimeLeftAndOwnQueuesFromThirtySixPixels) {
  s->m->SetSkew(-600'000);
  const int64_t server = s->m->ServerNow();
  game::Entity b;
  b.ID = 9, b.Class = "building", b.Type = 10, b.Owner = 1001, b.ReadyAt = server + 95'000, b.Queue = 3;
  auto label = [&](double cellPx, const game::Entity& e) {
    s->cell = cellPx;
    int lit = 0;
    frame(-100, -100, false, [&] {
      fillRect(img, 0, 0, g.w, g.h, {0, 0, 0, 255});
      mapDraw.drawTimers(*s, g, img, e, 200, 100, 48);
      for (int x = 150; x < 260; ++x)
        for (int y = 95; y < 140; ++y) lit += img.at(x, y).r > 40;
    });
    return lit;
  };
  // Below the cell the hook declares it draws nothing (the map's pass then need not ask it).
  EXPECT_EQ(mapDraw.drawTimersFrom, 36);
  EXPECT_EQ(label(35.9, b), 0);
  const int both = label(36, b);
  EXPECT_GT(both, 0);
  game::Entity done = b;
  done.ReadyAt = server - 1000;  // finished a second ago: no plate
  const int queueOnly = label(36, done);
  EXPECT_GT(queueOnly, 0);
  EXPECT_LT(queueOnly, both);
  game::Entity foreign = done;
  foreign.Owner = 2002;
  EXPECT_EQ(label(36, foreign), 0) << "no queue box on another player's building";
}

}  // namespace
}  // namespace qm::desk
