// The isometric pass: depth order, the order of its layers, the projection
// against the play scene's, and each entity's picture, dimming and bar.
#include <algorithm>
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/map/isopass.h"
#include "internal/desk/map/map_testing.h"
#include "internal/desk/map/primitives.h"
#include "internal/desk/map/spritestate.h"

namespace qm::desk {
namespace {

using nlohmann::json;

game::Entity isoEnt(int64_t id, const char* cls, int x, int y, int32_t type = 1) {
  game::Entity e;
  e.ID = id, e.Class = cls, e.X = x, e.Y = y, e.Type = type;
  return e;
}

TEST(mapIsoOrder, BackToFrontThenRankThenNatureThenId) {
  const std::vector<game::Entity> es = {
      isoEnt(5, "unit", 10, 10),     isoEnt(4, "building", 10, 10), isoEnt(9, "nature", 11, 11),
      isoEnt(3, "wonder", 12, 8),    isoEnt(2, "nature", 8, 12),    isoEnt(7, "unit", 9, 11),
      isoEnt(1, "building", -3, -4), isoEnt(6, "nature", 20, 0),    isoEnt(8, "wonder", 0, 20)};
  std::vector<const game::Entity*> order;
  for (const auto& e : es) order.push_back(&e);
  isoOrder(order);
  std::vector<int64_t> ids;
  for (const auto* e : order) ids.push_back(e->ID);
  // The tree two cells back first; on x + y = 20 nature (by id), the other
  // class (by id), the building, then the units (by id).
  EXPECT_EQ(ids, (std::vector<int64_t>{9, 2, 6, 3, 8, 4, 5, 7, 1}));
}

// The sums at the ends of the coordinates' range still order back to front.
TEST(mapIsoOrder, SumsAtTheCoordinatesEnds) {
  constexpr int32_t lo = INT32_MIN, hi = INT32_MAX;
  const std::vector<game::Entity> es = {isoEnt(1, "unit", lo, lo), isoEnt(2, "nature", hi, hi),
                                        isoEnt(3, "unit", hi, hi), isoEnt(4, "building", lo, hi),
                                        isoEnt(5, "nature", lo, lo), isoEnt(6, "unit", 0, -1)};
  std::vector<const game::Entity*> order;
  for (const auto& e : es) order.push_back(&e);
  isoOrder(order);
  std::vector<int64_t> ids;
  for (const auto* e : order) ids.push_back(e->ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 3, 4, 6, 5, 1}));
}

// A view's worth of entities, many on each diagonal, several classes and
// the same cell held by more than one, in a scrambled order: the order is
// the one a stable sort by the rules above gives.
TEST(mapIsoOrder, ADenseViewAsAStableSortOrdersIt) {
  const char* classes[] = {"unit", "building", "nature", "wonder", "marker", "reservation"};
  std::vector<game::Entity> es;
  uint32_t h = 12345;
  auto next = [&h] { return h = h * 1103515245u + 12345u, h >> 8; };
  for (int i = 0; i < 1500; i++)
    es.push_back(isoEnt(int64_t(next() % 100000), classes[next() % 6], 40 + int(next() % 30), 25 + int(next() % 30)));
  es.push_back(isoEnt(7, "unit", 50, 30)), es.push_back(isoEnt(7, "unit", 50, 30));  // twice the same
  for (int i = 0; i < 40; i++) es.push_back(isoEnt(int64_t(next() % 50), "nature", 60 + i, 20 - i));  // one long run
  std::vector<const game::Entity*> order;
  for (const auto& e : es) order.push_back(&e);
  std::vector<const game::Entity*> want = order;
  auto rank = [](const game::Entity* e) { return e->Class == "unit" ? 2 : e->Class == "building" ? 1 : 0; };
  std::stable_sort(want.begin(), want.end(), [&](const game::Entity* a, const game::Entity* b) {
    if (int64_t(a->X) + a->Y != int64_t(b->X) + b->Y) return int64_t(a->X) + a->Y > int64_t(b->X) + b->Y;
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if ((a->Class == "nature") != (b->Class == "nature")) return a->Class == "nature";
    if (a->Class != b->Class) return a->Class < b->Class;
    return a->ID < b->ID;
  });
  isoOrder(order);
  EXPECT_EQ(order, want);
}

