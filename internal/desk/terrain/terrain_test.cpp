#include "internal/desk/terrain/terrain.h"

#include "internal/desk/terrain/canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>
#include <set>

namespace qm::terrain {
namespace {

uint32_t fnv(const engine::Pixels& p) {
  uint32_t h = 2166136261u;
  for (uint8_t b : p.rgba) h = (h ^ b) * 16777619u;
  return h;
}

std::array<uint8_t, 4> pixelOf(const engine::Pixels& p, int x, int y) {
  const uint8_t* q = &p.rgba[(static_cast<size_t>(y) * p.w + x) * 4];
  return {q[0], q[1], q[2], q[3]};
}

engine::Pixels solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  engine::Pixels p{w, h, {}};
  for (int i = 0; i < w * h; i++) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
  return p;
}

TEST(terrainNoise, DrawsAndNoiseAreFixedAndPeriodic) {
  randGen g(42);
  for (int i = 0; i < 1000; i++) {
    int v = g.upTo(3);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 3);
  }
  pnoise n = newPNoise(7, 16);
  ASSERT_EQ(n.v.size(), 256u);
  for (double x : {0.0, 3.3, 74.9})
    for (double y : {0.0, 41.2}) {
      EXPECT_NEAR(n.at(x, y), n.at(x + 75, y - 75), 1e-12);
      EXPECT_GE(n.at(x, y), 0);
      EXPECT_LE(n.at(x, y), 1);
    }
  // At a lattice point the noise is the stored value.
  EXPECT_DOUBLE_EQ(n.at(75.0 / 16 * 3, 75.0 / 16 * 2), n.v[3 + 16 * 2]);
  EXPECT_DOUBLE_EQ(newFBM(9, 4).at(10, 20), newFBM(9, 4).at(10, 20));
}

TEST(terrainNoise, PickClampsIntoTheRamp) {
  for (int x = 0; x < 4; x++)
    for (int y = 0; y < 4; y++) {
      EXPECT_EQ(pick(goldRamp, x, y, 1.5).r, goldRamp[4].r);
      EXPECT_EQ(pick(goldRamp, x, y, 1.0).r, goldRamp[4].r);
      EXPECT_EQ(pick(goldRamp, x, y, 0.0).r, goldRamp[0].r);
      EXPECT_EQ(pick(goldRamp, x, y, -3).r, goldRamp[0].r);
    }
  // The dither moves a value by −0.11 (threshold 0) up to +0.096 (15/16).
  EXPECT_EQ(pick(grassRamp, 0, 0, 0.6).g, grassRamp[2].g);  // 0.49 → index 2
  EXPECT_EQ(pick(grassRamp, 0, 3, 0.6).g, grassRamp[3].g);  // 0.696 → index 3
  EXPECT_EQ(pick(grassRamp, 4, 7, 0.6).g, grassRamp[3].g);  // the matrix repeats every 4 px
}

TEST(terrainNoise, AnchorsRepeatAFeatureNearTheDiamondsEdges) {
  auto a = anchors(0, 0);
  // The flat top-left corner is the diamond's left corner, and also its top,
  // right and bottom corners' neighbourhood through the wrap.
  std::set<std::pair<int, int>> got(a.begin(), a.end());
  EXPECT_TRUE(got.count({0, 28}));
  EXPECT_TRUE(got.count({56, 0}));
  EXPECT_TRUE(got.count({112, 28}));
  EXPECT_TRUE(got.count({56, 56}));
  // A point in the middle of the flat tile lands in the diamond once, at its
  // centre; its other anchors lie out at the corners.
  auto mid = anchors(37, 37);
  std::vector<std::pair<int, int>> inside;
  for (auto p : mid)
    if (p.first >= 0 && p.second >= 0 && p.first < 112 && p.second < 56 && inDiamond(p.first, p.second)) inside.push_back(p);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0], (std::pair<int, int>{55, 28}));
  EXPECT_TRUE(std::find(mid.begin(), mid.end(), std::pair<int, int>{111, 0}) != mid.end());
}

