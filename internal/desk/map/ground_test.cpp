// Sheets of the painted ground tiles and of blended neighbourhoods, to look
// at, and what the blend takes from a neighbour of another kind.
#include <set>

#include "internal/desk/kit/testing.h"
#include "internal/desk/map/ground_files.h"
#include "internal/desk/terrain/terrain.h"
#include "world/gen.h"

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

// How a blended tile's pixels in a square of the tile compare with the
// cell's own painted tile and the neighbour's: the share left exactly as the
// own tile has it, and the mean colour distance to the neighbour's tile,
// for the blend and for the own tile.
struct blendBand {
  double own = 0, toOther = 0, ownToOther = 0;
};
blendBand bandOf(const engine::Pixels& b, const engine::Pixels& own, const engine::Pixels& other, int x0, int y0,
                 int x1, int y1) {
  blendBand r;
  int n = 0;
  auto dist = [](const uint8_t* p, const uint8_t* q) {
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
  };
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++) {
      const size_t at = (static_cast<size_t>(y) * b.w + x) * 4;
      const uint8_t *p = &b.rgba[at], *m = &own.rgba[at], *o = &other.rgba[at];
      r.own += std::equal(p, p + 4, m);
      r.toOther += dist(p, o);
      r.ownToOther += dist(m, o);
      n++;
    }
  r.own /= n, r.toOther /= n, r.ownToOther /= n;
  return r;
}

TEST_F(mapGround, PaintedAndBlendedSheets) {
  std::vector<std::vector<terrain::Pic>> flat(4), iso(4), bflat(4), biso(4);
  for (terrain::Kind k = 0; k < 4; k++) {
    for (int v = 0; v < 4; v++) {
      flat[k].push_back(terrain::DrawnGroundTile(k, v));
      iso[k].push_back(terrain::DrawnGroundTileIso(k, v));
    }
    // Each kind's row of blends is of its own variant, k.
    for (const auto& h : sampleHoods(k)) {
      auto at = [&h](int dx, int dy) { return h[dy + 1][dx + 1]; };
      bflat[k].push_back(std::make_shared<const engine::Pixels>(terrain::BlendTile(k, at)));
      biso[k].push_back(std::make_shared<const engine::Pixels>(terrain::BlendTileIso(k, at)));
    }
  }
  testing::saveShot(groundSheet(flat, 75, 75), "map/tiles-painted-flat");
  testing::saveShot(groundSheet(iso, 112, 56), "map/tiles-painted-iso");
  testing::saveShot(groundSheet(bflat, 75, 75), "map/blends-flat");
  testing::saveShot(groundSheet(biso, 112, 56), "map/blends-iso");

  // The blend takes the neighbour's ground along the side or corner where
  // the other kind lies and leaves the cell's own ground as painted on the
  // far side: the other kind north (hood 1), east (hood 2) and only at the
  // north-east corner (hood 3), which takes less of it.
  struct side {
    size_t hood;
    int near[4], far[4];  // x0, y0, x1, y1
    double ownAtMost, closerBy;  // near the other kind: the share left as painted, the distance left to it
  } sides[] = {
      {1, {0, 0, 75, 6}, {0, 66, 75, 75}, 0.5, 0.8},
      {2, {69, 0, 75, 75}, {0, 0, 6, 75}, 0.5, 0.8},
      {3, {69, 0, 75, 6}, {0, 60, 15, 75}, 0.6, 0.99},
  };
  for (terrain::Kind k = 0; k < 4; k++) {
    const auto& own = *terrain::DrawnGroundTile(k, k);
    const auto& other = *terrain::DrawnGroundTile((k + 1) % 4, k);
    EXPECT_EQ(bflat[k][0]->rgba, own.rgba) << "a cell among its own kind, kind " << int(k);
    for (const side& c : sides) {
      SCOPED_TRACE(::testing::Message() << "kind " << int(k) << ", hood " << c.hood);
      const auto& b = *bflat[k][c.hood];
      const blendBand nearB = bandOf(b, own, other, c.near[0], c.near[1], c.near[2], c.near[3]);
      const blendBand farB = bandOf(b, own, other, c.far[0], c.far[1], c.far[2], c.far[3]);
      EXPECT_EQ(farB.own, 1.0);
      EXPECT_LT(nearB.own, c.ownAtMost);
      EXPECT_LT(nearB.toOther, c.closerBy * nearB.ownToOther);
    }
  }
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
// Its picture, one pixel a cell and north up, shows the ground kinds the
// client gives its cells, with water, trees and the deposits over them.
TEST_F(mapGround, TheSeededWorldShowsEveryGroundCase) {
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
  testing::saveShot(engine::Image::fromRGBA(w.width, w.height, px), "map/seeded-world");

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

}  // namespace
}  // namespace qm::desk
