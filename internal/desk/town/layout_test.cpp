#include "internal/desk/town/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <tuple>

#include "engine/engine.h"
#include "internal/desk/town/town_testing.h"

namespace qm::desk {
namespace {

using testing::adaPainted;
using testing::adaTown;

uint32_t hashAt(int i, int j, int seed) {
  uint32_t h = uint32_t(i) * 374761393u + uint32_t(j) * 668265263u + uint32_t(seed) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

TEST(townNoise, WholeCoordinatesGiveTheCornerHashAndFbmStaysInRange) {
  for (auto [x, y, seed] : {std::tuple{0, 0, 3}, {5, -7, 41}, {-1, -1, 9}, {123456, 654321, 61}})
    EXPECT_DOUBLE_EQ(ctyNoise(seed, x, y), hashAt(x, y, seed) / 4294967295.0) << x << "," << y;
  for (int i = 0; i < 2000; i++) {
    const double v = ctyFbm(i % 7, i * 0.37 - 300, i * 0.11 + 20);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 1);
  }
  EXPECT_DOUBLE_EQ(ctySmooth(0, 160, 80), 0.5);
  EXPECT_DOUBLE_EQ(smooth01(-1), 0);
  EXPECT_DOUBLE_EQ(smooth01(2), 1);
}

TEST(townDark, NightUntilTenToEightAndFromTenPastEight) {
  struct row {
    int h, m;
    double want;
  } rows[] = {{0, 0, 1}, {7, 50, 1}, {8, 0, 0.5}, {8, 10, 0}, {12, 0, 0}, {19, 50, 0}, {20, 0, 0.5}, {20, 10, 1},
              {23, 59, 1}};
  for (const auto& r : rows) EXPECT_NEAR(ctyDarkMinutes(r.h * 60 + r.m), r.want, 1e-12) << r.h << ":" << r.m;
}

TEST(townCamera, ClampKeepsTheViewInsideTheBoundsOrCentresIt) {
  ctyLayout l;
  l.bounds = {200, 300, 2800, 1700};
  struct row {
    double cx, cy, hw, hh, wx, wy;
  } rows[] = {
      {1500, 1000, 400, 300, 1500, 1000},  // inside
      {0, 0, 400, 300, 400, 300},          // the half view is beyond the bounds' low edge
      {100, 100, 100, 100, 200, 300},      // the bounds' low edge
      {2990, 1940, 100, 100, 2800, 1700},  // the high edge
      {2990, 1940, 400, 400, 2600, 1550},  // the canvas edge less the half view
      {700, 700, 1600, 1000, 1500, 975},   // wider and taller than the canvas: its centre
  };
  for (const auto& r : rows) {
    auto p = l.clampCamera(r.cx, r.cy, r.hw, r.hh);
    EXPECT_DOUBLE_EQ(p.x, r.wx) << r.cx << "," << r.cy;
    EXPECT_DOUBLE_EQ(p.y, r.wy) << r.cx << "," << r.cy;
  }
}

TEST(townRoad, SamplingStampsAndSteps) {
  ctyRoad r{{{0, 0}, {10, 0}, {10, 30}}, 10, 2, false};
  EXPECT_DOUBLE_EQ(r.at(0.25).x, 5);
  EXPECT_DOUBLE_EQ(r.at(0.75).y, 15);
  EXPECT_DOUBLE_EQ(r.at(2).y, 30);
  EXPECT_DOUBLE_EQ(r.halfAt(0.5), 6);
  EXPECT_DOUBLE_EQ(r.halfAtPoint(1), 6);
  // 10 px: 2 stamps of every 4; 30 px: 7; then the last.
  auto s = r.stamps(4);
  ASSERT_EQ(s.size(), 2u + 7u + 1u);
  EXPECT_DOUBLE_EQ(s[1], 0.25);
  EXPECT_DOUBLE_EQ(s[2], 0.5);
  EXPECT_DOUBLE_EQ(s.back(), 1);
  EXPECT_EQ(r.steps(10), 20);  // at least 20
  EXPECT_EQ(r.steps(1), 40);
  EXPECT_DOUBLE_EQ(ctyRoad{}.at(0.5).x, 0);
}

auth::TownBuilding building(std::string kind, std::string size, double x, double y, std::vector<auth::TownPt> shape = {}) {
  auth::TownBuilding b;
  b.ID = 1, b.Kind = std::move(kind), b.Size = std::move(size), b.X = x, b.Y = y, b.Shape = std::move(shape);
  return b;
}

// A ground circle of radius r as a polygon of n points.
std::vector<auth::TownPt> circle(double cx, double cy, double r, int n = 64) {
  std::vector<auth::TownPt> out;
  for (int i = 0; i < n; i++)
    out.push_back({cx + r * std::cos(2 * M_PI * i / n), cy + ctySquash * r * std::sin(2 * M_PI * i / n)});
  return out;
}

TEST(townFoot, SizeAndShapeGiveTheFoot) {
  struct row {
    const char* name;
    auth::TownBuilding b;
    double x, y, r, tol;
  } rows[] = {
      {"small, no shape", building("house", "small", 500, 600), 500, 600, 60, 1e-9},
      {"small, smaller shape", building("house", "small", 500, 600, circle(500, 600, 40)), 500, 600, 40, 0.1},
      {"small, larger shape", building("house", "small", 500, 600, circle(500, 600, 90)), 500, 600, 60, 1e-9},
      {"large, no shape", building("farm", "large", 500, 600), 500, 600 - 0.62 * 60, 100, 1e-9},
      {"large, shape 150", building("farm", "large", 500, 600, circle(500, 600, 150)), 500, 600 - 0.62 * 36, 100, 0.1},
      {"large, shape 100", building("farm", "large", 500, 600, circle(500, 600, 100)), 500, 600, 100, 1e-9},
      {"two points only", building("farm", "medium", 0, 0, {{1, 1}, {5, 5}}), 0, -0.62 * 60, 100, 1e-9},
  };
  for (const auto& r : rows) {
    auto f = ctyFoot(r.b);
    EXPECT_NEAR(f.x, r.x, r.tol) << r.name;
    EXPECT_NEAR(f.y, r.y, r.tol) << r.name;
    EXPECT_NEAR(f.r, r.r, r.tol) << r.name;
  }
}

TEST(townYard, WellsAreSmallerAndNearRoadsNeedNoFootpath) {
  ctyRoad far{{}, 20, 20, false};
  auth::TownRoad rec{"dirt", 0, {}, 20, 20};
  for (int x = 0; x <= 1000; x += 5) far.p.push_back({double(x), 1000}), rec.Points.push_back({double(x), 1000});
  // A well: its patch at 0.65 of the foot radius, in the layout's yards too.
  auth::ExcursionTown t;
  t.Roads.push_back(rec);
  t.Buildings.push_back(building("well", "small", 500, 600));
  t.Buildings.push_back(building("house", "small", 500, 1040));  // 40 px from the road's edge: no path
  auto l = newCityLayout(&t);
  ASSERT_EQ(l.yards.size(), 2u);
  EXPECT_DOUBLE_EQ(l.yards[0].r, 60 * 0.65);
  EXPECT_NEAR(l.bare[0][0].x - 500, 60 * 0.65, 1e-9);
  EXPECT_DOUBLE_EQ(l.yards[1].r, 60);
  ASSERT_EQ(l.roads.size(), 2u) << "the record's road and the well's footpath only";
  const ctyRoad& fp = l.roads[1];
  EXPECT_TRUE(fp.path);
  EXPECT_DOUBLE_EQ(fp.w0, 14);
  EXPECT_DOUBLE_EQ(fp.w1, 8);
  // It starts on the road and ends at the door, 0.8·r from the foot toward the road.
  EXPECT_DOUBLE_EQ(fp.p.front().y, 1000);
  EXPECT_NEAR(groundDist(fp.p.back(), {500, 600}), 0.8 * 60 * 0.65, 1e-6);
  EXPECT_GT(fp.p.back().y, 600);
  // Without roads: patch, yard, no footpath.
  auto y = yard({}, building("farm", "large", 500, 600));
  EXPECT_FALSE(y.hasPath);
  EXPECT_EQ(y.patch.size(), 24u);
  EXPECT_FALSE(yard({far}, building("house", "small", 500, 1000 - 0.62 * 81)).hasPath) << "d = 81 − 20 ≤ r + 2";
  EXPECT_TRUE(yard({far}, building("house", "small", 500, 1000 - 0.62 * 83)).hasPath) << "d = 83 − 20 > r + 2";
}

TEST(townLayout, TreesKeepTheirDistancesAndTheSameRecordGivesTheSameLayout) {
  const auto& l = adaPainted().layout;
  const ctyPt fire{1500, 1415}, town{1500, 1808};
  ASSERT_FALSE(l.trees.empty());
  EXPECT_LE(l.trees.size(), 380u);
  for (size_t i = 0; i < l.trees.size(); i++) {
    const auto& t = l.trees[i];
    EXPECT_GE(groundDist({t.x, t.y}, fire), 340);
    EXPECT_GE(groundDist({t.x, t.y}, town), 245);
    EXPECT_GE(l.roadDist(t.x, t.y), 40);
    EXPECT_FALSE(l.onGround(t.x, t.y, 40));
    EXPECT_TRUE(t.kind >= 1 && t.kind <= 8);
    EXPECT_TRUE(t.k >= 0.55 && t.k < 1);
    if (i) {
      EXPECT_LE(l.trees[i - 1].y, t.y);
    }
  }
  const auto& a = adaTown();
  EXPECT_EQ(l.grounds.size(), a.Buildings.size());
  EXPECT_GT(l.roads.size(), a.Roads.size()) << "footpaths to buildings far from roads";
  auto again = newCityLayout(&a);
  ASSERT_EQ(again.trees.size(), l.trees.size());
  for (size_t i = 0; i < l.trees.size(); i++) {
    EXPECT_EQ(again.trees[i].x, l.trees[i].x);
    EXPECT_EQ(again.trees[i].kind, l.trees[i].kind);
  }
  EXPECT_EQ(again.bounds.minX, l.bounds.minX);
  // Bounds on the 20-px grid, inside the canvas around the fire.
  EXPECT_LT(l.bounds.minX, 1500);
  EXPECT_GT(l.bounds.maxX, 1500);
  EXPECT_LE(l.bounds.maxY, 1950);
  EXPECT_EQ(std::fmod(l.bounds.minX, 20), 0);
}

// The layout's geometry uses only arithmetic and square roots (no sin, cos
// or pow), so its bits are the same on every IEEE machine: pinned here, a
// change in the generator's draws or order shows at once.
TEST(townLayout, AdasLayoutIsPinned) {
  const auto& l = adaPainted().layout;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    for (int i = 0; i < 8; i++) h = (h ^ ((b >> (8 * i)) & 0xff)) * 1099511628211ull;
  };
  for (const auto& t : l.trees) mix(t.x), mix(t.y), mix(t.kind), mix(t.k);
  for (const auto& r : l.roads)
    for (const auto& p : r.p) mix(p.x), mix(p.y);
  for (const auto& y : l.yards) mix(y.c.x), mix(y.c.y), mix(y.r);
  mix(l.bounds.minX), mix(l.bounds.minY), mix(l.bounds.maxX), mix(l.bounds.maxY);
  EXPECT_EQ(l.trees.size(), 349u);
  EXPECT_EQ(h, 7567719697578811954ull) << h;
}

TEST(townLayout, WithoutARecordOnlyLipTreesAndBounds) {
  auto l = newCityLayout(nullptr);
  EXPECT_TRUE(l.roads.empty());
  EXPECT_TRUE(l.yards.empty());
  EXPECT_EQ(l.lip.size(), 3000u);
  EXPECT_FALSE(l.trees.empty());
  EXPECT_EQ(l.roadDist(10, 10), std::numeric_limits<double>::max());
  for (double v : l.lip) ASSERT_TRUE(v > 1780 && v < 1820);
}

TEST(townBounds, AHostileRecordIsCutToItsCaps) {
  auth::ExcursionTown t;
  auth::TownRoad huge{"dirt", 0, {}, 1e9, -5};
  for (int i = 0; i < 1000000; i++) huge.Points.push_back({double(i % 3000), i % 2 ? -1e12 : 1e12});
  t.Roads.push_back(huge);
  t.Buildings.push_back(building("../sprites/12", "large", 1e9, -1e9, circle(0, 0, 5000, 100)));
  t.Torches.assign(10000, {5, 5});
  t.Pop = 10000000;
  std::string cut;
  auto b = boundTown(t, &cut);
  EXPECT_EQ(cut, "roads, buildings, torches");
  ASSERT_EQ(b.Roads.size(), 1u);
  EXPECT_LE(b.Roads[0].Points.size(), ctyMaxRoadPoints);
  EXPECT_EQ(b.Roads[0].W0, ctyMaxHalfWidth);
  EXPECT_EQ(b.Roads[0].W1, 0);
  for (auto& p : b.Roads[0].Points) ASSERT_TRUE(p.Y >= 0 && p.Y <= 1950);
  EXPECT_EQ(b.Buildings[0].X, 3000);
  EXPECT_EQ(b.Buildings[0].Y, 0);
  EXPECT_EQ(b.Torches.size(), ctyMaxTorches);
  std::string none = "x";
  boundTown(adaTown(), &none);
  EXPECT_EQ(none, "") << "a real town is never cut";
  // A cut record still lays out (this is what a sanitizer run times).
  auto l = newCityLayout(&b);
  EXPECT_FALSE(l.roads.empty());
}

// How many plaza pixels show its plain fill (the pebbles cover the rest).
int plazaFill(const ctyPic& g) {
  int hit = 0;
  for (int y = 1415 - 120; y <= 1415 + 120; y++)
    for (int x = 1500 - 210; x <= 1500 + 210; x++) {
      const uint8_t* p = g.at(x, y);
      hit += p[0] == 138 && p[1] == 116 && p[2] == 86;
    }
  return hit;
}

class townPictures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine::init().has_value()); }
};