// The painted tiles are the same on every machine: their checksums are fixed.
TEST(terrainPaint, PaintedTilesMatchTheirChecksums) {
  uint32_t flat = 2166136261u, iso = 2166136261u;
  for (Kind k = 0; k < 4; k++)
    for (int v = 0; v < 4; v++) {
      flat = (flat ^ fnv(*DrawnGroundTile(k, v))) * 16777619u;
      iso = (iso ^ fnv(*DrawnGroundTileIso(k, v))) * 16777619u;
    }
  EXPECT_EQ(flat, 3668638576u);
  EXPECT_EQ(iso, 1914623460u);
  EXPECT_EQ(fnv(*DrawnGroundTile(2, 1)), 2184641238u);
}

// Painted from scratch by several threads at once, each asking for every
// tile in its own order (as the frame does while the world's tiles are being
// painted aside): each tile is painted once and shared, the same bytes as
// painted alone.
TEST(terrainPaint, TilesAskedByThreadsAtOnceArePaintedOnceEach) {
  ForgetPaintedTilesForTests();
  constexpr int threads = 6;
  std::vector<std::vector<Pic>> got(threads);
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; t++)
    ts.emplace_back([t, &got] {
      for (int i = 0; i < 32; i++) {
        const int j = (i * (t % 2 ? 7 : 5) + t * 3) % 32;  // every tile, a different order a thread
        const Kind k = Kind(j / 8 % 4);
        const int v = j % 4;
        got[size_t(t)].push_back(j % 8 < 4 ? DrawnGroundTile(k, v) : DrawnGroundTileIso(k, v));
      }
    });
  for (auto& th : ts) th.join();
  for (int i = 0; i < 32; i++) {
    const int j0 = i;
    const Kind k = Kind(j0 / 8 % 4);
    const int v = j0 % 4;
    const Pic one = j0 % 8 < 4 ? DrawnGroundTile(k, v) : DrawnGroundTileIso(k, v);
    for (int t = 0; t < threads; t++) {
      int at = -1;
      for (int n = 0; n < 32; n++)
        if ((n * (t % 2 ? 7 : 5) + t * 3) % 32 == j0) at = n;
      ASSERT_GE(at, 0);
      EXPECT_EQ(got[size_t(t)][size_t(at)], one) << "tile " << j0 << ", thread " << t;
    }
    EXPECT_EQ(one->rgba, (j0 % 8 < 4 ? makeGround(k, v) : makeGroundIso(k, v)).rgba) << "tile " << j0;
  }
}

