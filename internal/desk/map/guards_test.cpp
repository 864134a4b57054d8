// The Ruined on the map: the ghost's fade, the marker's breathing, which
// Ruined units are guards, and the outlines with the spawn spots drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "internal/desk/map/guards.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/markers_testing.h"
#include "internal/desk/map/squares.h"
#include "engine/engine_testing.h"
#include "engine/vector.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
constexpr int64_t hourMs = 3600 * 1000;

TEST(ruinedSpots, GhostFadesInOverTheLastThreeHours) {
  const int64_t now = 1'700'000'000'000;
  for (auto [left, want] : {std::pair{4 * hourMs, 0.12}, {3 * hourMs, 0.12}, {3 * hourMs / 2, 0.31}, {0LL, 0.5},
                            {-hourMs, 0.5}})
    EXPECT_NEAR(ghostAlpha(now + left, now), want, 1e-9) << left;
  // The marker breathes between 0.88 and 1 of 2.2 rx every 2.4 s, its
  // strength between 0.55 and 0.85 every 1.8 s.
  EXPECT_NEAR(spawnMarkerSize(10, 600), 22, 1e-9);
  EXPECT_NEAR(spawnMarkerSize(10, 1800), 22 * 0.88, 1e-9);
  EXPECT_NEAR(spawnMarkerAlpha(450), 0.85, 1e-9);
  EXPECT_NEAR(spawnMarkerAlpha(1350), 0.55, 1e-9);
}

TEST(ruinedGuards, PaddingRingRule) {
  const std::vector<game::XY> castle = {{6, 6, 0}};
  struct Case {
    const char* cls;
    int64_t type;
    int dx, dy;
    bool guard;
  } cases[] = {
      {"unit", 300, 7, 2, true},     {"unit", 300, -7, -2, true},  {"unit", 300, 4, 4, false},
      {"unit", 345, 4, 4, true},     {"unit", 345, 0, 0, true},    {"unit", 300, 9, 0, false},
      {"unit", 345, 9, 0, false},    {"unit", 300, 8, 8, true},    {"unit", 300, 5, 5, false},
      {"unit", 300, 6, 0, true},     {"building", 316, 7, 2, false}, {"unit", 299, 7, 2, false},
      {"unit", 346, 0, 8, true},     {"unit", 317, 7, 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(guardAt(c.cls, c.type, 6 + c.dx, 6 + c.dy, castle, 5, 3), c.guard)
        << c.cls << " " << c.type << " at " << c.dx << ", " << c.dy;
}

class guardScene : public testing::mapLayerTest {};

TEST_F(guardScene, OutlinesFromCellEightAndSpawnSpots) {
  const int64_t now = s->m->ServerNow();
  snapshot(json::array({
      {{"id", 1}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 6}, {"y", 6}},
      {{"id", 2}, {"type", 300}, {"class", "unit"}, {"owner", 0}, {"x", 13}, {"y", 8}},
      {{"id", 3}, {"type", 301}, {"class", "unit"}, {"owner", 0}, {"x", 10}, {"y", 10}},
      {{"id", 4}, {"type", 345}, {"class", "unit"}, {"owner", 0}, {"x", 10}, {"y", 2}},
      {{"id", 5}, {"type", 316}, {"class", "building"}, {"owner", 0}, {"x", 13}, {"y", 5}},
      {{"id", 6}, {"type", 302}, {"class", "unit"}, {"owner", 0}, {"x", 15}, {"y", 6}},
      {{"id", 7}, {"type", 300}, {"class", "reservation"}, {"owner", 0}, {"x", 2}, {"y", 12}, {"ready_at", now + 4 * hourMs}},
      {{"id", 8}, {"type", 345}, {"class", "reservation"}, {"owner", 0}, {"x", 5}, {"y", 12}, {"ready_at", now + 3 * hourMs / 2}},
      {{"id", 9}, {"type", 301}, {"class", "reservation"}, {"owner", 0}, {"x", 8}, {"y", 12}, {"ready_at", now - 1000}},
      {{"id", 10}, {"type", 302}, {"class", "reservation"}, {"owner", 0}, {"x", 11}, {"y", 12}},
  }));
  std::vector<int64_t> ids;
  for (const auto& e : ruinedGuards(*s, s->me.get())) ids.push_back(e.ID);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 4}));
  EXPECT_TRUE(ruinedGuards(*s, nullptr).empty());
  const rect R = mapRectN(g);
  auto outlined = [&](int x, int y) {
    const pt p = s->screenOf(x - 0.5, y, R);  // the square's left edge in the flat view
    return testing::near(img.at(int(p.x), int(p.y)), colRuinedGuard, 60);
  };
  for (bool iso : {false, true}) {
    s->iso = g.lookIso = iso;
    g.assets->look.iso = iso;
    layersFrame();
    mapShot(img, iso ? "guards-iso" : "guards-flat");
  }
  s->iso = g.lookIso = g.assets->look.iso = false;
  mapFrame();
  EXPECT_TRUE(outlined(13, 8));
  EXPECT_TRUE(outlined(10, 2));
  EXPECT_FALSE(outlined(10, 10));
  EXPECT_FALSE(outlined(13, 5));
  s->cell = 7.9;
  mapFrame();
  const pt p = s->screenOf(13 - 0.5, 8, R);
  EXPECT_FALSE(testing::near(img.at(int(p.x), int(p.y)), colRuinedGuard, 60));
  s->cell = 48;
  playHook.overlayOff = [](const std::string& id) { return id == "ruined_guard"; };
  mapFrame();
  EXPECT_FALSE(outlined(13, 8));
  playHook.overlayOff = nullptr;

  // Spawn spots: the four ghosts along y = 12 fade from 0.12 to 0.5; the
  // last has no arrival time and shows its marker alone.
  s->cy = 11;
  s->cell = 96;
  mapFrame();
  mapShot(img, "spawn-ghosts");
}