TEST_F(townPictures, LandGroundAndFog) {
  const auto& p = adaPainted();
  testing::savePic(p.land, "land");
  // The views' shared land is this same picture, for any record and none.
  auto shared = sharedLand(p.layout);
  ASSERT_TRUE(shared);
  EXPECT_TRUE(shared->px == p.land.px);
  EXPECT_EQ(sharedLand(newCityLayout(nullptr)), shared);
  testing::savePic(p.ground, "ground-lots");
  auto noLots = p.layout;
  noLots.noLots = true;
  auto g2 = noLots.decorate(p.land);
  testing::savePic(g2, "ground-no-lots");
  // The cliff below the lip is stone-coloured, the grass above it green.
  const int e = int(p.layout.lip[100]);
  const uint8_t* grass = p.land.at(100, 400);
  EXPECT_GT(grass[1], grass[0]);
  const uint8_t* cliff = p.land.at(100, e + 20);
  EXPECT_GT(cliff[0], cliff[2]);
  // The plaza's fill colour near the fire, logs at the fire.
  EXPECT_GT(plazaFill(p.ground), 5000);
  const uint8_t* log = p.ground.at(1500 + 20, 1415 + 7 - 2);
  EXPECT_EQ(log[0], 86);
  EXPECT_EQ(log[1], 56);
  // The plot outlines differ only in the lots mode.
  size_t differ = 0;
  for (size_t i = 0; i < g2.px.size(); i++) differ += g2.px[i] != p.ground.px[i];
  EXPECT_GT(differ, 1000u);
  auto fog = p.layout.fogMask();
  testing::savePic(fog, "fog-mask");
  EXPECT_EQ(fog.w, 1500);
  EXPECT_EQ(fog.at(750, 707)[3], 0) << "clear at the fire";
  EXPECT_EQ(fog.at(0, 400)[3], 255) << "fogged at the border";
}