TEST(terrainPaint, TilesAreSharedOpaqueAndDiamondOnly) {
  EXPECT_EQ(DrawnGroundTile(1, 2), DrawnGroundTile(1, 2));
  EXPECT_EQ(DrawnGroundTileIso(3, 0), DrawnGroundTileIso(3, 0));
  EXPECT_EQ(makeGround(1, 2).rgba, DrawnGroundTile(1, 2)->rgba);
  for (Kind k = 0; k < 4; k++) {
    auto f = DrawnGroundTile(k, 3);
    ASSERT_EQ(f->w, 75);
    ASSERT_EQ(f->h, 75);
    for (size_t i = 3; i < f->rgba.size(); i += 4) ASSERT_EQ(f->rgba[i], 255) << k;
    auto d = DrawnGroundTileIso(k, 3);
    ASSERT_EQ(d->w, 112);
    ASSERT_EQ(d->h, 56);
    for (int y = 0; y < 56; y++)
      for (int x = 0; x < 112; x++) ASSERT_EQ(pixelOf(*d, x, y)[3], inDiamond(x, y) ? 255 : 0) << k << " " << x << "," << y;
  }
  for (Kind k : {-1, 4}) {
    auto t = DrawnGroundTile(k, 0);
    auto ti = DrawnGroundTileIso(k, 0);
    EXPECT_EQ(t->w * t->h, 75 * 75);
    EXPECT_EQ(ti->w * ti->h, 112 * 56);
    EXPECT_TRUE(std::all_of(t->rgba.begin(), t->rgba.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(ti->rgba.begin(), ti->rgba.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(terrainPaint, FlatFeaturesWrapAndStonesKeepTheirRing) {
  canvas c(false);
  c.stone(0, 0, 3, 2);
  int painted = 0, want = 0;
  for (int y = 0; y < 75; y++)
    for (int x = 0; x < 75; x++) {
      auto p = pixelOf(c.img, x, y);
      if (p[3] == 0) continue;
      painted++;
      int dx = x <= 4 ? x : x - 75, dy = y <= 3 ? y : y - 75;  // back across the wrap
      double d = std::sqrt((dx / 3.0) * (dx / 3.0) + (dy / 2.0) * (dy / 2.0));
      EXPECT_LE(d, 1.18) << x << "," << y;
      bool edge = p[0] == 30 && p[1] == 34 && p[2] == 40;
      EXPECT_EQ(edge, d > 0.98) << x << "," << y;
    }
  for (int dy = -3; dy <= 3; dy++)
    for (int dx = -4; dx <= 4; dx++) want += std::sqrt((dx / 3.0) * (dx / 3.0) + (dy / 2.0) * (dy / 2.0)) <= 1.18;
  EXPECT_EQ(painted, want);
  EXPECT_EQ(pixelOf(c.img, 73, 74)[3], 255);  // (−2, −1) lands at the far corner
  // A write at −1 lands on 74, one at 75 on 0.
  canvas w(false);
  w.set(-1, 75, {1, 2, 3});
  EXPECT_EQ(pixelOf(w.img, 74, 0), (std::array<uint8_t, 4>{1, 2, 3, 255}));
}

TEST(terrainPaint, IsoFeaturesRepeatAtTheOppositeEdgeInsideTheDiamond) {
  canvas c(true);
  for (auto [x, y] : c.at(0, 37)) c.flower(x, y, {238, 238, 226}, {236, 190, 60});
  EXPECT_EQ(pixelOf(c.img, 29, 42)[3], 255);  // by the lower-left edge (the east petal)
  EXPECT_EQ(pixelOf(c.img, 84, 14)[3], 255);  // and again by the upper-right edge
  c.set(0, 0, {1, 1, 1});
  c.set(200, 10, {1, 1, 1});
  for (int y = 0; y < 56; y++)
    for (int x = 0; x < 112; x++)
      if (!inDiamond(x, y)) {
        ASSERT_EQ(pixelOf(c.img, x, y)[3], 0) << x << "," << y;
      }
}

TEST(terrainKinds, PrecedenceAndTheInfluenceSquare) {
  // Find cells whose hash picks the 5 × 5 square and cells that do not.
  auto at = [](int ax, int ay) { return [=](int x, int y) { return x == ax && y == ay; }; };
  auto none = [](int, int) { return false; };
  int wide = 0, narrow = 0;
  for (int x = -30; x < 30; x++) {
    int y = -7;
    bool two = Influenced(x, y, at(x + 2, y - 2));
    (two ? wide : narrow)++;
    // Next to a deposit (and on it) a cell is always influenced, on any side.
    EXPECT_TRUE(Influenced(x, y, at(x - 1, y + 1)));
    EXPECT_TRUE(Influenced(x, y, at(x, y)));
    EXPECT_FALSE(Influenced(x, y, at(x + 3, y)));
    EXPECT_EQ(KindOf(x, y, at(x, y + 2), none, at(x - 2, y)), two ? gold : grass);
  }
  EXPECT_GT(wide, 0);
  EXPECT_GT(narrow, wide);
  auto water = at(1, 0), ore = at(0, 1), au = at(-1, -1);
  EXPECT_EQ(KindOf(0, 0, water, ore, au), gold);
  EXPECT_EQ(KindOf(0, 0, water, ore, none), iron);
  EXPECT_EQ(KindOf(0, 0, water, none, none), lush);
  EXPECT_EQ(KindOf(0, 0, none, none, none), grass);
}

TEST(terrainKinds, VariantsFollowTheStripsBlockOrTheHash) {
  UseGround({});
  std::set<int> seen;
  for (int x = -8; x < 8; x++)
    for (int y = -8; y < 8; y++) {
      int v = TileVariant(x, y);
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 3);
      seen.insert(v);
    }
  EXPECT_EQ(seen.size(), 4u);
  UseGround({{grass, std::make_shared<const engine::Pixels>(solid(300, 75, 1, 2, 3))}});
  const int want[] = {0, 1, 2, 3};
  const std::pair<int, int> block[][4] = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{-2, -2}, {-1, -2}, {-2, -1}, {-1, -1}}};
  for (const auto& b : block)
    for (int i = 0; i < 4; i++) EXPECT_EQ(TileVariant(b[i].first, b[i].second), want[i]);
  UseGround({});
}

TEST(terrainBlend, AUniformNeighbourhoodIsItsKindsTile) {
  for (Kind k = 0; k < 4; k++) {
    auto same = [k](int, int) { return k; };
    EXPECT_EQ(BlendTile(2, same).rgba, DrawnGroundTile(k, 2)->rgba) << k;
    EXPECT_EQ(BlendTileIso(2, same).rgba, DrawnGroundTileIso(k, 2)->rgba) << k;
  }
}

TEST(terrainBlend, WeightsSumToOneAndAbsentKindsWeighNothing) {
  hood h{{{lush, lush, grass}, {lush, grass, grass}, {grass, gold, gold}}};
  bool mixed = false;
  for (int i = 0; i <= 20; i++)
    for (int j = 0; j <= 20; j++) {
      auto w = groundWeights(h, i / 20.0, j / 20.0);
      EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12);
      EXPECT_EQ(w[iron], 0);
      if (w[0] > 0 && w[0] < 1) mixed = true;
    }
  EXPECT_TRUE(mixed);
  // The centre of the tile is the own kind's; a far corner leans to its corner.
  EXPECT_EQ(groundWeights(h, 0.5, 0.5)[grass], 1);
  auto corner = groundWeights(h, 0.999, 0.999);
  EXPECT_GT(corner[gold], 0);
  // A blend keeps the own kind in the middle and shows the others at the edges.
  auto kinds = [&](int dx, int dy) { return h[dy + 1][dx + 1]; };
  auto flat = BlendTile(0, kinds);
  auto grassTile = DrawnGroundTile(grass, 0);
  EXPECT_EQ(pixelOf(flat, 37, 37), pixelOf(*grassTile, 37, 37));
  EXPECT_NE(flat.rgba, grassTile->rgba);
  for (size_t i = 3; i < flat.rgba.size(); i += 4) ASSERT_EQ(flat.rgba[i], 255);
  auto iso = BlendTileIso(0, kinds);
  for (int y = 0; y < 56; y++)
    for (int x = 0; x < 112; x++) ASSERT_EQ(pixelOf(iso, x, y)[3], inDiamond(x, y) ? 255 : 0);
}

// The blends take shortcuts; every pixel still equals the weights and the mix
// of the general rule.
TEST(terrainBlend, BlendsEqualTheGeneralRulePixelForPixel) {
  const hood hoods[] = {
      {{{lush, lush, grass}, {lush, grass, grass}, {grass, gold, gold}}},
      {{{iron, iron, iron}, {gold, iron, lush}, {grass, grass, lush}}},
      {{{gold, gold, gold}, {gold, lush, gold}, {gold, gold, gold}}},
  };
  for (const auto& h : hoods)
    for (bool iso : {false, true}) {
      auto kinds = [&](int dx, int dy) { return h[dy + 1][dx + 1]; };
      auto got = iso ? BlendTileIso(1, kinds) : BlendTile(1, kinds);
      for (int y = 0; y < got.h; y++)
        for (int x = 0; x < got.w; x++) {
          if (iso && !inDiamond(x, y)) continue;
          double u, v;
          if (iso) {
            double b = (x + 0.5 - 56) / 112, c = (y + 0.5 - 28) / 56;
            u = b - c + 0.5;
            v = b + c + 0.5;
          } else {
            u = (x + 0.5) / 75;
            v = (y + 0.5) / 75;
          }
          std::array<const uint8_t*, 4> col{};
          for (Kind k = 0; k < 4; k++) {
            Pic t = iso ? GroundTileIso(k, 1) : GroundTile(k, 1);
            col[k] = &t->rgba[(static_cast<size_t>(y) * t->w + x) * 4];
          }
          ASSERT_EQ(pixelOf(got, x, y), mixGround(col, groundWeights(h, u, v))) << iso << " " << x << "," << y;
        }
    }
}

// Leaving a world drops the blend tables while ground may still be baking on
// other threads: a blend keeps the tables it took, and the tables made again
// afterwards give the same pictures.
TEST(terrainBlend, ForgettingTheTablesMidBlendKeepsEveryPicture) {
  const hood hoods[] = {
      {{{lush, lush, grass}, {lush, grass, grass}, {grass, gold, gold}}},
      {{{iron, iron, iron}, {gold, iron, lush}, {grass, grass, lush}}},
  };
  std::vector<std::pair<uint32_t, uint32_t>> want;
  for (const auto& h : hoods) {
    auto kinds = [&](int dx, int dy) { return h[dy + 1][dx + 1]; };
    want.emplace_back(fnv(BlendTile(3, kinds)), fnv(BlendTileIso(3, kinds)));
  }
  std::atomic<bool> done{false};
  std::thread forget([&] {
    while (!done) ForgetBlendTables();
  });
  for (int round = 0; round < 40; round++)
    for (size_t i = 0; i < std::size(hoods); i++) {
      auto kinds = [&](int dx, int dy) { return hoods[i][dy + 1][dx + 1]; };
      ASSERT_EQ(fnv(BlendTile(3, kinds)), want[i].first) << round;
      ASSERT_EQ(fnv(BlendTileIso(3, kinds)), want[i].second) << round;
    }
  done = true;
  forget.join();
}

TEST(terrainBlend, MixKeepsAWholeKindsColourAndRoundsTheRest) {
  uint8_t a[4] = {10, 20, 30, 128}, b[4] = {11, 40, 0, 255};
  EXPECT_EQ(mixGround({a, b, nullptr, nullptr}, {1, 0, 0, 0}), (std::array<uint8_t, 4>{10, 20, 30, 128}));
  EXPECT_EQ(mixGround({a, b, nullptr, nullptr}, {0.5, 0.5, 0, 0}), (std::array<uint8_t, 4>{11, 30, 15, 255}));
}

TEST(terrainWater, MasksPiecesAndNames) {
  ASSERT_EQ(canonMasks().size(), 161u);
  EXPECT_EQ(canonMasks().front(), 0);
  EXPECT_EQ(canonMasks().back(), 255);
  struct row {
    uint8_t raw;
    int piece;
    const char* name;
  } rows[] = {
      {0, 0, "000_alone"},     {255, 160, "160_all"},  {dirNE, 0, "000_alone"},
      {dirN | dirNE, 16, "016_N-NE"}, {dirN, 1, "001_N"}, {dirE, 2, "002_E"},
      {dirN | dirE, 3, "003_N-E"},    {dirS, 4, "004_S"}, {dirN | dirE | dirS | dirW, 15, "015_N-E-S-W"},
      {dirE | dirNE, 17, "017_E-NE"}, {dirN | dirE | dirNE, 18, "018_N-E-NE"},
      {255 & ~dirN, 159, "159_E-S-W-NE-SE-SW-NW"}, {dirNE | dirSE | dirSW | dirNW, 0, "000_alone"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(canonIndex(r.raw), r.piece) << int(r.raw);
    EXPECT_EQ(PieceName(canonIndex(r.raw)), r.name) << int(r.raw);
  }
  // MaskOf asks picture offsets: N is up (dy −1), SE is right and down.
  EXPECT_EQ(MaskOf([](int dx, int dy) { return dy == -1 && dx == 0; }), dirN);
  EXPECT_EQ(MaskOf([](int dx, int dy) { return dx == 1 && dy == 1; }), dirSE);
  EXPECT_EQ(MaskOf([](int, int) { return true; }), 255);
}

TEST(terrainPictures, LookupOrderStripsAndRecuts) {
  UseGround({});
  UseGroundTiles({}, {});
  EXPECT_EQ(GroundTile(lush, 1), DrawnGroundTile(lush, 1));
  EXPECT_EQ(GroundTileIso(lush, 1), DrawnGroundTileIso(lush, 1));
  EXPECT_FALSE(picturedGround());

  // A 150-px strip: variants 0 and 1 cut from it, 2 and 3 painted.
  engine::Pixels strip = solid(150, 75, 200, 0, 0);
  for (int y = 0; y < 75; y++)
    for (int x = 75; x < 150; x++) strip.rgba[(static_cast<size_t>(y) * 150 + x) * 4 + 1] = 99;
  for (int i : {0, 1, 150, 151}) strip.rgba[static_cast<size_t>(i) * 4] = 7;  // the top-left corner of variant 0
  UseGround({{iron, std::make_shared<const engine::Pixels>(strip)}});
  EXPECT_TRUE(picturedGround());
  auto v0 = GroundTile(iron, 0), v1 = GroundTile(iron, 1);
  ASSERT_EQ(v0->w, 75);
  EXPECT_EQ(pixelOf(*v0, 0, 0), (std::array<uint8_t, 4>{7, 0, 0, 255}));
  EXPECT_EQ(pixelOf(*v1, 10, 10), (std::array<uint8_t, 4>{200, 99, 0, 255}));
  EXPECT_EQ(GroundTile(iron, 2), DrawnGroundTile(iron, 2));
  EXPECT_EQ(overGround(iron, 3), nullptr);
  EXPECT_EQ(GroundTile(grass, 0), DrawnGroundTile(grass, 0));
  EXPECT_EQ(overGround(iron, 0), v0);  // cut once

  auto iso = GroundTileIso(iron, 0);
  EXPECT_EQ(pixelOf(*iso, 1, 28), (std::array<uint8_t, 4>{7, 0, 0, 255}));  // left corner: top-left
  EXPECT_EQ(pixelOf(*iso, 56, 28), (std::array<uint8_t, 4>{200, 0, 0, 255}));
  EXPECT_EQ(pixelOf(*iso, 0, 0)[3], 0);
  EXPECT_EQ(pixelOf(*iso, 111, 55)[3], 0);

  // New strips: cut again even for a pair cut before.
  UseGround({{iron, std::make_shared<const engine::Pixels>(solid(300, 75, 5, 6, 7))}});
  EXPECT_EQ(pixelOf(*GroundTile(iron, 0), 0, 0), (std::array<uint8_t, 4>{5, 6, 7, 255}));
  EXPECT_EQ(pixelOf(*GroundTileIso(iron, 0), 56, 28), (std::array<uint8_t, 4>{5, 6, 7, 255}));
  // A ready tile wins over the strip.
  auto ready = std::make_shared<const engine::Pixels>(solid(75, 75, 1, 1, 1));
  UseGroundTiles({{{iron, 0}, ready}}, {});
  EXPECT_EQ(GroundTile(iron, 0), ready);
  EXPECT_NE(GroundTileIso(iron, 0), nullptr);
  UseGround({});
  UseGroundTiles({}, {});
  EXPECT_EQ(groundTileName(gold, 3, true), "assets/terrain/ground/iso/gold_v3.png");
  EXPECT_EQ(groundTileName(grass, 0, false), "assets/terrain/ground/flat/grass_v0.png");
}

}  // namespace
}  // namespace qm::terrain