class mapIso : public testing::mapDrawTest {};

// relCell and screenOf of the play scene against the drawing's projection.
TEST_F(mapIso, ProjectionRoundTripsInBothViewsAndOnNegativeCells) {
  const rect r{40, 30, 800, 500};
  s->cx = 3.25, s->cy = -7.5, s->cell = 32;
  for (bool iso : {false, true}) {
    s->iso = iso;
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {-1, -1}, {-40, 13}, {17, -9}, {1000, 2000}}) {
      SCOPED_TRACE(::testing::Message() << iso << " " << x << "," << y);
      const pt p = s->screenOf(x, y, r);
      const pt o = s->relCell(p.x, p.y, r);
      EXPECT_NEAR(o.x, x - s->cx, 1e-9);
      EXPECT_NEAR(o.y, y - s->cy, 1e-9);
      EXPECT_EQ(s->cellAt(p.x, p.y, r), std::make_pair(x, y));
      if (iso) {
        const double tw = 1.5 * 32, th = tw / 2, u = x - s->cx, v = y - s->cy;
        EXPECT_NEAR(p.x, r.x + r.w / 2 + (u - v) * tw / 2, 1e-9);
        EXPECT_NEAR(p.y, r.y + r.h / 2 - (u + v) * th / 2, 1e-9);
        // The cell under a corner of the diamond's inside is still the cell.
        EXPECT_EQ(s->cellAt(p.x + tw / 2 - 1, p.y, r), std::make_pair(x, y));
        EXPECT_EQ(s->cellAt(p.x, p.y - th / 2 + 1, r), std::make_pair(x, y));
      }
    }
  }
}

TEST_F(mapIso, ThePassCallsItsLayersInOrder) {
  std::vector<std::string> calls;
  auto layer = [&](const char* n) { return [&calls, n](playScene&, Game&, Image&, rect) { calls.push_back(n); }; };
  auto ring = [&](const char* n) {
    return [this, &calls, n](playScene&, Image&, const game::Entity& e, rect, double rx, double ry) {
      calls.push_back(std::string(n) + " " + std::to_string(e.ID));
      EXPECT_NEAR(rx, 0.36 * 1.5 * s->cell, 1e-9);
      EXPECT_NEAR(ry, 0.36 * 0.75 * s->cell, 1e-9);
    };
  };
  mapDraw.drawTerritory = layer("territory");
  mapDraw.drawRelationOutlines = layer("relations");
  mapDraw.drawRuinedGuards = layer("guards");
  mapDraw.drawAttackRange = layer("attack");
  mapDraw.drawReachShade = layer("reach");
  mapDraw.drawPlaceShade = layer("place");
  mapDraw.drawBuildGlow = layer("glow");
  mapDraw.drawBuildGhost = layer("ghost");
  mapDraw.drawFog = layer("fog");
  mapDraw.drawMarkerRing = ring("markerRing");
  mapDraw.drawUnitRing = ring("unitRing");
  mapDraw.drawMarkerTop = ring("markerTop");
  mapDraw.drawTimers = [&](playScene&, Game&, Image&, const game::Entity& e, double, double, double) {
    calls.push_back("timers " + std::to_string(e.ID));
  };
  game::Entity unit = isoEnt(2, "unit", 5, 5, 76), moving = isoEnt(3, "unit", 4, 4, 76),
               home = isoEnt(1, "building", 5, 5, 102), resv = isoEnt(9, "reservation", 6, 6, 102);
  moving.Move = game::Move{};
  tileSets t;
  t.water.insert(game::cellKey(5, 4));
  for (double cell : {40.0, 9.0}) {
    calls.clear();
    s->iso = true, s->cx = 5, s->cy = 5, s->cell = cell;
    Image img = canvas(320, 200);
    drawMapIso(*s, g, img, {&unit, &moving, &home}, t, nullptr, 0, {0, 0, 320, 200}, {&resv});
    EXPECT_EQ(calls, (std::vector<std::string>{"territory", "relations", "guards", "attack", "reach", "place",
                                               "markerRing 9", "glow", "unitRing 3", "timers 1", "timers 2",
                                               "timers 3", "ghost", "fog", "markerTop 9"}))
        << cell;
    if (cell < 10) {
      // One grass rectangle, no water; the entities over it.
      EXPECT_EQ(img.at(2, 2), colGrassA);
      EXPECT_EQ(img.at(317, 197), colGrassA);
    }
  }
}

