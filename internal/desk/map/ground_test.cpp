// Sheets of the painted ground tiles and of blended neighbourhoods, to look at.
#include <set>

#include "internal/desk/kit/testing.h"
#include "internal/desk/map/ground_files.h"
#include "internal/desk/terrain/terrain.h"
#include "worldgen.h"

namespace qm::desk {
namespace {

// Lays pictures out in a grid on a dark sheet, gap px apart.
engine::Image groundSheet(const std::vector<std::vector<terrain::Pic>>& rows, int cw, int ch) {
  const int gap = 4;
  size_t cols = 0;
  for (const auto& r : rows) cols = std::max(cols, r.size());
  int w = gap + static_cast<int>(cols) * (cw + gap), h = gap + static_cast<int>(rows.size()) * (ch + gap);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = 20, px[i + 1] = 20, px[i + 2] = 26, px[i + 3] = 255;
  for (size_t r = 0; r < rows.size(); r++)
    for (size_t c = 0; c < rows[r].size(); c++) {
      const auto& p = *rows[r][c];
      int ox = gap + static_cast<int>(c) * (cw + gap), oy = gap + static_cast<int>(r) * (ch + gap);
      for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) {
          const uint8_t* s = &p.rgba[(static_cast<size_t>(y) * p.w + x) * 4];
          if (s[3] == 0) continue;
          std::copy_n(s, 4, &px[(static_cast<size_t>(oy + y) * w + ox + x) * 4]);
        }
    }
  return engine::Image::fromRGBA(w, h, px);
}

// Neighbourhoods of kind k with another kind on one side, a corner, around
// it, across a diagonal and in a ragged mix.
std::vector<terrain::hood> sampleHoods(terrain::Kind k) {
  terrain::Kind o = (k + 1) % 4, g = terrain::gold;
  return {
      {{{k, k, k}, {k, k, k}, {k, k, k}}}, {{{o, o, o}, {k, k, k}, {k, k, k}}}, {{{k, k, k}, {k, k, o}, {k, k, o}}},
      {{{k, k, o}, {k, k, k}, {k, k, k}}}, {{{o, o, o}, {o, k, o}, {o, o, o}}}, {{{o, o, k}, {o, k, k}, {k, k, k}}},
      {{{o, k, g}, {k, k, o}, {g, o, k}}},
  };
}

class mapGround : public testing::kitTest {};

TEST_F(mapGround, PaintedAndBlendedSheets) {
  std::vector<std::vector<terrain::Pic>> flat(4), iso(4), bflat(4), biso(4);
  for (terrain::Kind k = 0; k < 4; k++) {
    for (int v = 0; v < 4; v++) {
      flat[k].push_back(terrain::DrawnGroundTile(k, v));
      iso[k].push_back(terrain::DrawnGroundTileIso(k, v));
    }
    for (const auto& h : sampleHoods(k)) {
      auto at = [&h](int dx, int dy) { return h[dy + 1][dx + 1]; };
      bflat[k].push_back(std::make_shared<const engine::Pixels>(terrain::BlendTile(k, at)));
      biso[k].push_back(std::make_shared<const engine::Pixels>(terrain::BlendTileIso(k, at)));
    }
  }
  auto a = groundSheet(flat, 75, 75), b = groundSheet(iso, 112, 56);
  testing::saveShot(a, "map/tiles-painted-flat");
  testing::saveShot(b, "map/tiles-painted-iso");
  testing::saveShot(groundSheet(bflat, 75, 75), "map/blends-flat");
  testing::saveShot(groundSheet(biso, 112, 56), "map/blends-iso");
  // The sheets carry the tiles as painted: the gold tile's first pixel.
  const auto* g0 = flat[3][0]->rgba.data();
  EXPECT_EQ(a.at(4, 4 + 3 * 79), (RGBA{g0[0], g0[1], g0[2], 255}));
}

// The Beta pack's strips of each season, cut into tiles of both projections.
TEST_F(mapGround, BetaStripsOfEverySeason) {
  for (const char* season : {"summer", "fall", "winter"}) {
    auto strips = loadGroundStrips(season);
    ASSERT_EQ(strips.size(), 4u) << season;
    installGround(true, season);
    ASSERT_TRUE(terrain::picturedGround());
    std::vector<std::vector<terrain::Pic>> flat(4), iso(4);
    for (terrain::Kind k = 0; k < 4; k++)
      for (int v = 0; v < 4; v++) {
        flat[k].push_back(terrain::GroundTile(k, v));
        iso[k].push_back(terrain::GroundTileIso(k, v));
        // The tile is the strip's column 75·v, pixel for pixel.
        const auto& st = *strips[k];
        const auto& t = *flat[k].back();
        ASSERT_EQ(t.w, 75);
        for (int y : {0, 40, 74})
          for (int x : {0, 37, 74})
            ASSERT_EQ(t.rgba[(static_cast<size_t>(y) * 75 + x) * 4], st.rgba[(static_cast<size_t>(y) * st.w + 75 * v + x) * 4]);
      }
    testing::saveShot(groundSheet(flat, 75, 75), std::string("map/tiles-beta-") + season);
    testing::saveShot(groundSheet(iso, 112, 56), std::string("map/tiles-beta-") + season + "-iso");
  }
  installGround(false, "summer");
  EXPECT_FALSE(terrain::picturedGround());
  EXPECT_EQ(terrain::GroundTile(0, 0), terrain::DrawnGroundTile(0, 0));
}

// The peer's seeded world gives the ground every case: each water piece, the
// deposits alone, side by side and by water, and the wide influence square.
TEST(mapGroundSeeded, TheSeededWorldShowsEveryGroundCase) {
  peer::GenWorld w = peer::generateWorld(20261216);
  auto is = [&w](int t) { return [&w, t](int x, int y) { return w.at(x, y) == t; }; };
  std::set<int> pieces;
  for (int y = 0; y < w.height; y++)
    for (int x = 0; x < w.width; x++)
      if (w.at(x, y) == peer::genWater)
        pieces.insert(terrain::canonIndex(terrain::MaskOf([&](int dx, int dy) { return w.at(x + dx, y - dy) == peer::genWater; })));
  EXPECT_EQ(pieces.size(), 161u);

  auto near = [&](int x, int y, int r, int t) {
    for (int dy = -r; dy <= r; dy++)
      for (int dx = -r; dx <= r; dx++)
        if ((dx || dy) && w.at(x + dx, y + dy) == t) return true;
    return false;
  };
  int alone[2] = {}, byWater[2] = {}, pair = 0, wide = 0, narrow = 0;
  for (int y = 0; y < w.height; y++)
    for (int x = 0; x < w.width; x++) {
      int t = w.at(x, y);
      if (t == peer::genIron || t == peer::genGold) {
        int i = t == peer::genGold;
        bool lone = !near(x, y, 2, peer::genIron) && !near(x, y, 2, peer::genGold) && !near(x, y, 2, peer::genWater);
        alone[i] += lone;
        byWater[i] += near(x, y, 1, peer::genWater);
        pair += t == peer::genIron && w.at(x + 1, y) == peer::genGold;
      }
      // Two cells from gold, none closer: gold only through the wide square.
      if (t == 0 && near(x, y, 2, peer::genGold) && !near(x, y, 1, peer::genGold)) {
        bool g = terrain::KindOf(x, y, is(peer::genWater), is(peer::genIron), is(peer::genGold)) == terrain::gold;
        (g ? wide : narrow)++;
      }
    }
  EXPECT_GT(alone[0], 0);
  EXPECT_GT(alone[1], 0);
  EXPECT_GT(byWater[0], 0);
  EXPECT_GT(byWater[1], 0);
  EXPECT_GT(pair, 0);
  EXPECT_GT(wide, 0);
  EXPECT_GT(narrow, wide);
}

// One pixel a cell, north up: the seeded world's ground kinds, water and trees.
TEST_F(mapGround, SeededWorldOverview) {
  peer::GenWorld w = peer::generateWorld(20261216);
  auto is = [&w](int t) { return [&w, t](int x, int y) { return w.at(x, y) == t; }; };
  const uint8_t kindColour[4][3] = {{58, 100, 44}, {48, 140, 64}, {110, 120, 110}, {200, 170, 60}};
  std::vector<uint8_t> px(static_cast<size_t>(w.width) * w.height * 4);
  for (int y = 0; y < w.height; y++)
    for (int x = 0; x < w.width; x++) {
      uint8_t* p = &px[(static_cast<size_t>(w.height - 1 - y) * w.width + x) * 4];
      int t = w.at(x, y);
      const uint8_t* c = kindColour[terrain::KindOf(x, y, is(peer::genWater), is(peer::genIron), is(peer::genGold))];
      uint8_t rgb[3] = {c[0], c[1], c[2]};
      if (t == peer::genWater) rgb[0] = 40, rgb[1] = 90, rgb[2] = 200;
      if (t == peer::genTree) rgb[0] = 20, rgb[1] = 60, rgb[2] = 20;
      if (t == peer::genIron) rgb[0] = 230, rgb[1] = 230, rgb[2] = 240;
      if (t == peer::genGold) rgb[0] = 255, rgb[1] = 220, rgb[2] = 0;
      p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
    }
  auto img = engine::Image::fromRGBA(w.width, w.height, px);
  testing::saveShot(img, "map/seeded-world");
  EXPECT_EQ(img.at(5, w.height - 1 - 5), (RGBA{58, 100, 44, 255}));  // the clear home corner is grass
}

}  // namespace
}  // namespace qm::desk