class squareOutline : public testing::mapLayerTest {};

// An area's outline at the middle zoom is wider than a shape tile: its
// sides are tiles of their own, with the pixels the whole outline's
// triangles gave (within the tiles' rounding: a level or two a side, where
// two sides meet at a corner four), in both projections; at a cell's
// fraction the outline moves as a whole to the nearest pixel, as a tiled
// shape does.
TEST_F(squareOutline, SidesAsTilesGiveTheTrianglesPixels) {
  const rect R = mapRectN(g);
  uint8_t tone = 120;
  for (bool iso : {true, false})
    for (double at : {6.0, 6.37}) {
      s->iso = iso;
      // A colour of its own each time: its tiles are new.
      const RGBA c{tone++, 194, 106, 160};
      Image fast = canvas(g.w, g.h), plain = canvas(g.w, g.h);
      fast.fill(colGrassA), plain.fill(colGrassA);
      const int64_t bakes = engine::testing::shapeTileBakes();
      for (int pass = 0; pass < 2; pass++) strokeSquare(*s, fast, c, R, at, 6, 5.5, 1.5);
      // Four sides, made once: the second outline copies them.
      EXPECT_EQ(engine::testing::shapeTileBakes() - bakes, iso ? 4 : 0) << at;
      // The outline as one stroke of its four sides, sent as triangles.
      const pt o = worldScreen(*s, R, at, 6);
      engine::Path path;
      for (int i = 0; i < 4; i++) {
        const int j = (i + 1) % 4;
        const double sx[4] = {-5.5, 5.5, 5.5, -5.5}, sy[4] = {-5.5, -5.5, 5.5, 5.5};
        const pt a = worldScreen(*s, R, at + sx[i], 6 + sy[i]), b = worldScreen(*s, R, at + sx[j], 6 + sy[j]);
        path.moveTo(float(a.x - o.x), float(a.y - o.y));
        path.lineTo(float(b.x - o.x), float(b.y - o.y));
      }
      engine::StrokeOptions so;
      so.width = 1.5f;
      engine::Mesh whole;
      whole.stroke(path, so, true);
      engine::testing::setShapeTiles(false);
      // Flat, the sides are too wide for tiles too: the same triangles, exactly.
      const float ox = iso ? std::floor(float(o.x) + 0.5f) : float(o.x), oy = iso ? std::floor(float(o.y) + 0.5f) : float(o.y);
      for (int pass = 0; pass < 2; pass++) whole.draw(plain, ox, oy, c);
      engine::testing::setShapeTiles(true);
      const auto a = fast.readPixels(), b = plain.readPixels();
      ASSERT_EQ(a.size(), b.size());
      int most = 0;
      size_t where = 0, lit = 0;
      for (size_t i = 0; i < a.size(); i++) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        if (d > most) most = d, where = i / 4;
      }
      for (size_t i = 0; i < a.size(); i += 4) lit += a[i] != uint8_t(colGrassA.r) || a[i + 1] != uint8_t(colGrassA.g);
      EXPECT_LE(most, iso ? 4 : 0) << (iso ? "iso" : "flat") << " at " << at << ": pixel " << where % size_t(g.w) << ","
                         << where / size_t(g.w);
      // The outline is there: a ring of some thousands of pixels.
      EXPECT_GT(lit, 2000u) << (iso ? "iso" : "flat");
      if (iso && at == 6.0) mapShot(fast, "area-outline-iso");
    }
}

}  // namespace
}  // namespace qm::desk