TEST_F(townPictures, WithoutARecordThePlazaAndFireButNoGravel) {
  auto l = newCityLayout(nullptr);
  const auto& land = adaPainted().land;  // the land does not depend on the record
  auto g = l.decorate(land);
  EXPECT_EQ(g.at(1500 + 20, 1415 + 7 - 2)[0], 86);
  EXPECT_GT(plazaFill(g), 5000);
  // Away from the plaza the land is untouched: no roads, no gravel.
  size_t differ = 0;
  for (int y = 0; y < 1950; y += 3)
    for (int x = 0; x < 3000; x += 3) {
      const double dx = (x - 1500) / 240.0, dy = (y - 1415) / 150.0;
      if (dx * dx + dy * dy < 1) continue;
      differ += std::memcmp(g.at(x, y), land.at(x, y), 4) != 0;
    }
  EXPECT_EQ(differ, 0u);
}

TEST_F(townPictures, GlowAndFlames) {
  auto glow = ctyGlow(256);
  EXPECT_EQ(glow.at(128, 128)[3], 252);
  EXPECT_EQ(glow.at(0, 0)[3], 0);
  EXPECT_EQ(glow.at(128, 128)[0], glow.at(128, 128)[3]) << "premultiplied white";
  ctyPic sheet(4 * 60 + 4 * 26, 96);
  for (int i = 0; i < 4; i++) {
    auto fire = ctyFlame(92, 24, 1.6 * i);
    auto torch = ctyFlame(26, 7, 0.7 + 1.6 * i);
    ASSERT_EQ(fire.w, 60);
    ASSERT_EQ(fire.h, 96);
    ASSERT_EQ(torch.w, 26);
    for (int y = 0; y < fire.h; y++)
      for (int x = 0; x < fire.w; x++) std::memcpy(sheet.at(i * 60 + x, y), fire.at(x, y), 4);
    for (int y = 0; y < torch.h; y++)
      for (int x = 0; x < torch.w; x++) std::memcpy(sheet.at(240 + i * 26 + x, y), torch.at(x, y), 4);
    // The innermost layer is pale yellow near the base, the outer one orange above.
    const uint8_t* core = fire.at(30, 92 + 2 - 10);
    EXPECT_EQ(core[3], 255);
  }
  testing::savePic(sheet, "flames");
}

}  // namespace
}  // namespace qm::desk