TEST_F(mapIso, EntitiesDimKoboldAndBars) {
  const rect r{0, 0, 300, 300};
  s->iso = true, s->cx = 0, s->cy = 0;
  auto draw = [&](const game::Entity& e, double cell) {
    s->cell = cell;
    Image img = canvas(300, 300);
    drawEntityIso(*s, g, img, nullptr, s->m->ServerNow(), r, e);
    return img;
  };
  // The bounding box of what was drawn.
  auto box = [](const Image& img) {
    int x0 = 1 << 20, x1 = -1;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++)
        if (img.at(x, y) != colBG) x0 = std::min(x0, x), x1 = std::max(x1, x);
    return x1 - x0 + 1;
  };

  // No picture: a dim diamond at 80 % of the tile.
  Image none = draw(isoEnt(1, "building", 0, 0, 4999), 40);
  const double tw = 60;
  EXPECT_NEAR(box(none), 0.8 * tw, 2);
  // Along the diamond's upper left edge the outline colour shows, mixed with the ground by the smoothing.
  int outline = 0;
  for (int x = 126; x < 150; x++) {
    const RGBA c = none.at(x, int(150 - (x - 126) * 0.5));
    outline += c.r > c.b + 15 && c.r > 70;
  }
  EXPECT_GT(outline, 15);

  // The Kobold is drawn at 0.55 of its placed size.
  game::Entity kob = isoEnt(2, "unit", 0, 0, 345);
  const Image pic = SpriteVar(*g.assets, s->m->ServerNow(), kob);
  ASSERT_TRUE(pic);
  const placed at = placeIso(pic.width(), 150, 150, tw, tw / 2, 40);
  Image whole = canvas(300, 300);
  engine::DrawImageOptions op;
  op.geoM.scale(at.scale, at.scale);
  op.geoM.translate(at.x, at.y);
  op.filter = engine::Filter::linear;
  whole.drawImage(pic, op);
  EXPECT_NEAR(box(draw(kob, 40)), 0.55 * box(whole), 2);

  // Work not done by the server's clock dims the picture; the local clock does not decide.
  game::Entity b = isoEnt(3, "building", 0, 0, 102);
  const int64_t local =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  b.ReadyAt = local + 600000;
  const Image bright = draw(isoEnt(3, "building", 0, 0, 102), 40), dim = draw(b, 40);
  s->m->SetSkew(3600000);
  const Image later = draw(b, 40);
  s->m->SetSkew(0);
  EXPECT_EQ(later.readPixels(), bright.readPixels());
  int darker = 0, brighter = 0;
  const auto pb = bright.readPixels(), pd = dim.readPixels();
  for (size_t i = 0; i < pb.size(); i += 4) {
    darker += pd[i] + 2 < pb[i] || pd[i + 1] + 2 < pb[i + 1];
    brighter += pd[i] > pb[i] + 40;
  }
  EXPECT_GT(darker, 100);
  EXPECT_EQ(brighter, 0);

  // Bars: from cell 28 for damaged non-nature entities with hit points.
  struct row {
    const char* cls;
    int hp, max;
    double cell;
    bool bar;
  } rows[] = {{"unit", 30, 60, 28, true},     {"unit", 30, 60, 27.75, false}, {"unit", 60, 60, 40, false},
              {"nature", 30, 60, 40, false}, {"building", 0, 0, 40, false},  {"building", 200, 400, 40, true}};
  for (const row& c : rows) {
    game::Entity e = isoEnt(4, c.cls, 0, 0, 76);
    e.HP = c.hp, e.MaxHP = c.max;
    Image img = draw(e, c.cell);
    const double t = isoScale * c.cell;
    const Image p = SpriteVar(*g.assets, s->m->ServerNow(), e);
    const placed a = placeIso(p.width(), 150, 150, t, t / 2, c.cell);
    // The filled part starts at the bar's left end, two pixels under the top.
    const RGBA got = img.at(int(150 - t / 3) + 1, int(a.y + 2) + 2);
    EXPECT_EQ(got == hpOrange, c.bar) << c.cls << " " << c.hp << "/" << c.max << " at " << c.cell;
  }
}

}  // namespace
}  // namespace qm::desk
