// The flat ground pass: the kind grid, the blend budget, the water frames,
// the tile geometry and the plain ground without art or at small cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <future>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/packed.h"
#include "engine/pixels.h"
#include "internal/desk/map/map_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class mapTerrain : public testing::mapDrawTest {
 protected:
  Image ground(int w, int h, double cx, double cy, double cell, const tileSets& sets) {
    s->iso = false, s->cx = cx, s->cy = cy, s->cell = cell;
    Image out = canvas(w, h);
    drawTerrain(*s, g, out, rect{0, 0, double(w), double(h)}, sets);
    return out;
  }
  // One frame of the flat pass over the map area R of out, through the
  // frame's list with the screen cleared first, as the client draws it: the
  // engine's kept stretches and draw recordings on, or both off (every draw
  // made anew); the screen's pixels.
  std::vector<uint8_t> listedFlatFrame(Image& out, rect R, bool now) {
    engine::testing::setDrawRecordings(now);
    engine::testing::setKeptLayers(now);
    testing::tick([&] {
      engine::testing::beginListedFrame();
      out.fill(colBG);
      Image map = out.subImage({int(R.x), int(R.y), int(R.x + R.w), int(R.y + R.h)});
      applyLook(g, false, "summer", false);
      s->drawMap(g, map, R);
      engine::testing::endListedFrame();
    });
    engine::testing::setDrawRecordings(true);
    engine::testing::setKeptLayers(true);
    return out.readPixels();
  }
  // The isometric pass over the map area R of one canvas cleared for every
  // frame, as the game's, with the resting layer or without.
  void isoFrame(Image& out, const tileSets& t, rect R, bool layer) {
    out.fill(colBG);
    Image map = out.subImage({int(R.x), int(R.y), int(R.x + R.w), int(R.y + R.h)});
    isoGroundLayer = layer;
    testing::tick([&] { drawMapIso(*s, g, map, {}, t, nullptr, 0, R, {}); });
    isoGroundLayer = true;
  }
};

TEST(mapKindGrid, TheGridFollowsTheRuleAndIsGrassOutside) {
  // The lake by the home corner, with gold on its west shore and iron on its east.
  const tileSets t = testing::seededSets(20, 0, 90, 60);
  auto in = [](const cellSet& s) {
    return [&s](int x, int y) { return s.contains(game::cellKey(x, y)); };
  };
  const kindGrid kg = buildKinds(t, 30, 10, 70, 45);
  ASSERT_EQ(kg.w, 41);
  ASSERT_EQ(kg.h, 36);
  std::set<terrain::Kind> seen;
  for (int y = 10; y <= 45; y++)
    for (int x = 30; x <= 70; x++) {
      const terrain::Kind k = terrain::KindOf(x, y, in(t.water), in(t.iron), in(t.gold));
      ASSERT_EQ(kg.at(x, y), k) << x << "," << y;
      seen.insert(k);
    }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(kg.at(41, 25), terrain::gold);
  EXPECT_EQ(kg.at(29, 25), terrain::grass);  // outside the grid
  EXPECT_EQ(kg.at(48, 46), terrain::grass);
  // Picture offsets: dy grows south, the world's y north.
  const auto nb = kg.neighbours(40, 26);
  EXPECT_EQ(nb(1, -1), kg.at(41, 27));
  EXPECT_EQ(nb(-1, 1), kg.at(39, 25));
}

// A kept view whose grid moves keeps the kinds and neighbourhoods the move
// leaves alike and works out the rest: after each move, in every direction,
// by more than the resources' reach, onto cells off the world's corners and
// with the sets themselves following the camera as the map pass's do (the
// resources within a diamond around it, so their edge cuts the grid aslant),
// it must hold what a view built afresh holds.
TEST(mapKindGrid, AMovedGridHoldsWhatAFreshOneWorksOut) {
  const tileSets world = testing::seededSets(-2, -2, 401, 301);
  auto near = [&](int cx, int cy) {
    tileSets t;
    t.stamp = uint64_t(cx) << 32 ^ uint32_t(cy);
    for (const cellSet* from : {&world.water, &world.iron, &world.gold})
      for (uint64_t k : *from) {
        const int x = int(int32_t(uint32_t(k >> 32))), y = int(int32_t(uint32_t(k)));
        if (std::abs(x - cx) + std::abs(y - cy) > 13) continue;
        (from == &world.water ? t.water : from == &world.iron ? t.iron : t.gold).insert(k);
      }
    return t;
  };
  struct start {
    int cx, cy;
    std::vector<std::pair<int, int>> moves;
  };
  const std::vector<std::pair<int, int>> around = {{1, 0},  {0, 1},  {-1, 0}, {0, -1}, {1, 1},  {-1, -1},
                                                   {1, -1}, {-1, 1}, {3, -2}, {-2, 5}, {0, 0},  {7, 7},
                                                   {-9, 4}, {20, 0}, {-20, -20}, {2, 0},
                                                   {0, 40}, {1, 0}};
  // The lake by the home corner; the world's corner at the origin, and its far one.
  for (const start& st : {start{40, 30, around}, start{3, 2, around}, start{396, 297, around}}) {
    groundView kept, fresh;
    int cx = st.cx, cy = st.cy;
    size_t kinded = 0;
    for (size_t i = 0; i <= st.moves.size(); i++) {
      if (i > 0) cx += st.moves[i - 1].first, cy += st.moves[i - 1].second;
      tileSets t = near(cx, cy);
      if (i == 11) t.gold.insert(game::cellKey(cx, cy)), t.stamp++;  // the sets change under a camera at rest
      groundViewShift = true;
      kept.update(t, cx - 10, cy - 10, cx + 10, cy + 10, true);
      groundViewShift = false;
      fresh = {};
      fresh.update(t, cx - 10, cy - 10, cx + 10, cy + 10, true);
      groundViewShift = true;
      ASSERT_EQ(kept.kg.x0, fresh.kg.x0);
      ASSERT_EQ(kept.kg.w, fresh.kg.w);
      ASSERT_EQ(kept.kg.k, fresh.kg.k) << st.cx << "," << st.cy << " move " << i;
      for (int y = cy - 9; y <= cy + 9; y++)
        for (int x = cx - 9; x <= cx + 9; x++) {
          ASSERT_EQ(kept.keyAt(x, y), fresh.keyAt(x, y)) << st.cx << "," << st.cy << " move " << i << " at " << x
                                                          << "," << y;
          ASSERT_EQ(fresh.keyAt(x, y), groundKey(terrain::TileVariant(x, y), terrain::hoodOf(fresh.kg.neighbours(x, y)),
                                                 false))
              << st.cx << "," << st.cy << " move " << i << " at " << x << "," << y;
        }
      // The drawn range's water cells, row by row, each with the piece of its
      // mask and its variant as the sets give them.
      std::vector<std::array<int, 4>> wet, want;
      for (const groundView::water& w : kept.waters) wet.push_back({w.x, w.y, w.piece, w.variant});
      for (int y = cy - 9; y <= cy + 9; y++)
        for (int x = cx - 9; x <= cx + 9; x++)
          if (isWater(t, x, y))
            want.push_back({x, y, terrain::canonIndex(waterMask(t, x, y)), int(waterHash(x, y) % 3)});
      ASSERT_EQ(wet, want) << st.cx << "," << st.cy << " move " << i;
      for (terrain::Kind k : kept.kg.k) kinded += k != terrain::grass;
    }
    EXPECT_GT(kinded, 0u) << "resources in reach";
    EXPECT_GE(kept.kindsShifted, st.moves.size() - 2) << "all but the first view and the jump kept their grid";
  }
}

TEST_F(mapTerrain, NewNeighbourhoodsBlendEightAFrameAndShowPlainTilesMeanwhile) {
  // The water sampler: a mixed neighbourhood on nearly every cell.
  const tileSets t = testing::seededSets(100, 100, 140, 140);
  const double cx = 120, cy = 120, cell = 75;
  const int w = 600, h = 375;
  s->cx = cx, s->cy = cy, s->cell = cell;
  const auto [xmin, ymin] = s->cellAt(0, h, {0, 0, double(w), double(h)});
  const auto [xmax, ymax] = s->cellAt(w, 0, {0, 0, double(w), double(h)});
  const kindGrid kg = buildKinds(t, xmin - 2, ymin - 2, xmax + 2, ymax + 2);
  std::set<uint32_t> mixed;
  std::map<uint32_t, std::pair<int, int>> cellOf;
  for (int y = ymin - 1; y <= ymax + 1; y++)
    for (int x = xmin - 1; x <= xmax + 1; x++) {
      const terrain::hood hd = terrain::hoodOf(kg.neighbours(x, y));
      bool uniform = true;
      for (auto& r : hd)
        for (auto k : r) uniform &= k == hd[1][1];
      const uint32_t key = groundKey(terrain::TileVariant(x, y), hd, false);
      if (!uniform && mixed.insert(key).second) cellOf[key] = {x, y};
    }
  ASSERT_GE(mixed.size(), 20u);
  auto blended = [&] {
    size_t n = 0;
    for (uint32_t k : mixed) n += lookTerrainArt(g)->ground.contains(k);
    return n;
  };
  Image first = ground(w, h, cx, cy, cell, t);
  ASSERT_NE(lookTerrainArt(g), nullptr);
  EXPECT_EQ(lookTerrainArt(g)->baked, blendBudget);
  EXPECT_EQ(blended(), 8u);
  // A cell not blended yet shows its own kind's plain tile (land cells only: water covers the rest).
  int checked = 0;
  for (uint32_t k : mixed) {
    if (lookTerrainArt(g)->ground.contains(k) || checked) continue;
    const auto [x, y] = cellOf[k];
    if (isWater(t, x, y) || x < xmin || x > xmax || y < ymin || y > ymax) continue;
    const pt p = s->screenOf(x, y, {0, 0, double(w), double(h)});
    const auto& tile = *terrain::GroundTile(kg.at(x, y), terrain::TileVariant(x, y));
    const uint8_t* c = &tile.rgba[(37 * 75 + 37) * 4];
    EXPECT_EQ(first.at(int(p.x), int(p.y)), (RGBA{c[0], c[1], c[2], 255})) << x << "," << y;
    checked++;
  }
  for (size_t frame = 2; frame <= (mixed.size() + 7) / 8; frame++) {
    ground(w, h, cx, cy, cell, t);
    EXPECT_EQ(blended(), std::min(mixed.size(), 8 * frame));
  }
  ground(w, h, cx, cy, cell, t);
  EXPECT_EQ(lookTerrainArt(g)->baked, 0) << "nothing is baked twice";
}

TEST_F(mapTerrain, WaterFramesTurnEvery32TicksAndPiecesReachIntoTheNeighbours) {
  tileSets t;
  t.water.insert(game::cellKey(0, 0));
  for (int i = 0; i < 3; i++) ground(225, 225, 0, 0, 75, t);  // every blend baked
  auto at = [&](int64_t tick) {
    g.frame = tick;
    return ground(225, 225, 0, 0, 75, t).readPixels();
  };
  const auto f0 = at(0), f31 = at(31), f32 = at(32), f63 = at(63), f64 = at(64), f96 = at(96);
  EXPECT_EQ(f0, f31);
  EXPECT_NE(f0, f32);
  EXPECT_EQ(f32, f63);
  EXPECT_EQ(f64, f0);
  EXPECT_EQ(f96, f32);

  // A 107 px piece on a 75 px cell: its body on the cell, 16 px into each neighbour.
  const RGBA red{255, 0, 0, 255};
  Image piece = Image::create(107, 107);
  piece.fill(red);
  Image img = canvas(225, 225);
  drawTile(img, piece, 112.5, 112.5, 75);
  for (auto [x, inside] : std::vector<std::pair<int, bool>>{{58, false}, {59, true}, {165, true}, {166, false}}) {
    EXPECT_EQ(img.at(x, 112) == red, inside) << x;
    EXPECT_EQ(img.at(112, x) == red, inside) << x;
  }
  // Tiles of a fractional cell size meet on whole pixels: no gap, no overlap.
  Image tile = Image::create(75, 75);
  Image row = canvas(200, 20);
  for (int i = 0; i < 14; i++) {
    tile.fill(i % 2 ? RGBA{0, 0, 255, 255} : RGBA{0, 255, 0, 255});
    drawTile(row, tile, 5 + 13.37 * i, 10, 13.37);
  }
  int runs = 0;
  for (int x = 12; x < 180; x++) {
    ASSERT_NE(row.at(x, 10), colBG) << x;
    runs += row.at(x, 10) != row.at(x - 1, 10);
  }
  EXPECT_EQ(runs, 13);  // tiles 1 to 13 begin in the span
}

// At small cells the flat ground is drawn a chunk at a time, each chunk baked
// into one picture once its cells' pictures are final (from the cells' bytes,
// or by drawing the cells into it): the screen must show exactly what the
// cells drawn one by one show, at whole and fractional cell sizes and camera
// positions, and a still view must not bake again.
TEST_F(mapTerrain, ChunksOfGroundShowWhatTheirCellsShow) {
  const tileSets t = testing::seededSets(40, 40, 220, 180);
  const rect R{0, 0, 480, 300};
  for (double cell : {12.0, 13.37})
    for (double cx : {120.0, 120.41}) {
      s->iso = false, s->cell = cell, s->cx = cx, s->cy = 110.7;
      auto draw = [&] {
        Image out = canvas(480, 300);
        drawTerrain(*s, g, out, R, t);
        return out;
      };
      for (int i = 0; i < 300; i++) {
        draw();
        if (!lookTerrainArt(g)->busy()) break;
      }
      groundChunks = false;
      const auto plain = draw().readPixels();
      groundChunks = true;
      EXPECT_FALSE(lookTerrainArt(g)->groundPix.empty()) << "the software renderer keeps the tiles' bytes";
      for (bool bytes : {true, false}) {
        chunkBakesFromBytes = bytes;
        const uint64_t before = viewGround(false).chunksBaked;
        const auto chunked = draw().readPixels();
        const groundView& view = viewGround(false);
        ASSERT_FALSE(view.chunks.empty()) << cell << " " << cx;
        const uint64_t baked = view.chunksBaked;
        EXPECT_GT(baked, before) << cell << " " << cx << " " << bytes;
        EXPECT_EQ(chunked, plain) << cell << " " << cx << " " << bytes;
        EXPECT_EQ(draw().readPixels(), plain) << cell << " " << cx << " " << bytes;
        EXPECT_EQ(view.chunksBaked, baked) << "a still view bakes nothing";
        groundChunks = false;  // the chunks go, so that the other way bakes them again
        draw();
        groundChunks = true;
      }
      chunkBakesFromBytes = true;
    }
}

// A world's first passes at small cells: the blends come eight a pass, the
// chunks meanwhile baked from the bytes of the plain tiles standing in for
// them and rewritten where the blends land. Each pass must show exactly what
// the cells drawn one by one show in that pass, and the passes after the
// first rewrite parts of their chunks rather than baking them again.
TEST_F(mapTerrain, ChunksShowTheirCellsWhileTheBlendsComeIn) {
  const tileSets t = testing::seededSets(40, 40, 220, 180);
  const rect R{0, 0, 480, 300};
  for (double cell : {12.0, 13.37}) {
    // The screens of a newly entered world's passes, up to the first pass
    // that rations nothing (count 0) or count of them.
    uint64_t firstBaked = 0;
    auto passes = [&](bool chunks, size_t count) {
      s.reset();  // the last scene goes, and the pictures with it
      fresh();
      s->iso = false, s->cell = cell, s->cx = 120.41, s->cy = 110.7;
      groundChunks = chunks;
      std::vector<std::vector<uint8_t>> out;
      while (count ? out.size() < count : out.empty() || lookTerrainArt(g)->busy()) {
        Image img = canvas(480, 300);
        drawTerrain(*s, g, img, R, t);
        out.push_back(img.readPixels());
        if (out.size() == 1) firstBaked = viewGround(false).chunksBaked;
        if (chunks && cell == 12.0 && out.size() == 1) testing::saveShot(img, "map/flat_first_pass_stand_ins");
        if (chunks && cell == 12.0 && out.size() == count) testing::saveShot(img, "map/flat_first_pass_settled");
      }
      groundChunks = true;
      return out;
    };
    const auto plain = passes(false, 0);
    ASSERT_GE(plain.size(), 4u) << "the blends take a few passes";
    EXPECT_NE(plain.front(), plain.back()) << "the first pass showed stand-ins";
    const auto chunked = passes(true, plain.size() + 1);
    const groundView& view = viewGround(false);
    EXPECT_GT(firstBaked, 0u) << cell;
    EXPECT_EQ(view.chunksBaked, firstBaked) << cell << ": the first pass baked every chunk, the later ones none again";
    EXPECT_GT(view.chunksPatched, 0u) << cell;
    for (size_t i = 0; i < plain.size(); i++) EXPECT_EQ(chunked[i], plain[i]) << cell << " pass " << i;
    EXPECT_EQ(chunked.back(), plain.back()) << cell << ": the settled chunks";
  }
}

// At cells too large for chunks, while the camera rests and the cells'
// pictures are final, the flat ground is drawn once into a picture of the
// screen and copied: the screen shows exactly what the cells drawn one by one
// show, at whole and fractional cell sizes and camera positions, with the
// water over it at both of its frames; a still view draws the picture once,
// and a move lets it go.
TEST_F(mapTerrain, TheRestingFlatGroundShowsWhatItsCellsShow) {
  const tileSets t = testing::seededSets(0, 0, 200, 160);
  const rect R{0, 0, 480, 300};
  Image out = canvas(480, 300);
  auto draw = [&](bool layer) {
    out.fill(colBG);
    flatGroundLayer = layer;
    drawTerrain(*s, g, out, R, t);
    flatGroundLayer = true;
    return out.readPixels();
  };
  const groundView& view = viewGround(false);
  for (double cell : {24.0, 27.3})
    for (double cx : {40.0, 40.37}) {
      s->iso = false, s->cell = cell, s->cx = cx, s->cy = 30.6;  // the lake by the home corner in view
      g.frame = 0;
      for (int i = 0; i < 300; i++) {
        draw(false);
        if (!lookTerrainArt(g)->busy()) break;
      }
      ASSERT_FALSE(view.waters.empty()) << "water in view";
      g.frame = 32;  // the water's other frame
      const auto turned = draw(false);
      s->cx = cx + 3;
      const auto moved = draw(false);
      s->cx = cx;
      g.frame = 0;
      const auto plain = draw(false);
      EXPECT_NE(turned, plain) << "the water moved";
      const uint64_t baked = view.layersBaked;
      EXPECT_EQ(draw(true), plain) << cell << " " << cx << ": the first resting pass";
      EXPECT_EQ(draw(true), plain) << cell << " " << cx << ": the pass that makes the picture";
      EXPECT_EQ(draw(true), plain) << cell << " " << cx << ": the picture copied";
      EXPECT_EQ(view.layersBaked, baked + 1) << cell << " " << cx << ": a still view draws it once";
      if (cell == 24 && cx == 40) testing::saveShot(out, "map/flat_resting_ground");
      g.frame = 32;
      EXPECT_EQ(draw(true), turned) << cell << " " << cx << ": the water's turn over the same picture";
      EXPECT_EQ(view.layersBaked, baked + 1) << cell << " " << cx << ": the water is not in the picture";
      ASSERT_TRUE(view.layer.pic);
      s->cx = cx + 3;
      EXPECT_EQ(draw(true), moved) << cell << " " << cx;
      EXPECT_FALSE(view.layer.pic) << cell << " " << cx << ": a moving camera keeps no picture";
    }
}

// While the camera rests the isometric pass draws its ground and water once
// into a picture of the map's area and copies that: the screen must show what
// the cells drawn one by one show, on a map area that does not start at the
// screen's corner, at a whole and a fractional camera position; a still view
// draws the layer once, a water frame's turn once more, and a move lets it go.
TEST_F(mapTerrain, TheRestingIsometricGroundShowsWhatItsCellsShow) {
  const tileSets t = testing::seededSets(0, 0, 200, 160);
  const rect R{0, 24, 480, 276};
  // One canvas cleared for every frame, as the game's.
  Image out = canvas(480, 300);
  auto draw = [&](bool layer) {
    isoFrame(out, t, R, layer);
    return out;
  };
  auto worst = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); i++) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
  };
  const groundView& view = viewGround(true);
  for (double cx : {40.0, 40.37}) {
    s->iso = true, s->cell = 12, s->cx = cx, s->cy = 30.6;  // the lake by the home corner in view
    g.frame = 0;
    for (int i = 0; i < 200; i++) {
      draw(false);
      if (!lookTerrainArt(g)->busy()) break;
    }
    ASSERT_FALSE(lookTerrainArt(g)->busy());
    ASSERT_FALSE(view.waters.empty()) << "water in view";
    const auto plain = draw(false).readPixels();
    const uint64_t baked = view.layersBaked;
    EXPECT_EQ(worst(draw(true).readPixels(), plain), 0) << cx << ": the first resting pass draws the cells";
    const auto kept = draw(true).readPixels();
    EXPECT_EQ(view.layersBaked, baked + 1) << cx;
    EXPECT_EQ(worst(kept, plain), 0) << cx << ": the pass that makes the layer";
    EXPECT_EQ(worst(draw(true).readPixels(), plain), 0) << cx << ": the layer copied";
    EXPECT_EQ(view.layersBaked, baked + 1) << cx << ": a still view draws its layer once";
    if (cx == 40.0) testing::saveShot(out, "map/iso_resting_ground");

    g.frame = 32;  // the water's other frame
    const auto turned = draw(false).readPixels();
    EXPECT_NE(turned, plain) << "the water moved";
    g.frame = 0;
    draw(true);
    draw(true);
    g.frame = 32;
    EXPECT_EQ(worst(draw(true).readPixels(), turned), 0) << cx;
    EXPECT_EQ(view.layersBaked, baked + 3) << cx << ": the water's turn under a resting camera draws the layer again";

    s->cx = cx + 3;  // the camera moves: the cells are drawn one by one again
    const auto moved = draw(false).readPixels();
    s->cx = cx;
    draw(true);
    draw(true);
    ASSERT_TRUE(view.layer.pic) << cx;
    s->cx = cx + 3;
    EXPECT_EQ(worst(draw(true).readPixels(), moved), 0) << cx;
    EXPECT_FALSE(view.layer.pic) << cx << ": a moving camera keeps no layer";
  }
}

// On a GPU renderer the ground pictures and the water pieces are packed into
// a few shared pages (one draw call for a run of cells): the isometric and
// the flat ground drawn from the pages, cell by cell and through the resting
// layer, zoomed out and zoomed in, must show exactly the pixels of the same
// pictures as textures of their own (packing forced on this headless renderer).
TEST_F(mapTerrain, PackedGroundShowsThePixelsOfPicturesOfTheirOwn) {
  const tileSets t = testing::seededSets(0, 0, 200, 160);
  Image out = canvas(480, 300);
  struct view {
    bool iso;
    double cell;
    bool layer;
    rect R;
  };
  // The software renderer cuts a scaled copy that a clip inside the target
  // cuts by source rectangles of its texture's own texels, which a page's
  // picture rounds otherwise: the layer's and the flat view's map areas are
  // the whole target (GPU renderers clip pixels, not sources).
  const rect top{0, 24, 480, 276}, whole{0, 0, 480, 300};
  const view views[] = {{true, 12, false, top}, {true, 40, false, top}, {true, 21, true, whole}, {false, 30, false, whole}};
  std::vector<uint8_t> got[2][std::size(views)];
  for (int packed : {0, 1}) {
    engine::testing::setPackedPictures(packed);
    forgetTerrainPictures();
    for (size_t v = 0; v < std::size(views); v++) {
      const view& w = views[v];
      s->iso = w.iso, s->cell = w.cell, s->cx = 40.3, s->cy = 30.6, g.frame = 0;  // the lake by the home corner
      auto frame = [&] {
        if (w.iso) {
          isoFrame(out, t, w.R, w.layer);
        } else {
          out.fill(colBG);
          testing::tick([&] { drawTerrain(*s, g, out, w.R, t); });
        }
      };
      for (int i = 0; i < 200; i++) {
        frame();
        if (!lookTerrainArt(g)->busy()) break;
      }
      ASSERT_FALSE(lookTerrainArt(g)->busy());
      frame();
      got[packed][v] = out.readPixels();
      if (packed && v == 0) testing::saveShot(out, "map/iso_packed_ground");
    }
    // Packed: the pictures share pages.
    std::set<const void*> stores;
    for (const auto& [key, img] : lookTerrainArt(g)->ground) stores.insert(img.data().get());
    if (packed) {
      EXPECT_LT(stores.size() * 4, lookTerrainArt(g)->ground.size()) << "pictures share pages";
    } else {
      EXPECT_EQ(stores.size(), lookTerrainArt(g)->ground.size());
    }
  }
  engine::testing::setPackedPictures(-1);
  forgetTerrainPictures();
  for (size_t v = 0; v < std::size(views); v++) {
    size_t differ = 0;
    for (size_t j = 0; j < got[0][v].size(); j++) differ += got[0][v][j] != got[1][v][j];
    EXPECT_EQ(differ, 0u) << "view " << v;
    EXPECT_FALSE(got[0][v].empty());
  }
}

// A camera moving by whole pixels (sideways as the arrow keys move it, a
// drag) shifts the resting ground and draws only the strips it uncovers: each
// frame must show what the cells drawn one by one show there, at a cell size
// whose cells all round alike and at one whose cells round in four ways. The
// water's turn on the move draws the layer again and the next move shifts it;
// a jump past the whole area, or a move by a fraction of a pixel that rounds
// the cells apart, draws every cell.
TEST_F(mapTerrain, AWholePixelMoveShiftsTheIsometricGround) {
  const tileSets t = testing::seededSets(0, 0, 200, 160);
  Image out = canvas(480, 300);
  const groundView& view = viewGround(true);
  // A map area below the screen's strip, whose top edge cuts pictures, and
  // one over the whole screen, which cuts none.
  for (const rect R : {rect{0, 24, 480, 276}, rect{0, 0, 480, 300}}) {
    auto draw = [&](bool layer) {
      isoFrame(out, t, R, layer);
      return out.readPixels();
    };
    struct step {
      double dx, dy;  // cells
      int64_t frame;
      int shifts;  // 1 shifted, 0 not, -1 either (the cells' rounding decides)
    };
    for (double cell : {12.0, 21.0}) {
      const double k = 14 / cell;     // the arrow keys' step sideways: 21 pixels
      const int whole = cell == 12 ? 1 : -1;  // 9 and 18 pixels at 12, fractions at 21
      const step steps[] = {{k, -k, 0, 1},      {-k, k, 0, 1},      {2 * k, -2 * k, 0, 1}, {1, 1, 0, whole},
                            {-1, 1, 0, whole},  {-2, 2, 0, 1},      {k, -k, 32, 0},        {k, -k, 32, 1},
                            {60, -60, 32, 0},   {-60, 60, 32, 0},   {2, 0, 32, whole},     {0.31, 0, 32, -1}};
      s->iso = true, s->cell = cell, s->cx = 40, s->cy = 30.6;  // the lake by the home corner in view
      g.frame = 0;
      for (int i = 0; i < 200; i++) {
        draw(false);
        if (!lookTerrainArt(g)->busy()) break;
      }
      // Every frame drawn cell by cell first (that drops the layer), then
      // the same camera path with the layer.
      std::vector<std::vector<uint8_t>> plain;
      for (const step& st : steps) {
        s->cx += st.dx, s->cy += st.dy, g.frame = st.frame;
        plain.push_back(draw(false));
      }
      s->cx = 40, s->cy = 30.6, g.frame = 0;
      draw(true);
      draw(true);
      ASSERT_TRUE(view.layer.pic) << cell;
      for (size_t i = 0; i < std::size(steps); i++) {
        const step& st = steps[i];
        s->cx += st.dx, s->cy += st.dy, g.frame = st.frame;
        const uint64_t shifted = view.layersShifted;
        const auto got = draw(true);
        size_t differ = 0;
        for (size_t j = 0; j < got.size(); j++) differ += got[j] != plain[i][j];
        EXPECT_EQ(differ, 0u) << R.y << ": " << cell << " step " << i;
        if (st.shifts >= 0) {
          EXPECT_EQ(view.layersShifted - shifted, uint64_t(st.shifts)) << R.y << ": " << cell << " step " << i;
        }
        if (i == 5 && cell == 21)
          testing::saveShot(out, R.y > 0 ? "map/iso_shifted_ground" : "map/iso_shifted_ground_whole");
        if (i == 6) {
          EXPECT_TRUE(view.layer.pic) << cell << ": the water's turn on the move keeps a layer";
        }
        if (i == 8) {
          EXPECT_FALSE(view.layer.pic) << cell << ": a jump keeps none";
        }
        if (!view.layer.pic) draw(true);  // at rest again: the layer is made anew
      }
    }
  }
}

// The isometric ground after each kind of move (a fraction of a pixel, the
// arrow keys' whole pixels, a zoom, onto cells off the world's corner) must
// show what every cell of the grid drawn at its place shows (the pass leaves
// out only cells whose pictures miss the map), and what a view worked out
// afresh at that place draws.
TEST_F(mapTerrain, TheIsometricGroundAfterEachMoveShowsEveryCellAtItsPlace) {
  const tileSets t = testing::seededSets(-3, -3, 200, 160);
  const rect R{0, 24, 480, 276};
  Image out = canvas(480, 300);
  auto draw = [&] {
    isoFrame(out, t, R, false);
    return out.readPixels();
  };
  struct place {
    double cx, cy, cell;
  };
  const double k = 14.0 / 21;
  const place path[] = {{40, 30.6, 21},          {40.25, 30.725, 21},         {40.5, 30.85, 21},
                        {40.5 + k, 30.85 - k, 21}, {40.5 + 2 * k, 30.85 - 2 * k, 21},
                        {40.5 + 3 * k, 30.85 - k, 21}, {40.5 + 2 * k, 30.85 - 2 * k, 21}, {41.3, 30.2, 12},
                        {42.3, 30.2, 12},        {1.3, 0.7, 12},              {0.2, -0.4, 21}};
  // The ground alone: the layers over it (the fog beyond the world's edge) left out.
  const mapHooks layers = mapDraw;
  mapDraw = {};
  for (const place& at : path) {
    s->iso = true, s->cx = at.cx, s->cy = at.cy, s->cell = at.cell;
    for (int i = 0; i < 200; i++) {
      draw();
      if (!lookTerrainArt(g)->busy()) break;
    }
    ASSERT_FALSE(lookTerrainArt(g)->busy());
    const auto got = draw();
    // Every cell of the grid and every water cell, at its place, in the pass's order.
    groundView& view = viewGround(true);
    terrainArt& art = *lookTerrainArt(g);
    const double tw = isoScale * s->cell;
    const int r = int(std::ceil(0.5 * R.w / tw + 0.5 * R.h / (tw / 2)));
    const int fx = int(std::floor(s->cx)), fy = int(std::floor(s->cy));
    out.fill(colBG);
    Image map = out.subImage({0, 24, 480, 300});
    testing::tick([&] {
      for (int y = fy - r - 1; y <= fy + r + 1; y++)
        for (int x = fx - r - 1; x <= fx + r + 1; x++) {
          const pt p = s->screenOf(x, y, R);
          drawIsoGround(map, view.ground(art, x, y, true), p.x, p.y, tw);
        }
      for (const groundView::water& w : view.waters) {
        const pt p = s->screenOf(w.x, w.y, R);
        drawIsoWater(map, art, waterFrame(g.frame), t, w.x, w.y, p.x, p.y, tw, tw / 2);
      }
    });
    const auto every = out.readPixels();
    // The pass through a frame's list, as the client draws it: its run of
    // copies blended by the engine (from the second frame, as its pictures
    // are read back a few a frame), and by the renderer copy by copy.
    for (bool own : {true, false}) {
      engine::testing::setOwnCopies(own);
      const int64_t blended = engine::testing::ownCopies();
      isoGroundLayer = false;
      for (int frame = 0; frame < 6; frame++) {
        engine::testing::beginListedFrame();
        out.fill(colBG);
        Image area = out.subImage({0, 24, 480, 300});
        drawMapIso(*s, g, area, {}, t, nullptr, 0, R, {});
        engine::testing::endListedFrame();
      }
      isoGroundLayer = true;
      engine::testing::setOwnCopies(true);
      const auto listed = out.readPixels();
      size_t differListed = 0;
      for (size_t j = 0; j < got.size(); j++) differListed += listed[j] != every[j];
      EXPECT_EQ(differListed, 0u) << at.cx << "," << at.cy << " at " << at.cell << (own ? ", own copies" : ", SDL's");
      if (own) {
        EXPECT_GT(engine::testing::ownCopies() - blended, 100) << "the ground's copies blended by the engine";
      }
    }
    viewGround(true) = {};
    groundViewShift = false;
    const auto fresh = draw();
    groundViewShift = true;
    size_t differ = 0, differFresh = 0;
    for (size_t j = 0; j < got.size(); j++) differ += got[j] != every[j], differFresh += got[j] != fresh[j];
    EXPECT_EQ(differ, 0u) << at.cx << "," << at.cy << " at " << at.cell;
    EXPECT_EQ(differFresh, 0u) << at.cx << "," << at.cy << " at " << at.cell;
    if (at.cx == 1.3) testing::saveShot(out, "map/iso_world_corner");
  }
  mapDraw = layers;
}

// While the camera and the world rest the flat map's pass, from its ground
// to its sprites, is kept by the engine and copied back: each frame through
// the frame's list, as the client draws it, shows what drawing the pass
// shows, on a map area that does not start at the screen's corner; a moved
// camera is drawn anew at once, then kept again.
TEST_F(mapTerrain, TheRestingFlatMapIsCopiedBackWithThePixelsOfItsPass) {
  load(seeded(60, 40, 170, 130));
  const rect R{0, 24, 480, 276};
  Image out = canvas(480, 300);
  auto frame = [&](bool kept) { return listedFlatFrame(out, R, kept); };
  s->iso = false, s->cell = 12, s->cx = 110, s->cy = 80;
  for (int i = 0; i < 300; i++) {
    frame(false);
    if (!lookTerrainArt(g)->busy()) break;
  }
  for (double cx : {110.0, 113.4}) {
    s->cx = cx;
    const auto plain = frame(false);
    EXPECT_GT(countOf(out, colBG), 0) << "the screen's strip above the map";
    EXPECT_LT(countOf(out, colBG), 480 * 40) << "the map drew";
    const int64_t copies = engine::testing::keptLayerCopies();
    for (int i = 0; i < 4; i++) EXPECT_EQ(frame(true), plain) << cx << ", frame " << i;
    EXPECT_EQ(engine::testing::keptLayerCopies() - copies, 2) << cx << ": drawn, kept, then copied";
  }
  testing::saveShot(out, "map/flat_kept_pass");
}

// The view's sprites and hit-point bars go as the engine recorded them
// while what they show repeats. The same run of changes is drawn the old way
// (every sprite drawn anew, no stretch kept), then with both: after each
// change, and in the frames that follow it (drawn, recorded, then sent as
// recorded), the screen is the old way's frame, at a small cell and at one
// with bars; each change shows on the screen.
TEST_F(mapTerrain, RecordedSpritesShowWhatDrawingThemAnewShows) {
  // The model's clock the test's, so that time passes without a write to it.
  auto clock = std::make_shared<int64_t>(1'000'000);
  s->m = std::make_shared<game::Map>([clock] { return *clock; });
  // By the home corner's lake, so that the water's turn shows.
  json ents = seeded(10, 0, 110, 70);
  const int64_t later = 2'000'000;  // the building's ready time: dimmed until then
  ents.push_back({{"id", 9001}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 51}, {"y", 30},
                  {"hp", 30}, {"max_hp", 120}});
  ents.push_back({{"id", 9002}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 48}, {"y", 31},
                  {"hp", 100}, {"max_hp", 120}, {"ready_at", later}});
  const rect R{0, 24, 480, 276};
  Image out = canvas(480, 300);
  auto frame = [&](bool now) { return listedFlatFrame(out, R, now); };
  std::pair<int, int> pointer;
  cursorPos = [&] { return pointer; };
  auto move = [&](int x, int y, int hp) {
    ASSERT_TRUE(s->m->Apply("change", json{{"type", "change"}, {"kind", "update"},
                                           {"entity", {{"id", 9001}, {"type", 76}, {"class", "unit"}, {"owner", 1001},
                                                       {"x", x}, {"y", y}, {"hp", hp}, {"max_hp", 120}}}}
                                          .dump()));
  };
  for (double cell : {12.0, 30.0}) {
    auto at = [&](int x, int y) {
      const pt p = s->screenOf(x, y, R);
      return std::pair{int(p.x), int(p.y)};
    };
    std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"at rest", [] {}},
        {"a unit moved", [&] { move(52, 29, 30); }},
        {"the pointer on a cell", [&] { pointer = at(49, 29); }},
        {"the pointer moved", [&] { pointer = at(50, 28); }},
        {"a selection", [&] { s->sel = 9002; }},
        {"the water's frame", [&] { g.frame += 32; }},
        {"the camera a pixel right", [&] { s->cx += 1 / cell; }},
        {"the building ready", [&] { *clock = later; }},
    };
    if (cell >= 28) changes.insert(changes.begin() + 2, {"a unit hurt", [&] { move(52, 29, 12); }});
    std::vector<std::vector<uint8_t>> old;
    for (bool now : {false, true}) {
      load(ents);
      *clock = 1'000'000;
      pointer = {-100, -100};
      s->iso = false, s->cell = cell, s->cx = 50, s->cy = 30, g.frame = 0, s->sel = 0;
      for (int i = 0; i < 300; i++) {
        frame(false);
        if (!lookTerrainArt(g)->busy()) break;
      }
      for (size_t i = 0; i < changes.size(); i++) {
        const char* what = changes[i].first;
        changes[i].second();
        if (!now) {
          old.push_back(frame(false));
          if (i > 0) {
            EXPECT_NE(old[i], old[i - 1]) << cell << ", " << what << " shows";
          }
          continue;
        }
        const int64_t replays = engine::testing::drawRecordingReplays();
        for (int k = 0; k < 4; k++) EXPECT_EQ(frame(true), old[i]) << cell << ", " << what << ", frame " << k;
        EXPECT_GE(engine::testing::drawRecordingReplays() - replays, 2) << cell << ", " << what;
      }
    }
    testing::saveShot(out, cell == 12 ? "map/flat_recorded_sprites" : "map/flat_recorded_bars");
  }
  cursorPos = scaledCursor;
}

// A new view at a small zoom meets more water pieces and ground chunks than
// one frame should make: each pass cuts and bakes within its budgets, and
// once the passes settle the view shows what it shows drawn unrationed, in
// both projections; a piece's other frame comes with it, so the water's turn
// cuts nothing.
TEST_F(mapTerrain, NewWaterAndChunksComeWithinEachPassBudget) {
  const tileSets t = testing::seededSets(0, 0, 400, 300);
  const rect R{0, 0, 1200, 800};
  for (bool iso : {false, true}) {
    auto enter = [&] {
      s.reset();  // the last scene goes, and the pictures with it
      fresh();
      s->iso = iso, s->cell = iso ? 12 : 10, s->cx = 200, s->cy = 150;
      g.frame = 0;
    };
    auto draw = [&] {
      Image out = canvas(1200, 800);
      if (iso)
        drawMapIso(*s, g, out, {}, t, nullptr, 0, R, {});
      else
        drawTerrain(*s, g, out, R, t);
      return out;
    };
    auto settled = [&] {
      Image out;
      for (int i = 0; i < 200; i++) {
        const uint64_t chunksBefore = viewGround(false).chunksBaked;
        out = draw();
        EXPECT_LE(lookTerrainArt(g)->cut, pieceBudget) << iso;
        EXPECT_LE(viewGround(false).chunksBaked - chunksBefore, uint64_t(chunkBakeBudget)) << iso;
        if (!lookTerrainArt(g)->busy()) break;
      }
      EXPECT_FALSE(lookTerrainArt(g)->busy()) << iso;
      return out.readPixels();
    };
    enter();
    const auto first = draw().readPixels();
    EXPECT_EQ(lookTerrainArt(g)->cut, pieceBudget) << iso;
    EXPECT_GT(lookTerrainArt(g)->held, 0) << iso;
    const auto rationed = settled();
    EXPECT_NE(first, rationed) << iso << ": the first pass left water out";
    g.frame = 32;
    draw();
    EXPECT_EQ(lookTerrainArt(g)->cut, 0) << iso << ": the water's turn found its pieces";
    g.frame = 0;

    enter();
    const int pieces = pieceBudget, bakes = chunkBakeBudget;
    pieceBudget = chunkBakeBudget = 1 << 20;
    const auto unrationed = settled();
    pieceBudget = pieces, chunkBakeBudget = bakes;
    EXPECT_EQ(rationed, unrationed) << iso;
  }
}

// The ground pictures, water pieces and atlases outlive frames, not the
// world: when the last play scene closes they go, and the next world draws
// the same ground from scratch.
TEST_F(mapTerrain, LeavingTheWorldLetsGoOfItsPictures) {
  const tileSets t = testing::seededSets(100, 100, 140, 140);
  Image before;
  for (int i = 0; i < 40 && (!i || lookTerrainArt(g)->busy()); i++)
    before = ground(300, 300, 120, 120, 12, t);
  std::weak_ptr<terrainArt> art = sharedTerrainArt(g.lookBeta, g.lookSeason);  // the art the passes drew with
  ASSERT_EQ(art.lock().get(), lookTerrainArt(g));
  ASSERT_FALSE(art.expired());
  ASSERT_FALSE(art.lock()->ground.empty());
  ASSERT_TRUE(art.lock()->water[0]) << "the water pieces were cut";
  ASSERT_FALSE(viewGround(false).chunks.empty());
  s.reset();  // the last play scene closes
  EXPECT_TRUE(art.expired());
  EXPECT_TRUE(viewGround(false).chunks.empty());
  EXPECT_TRUE(viewGround(false).waters.empty());
  fresh();
  Image after;
  for (int i = 0; i < 40 && (!i || lookTerrainArt(g)->busy()); i++)
    after = ground(300, 300, 120, 120, 12, t);
  EXPECT_EQ(after.readPixels(), before.readPixels());
}

// The client packs the water atlases aside: a pass over water before they
// are ready draws the ground without it and stays busy, no frame waiting on
// the decode; once the work aside is done the view settles to the pixels of
// the atlases packed on the spot, in both projections.
TEST_F(mapTerrain, WaterPackedAsideShowsOnceReadyAsPackedOnTheSpot) {
  const tileSets t = testing::seededSets(100, 100, 140, 140);
  const rect R{0, 0, 300, 300};
  auto draw = [&](bool iso) {
    s->iso = iso, s->cx = 120, s->cy = 120, s->cell = iso ? 24 : 12;
    Image out = canvas(300, 300);
    if (iso) drawMapIso(*s, g, out, {}, t, nullptr, 0, R, {});
    else drawTerrain(*s, g, out, R, t);
    return out;
  };
  auto settled = [&](bool iso) {
    Image out;
    for (int i = 0; i < 80 && (!i || lookTerrainArt(g)->busy()); i++) out = draw(iso);
    EXPECT_FALSE(lookTerrainArt(g)->busy()) << iso;
    return out.readPixels();
  };
  const auto flatOnTheSpot = settled(false), isoOnTheSpot = settled(true);
  s.reset();  // the world is left: its pictures go
  fresh();

  std::promise<void> open;
  runWaterAside([gate = open.get_future().share()] { gate.wait(); });  // the water is held until the first pass
  waterAside = true;
  prepareTerrain(g.lookBeta, g.lookSeason, false);
  const Image first = draw(false);
  terrainArt* art = lookTerrainArt(g);
  ASSERT_NE(art, nullptr);
  EXPECT_FALSE(art->waterReady());
  EXPECT_EQ(art->cut, 0) << "no piece before the atlases are packed";
  EXPECT_GT(art->held, 0);
  EXPECT_TRUE(art->busy());
  open.set_value();
  awaitAside();
  EXPECT_TRUE(art->waterReady());
  EXPECT_EQ(settled(false), flatOnTheSpot);
  // The other projection's sheet was packed after the first: its first pass
  // has its water at once.
  (void)draw(true);
  EXPECT_TRUE(art->waterReady());
  EXPECT_EQ(settled(true), isoOnTheSpot);
  waterAside = false;
}

// Each projection keeps its view's kinds, ground keys and water pieces from
// pass to pass. Under an unmoved camera, changed resource cells and strips
// that change the variants must still show, as a view built afresh (after
// the camera was elsewhere) shows them.
TEST_F(mapTerrain, TheKeptViewFollowsResourcesAndStrips) {
  const rect R{0, 0, 300, 300};
  const tileSets before = testing::seededSets(100, 100, 140, 140);
  tileSets after = before;
  after.gold.insert(game::cellKey(120, 120));
  for (uint64_t k : {game::cellKey(123, 121), game::cellKey(117, 118)})
    if (!after.water.erase(k)) after.water.insert(k);
  for (bool iso : {false, true}) {
    s->iso = iso, s->cell = 30, s->cy = 120;
    auto settled = [&](const tileSets& t, double cx) {
      s->cx = cx;
      auto draw = [&](Image& out) {
        if (iso)
          drawMapIso(*s, g, out, {}, t, nullptr, 0, R, {});
        else
          drawTerrain(*s, g, out, R, t);
      };
      Image out = canvas(300, 300);
      for (int i = 0; i < 40 && (!i || lookTerrainArt(g)->busy()); i++) draw(out);
      out = canvas(300, 300);
      draw(out);
      return out.readPixels();
    };
    const auto a = settled(before, 120), b = settled(after, 120);
    EXPECT_NE(a, b) << iso;
    settled(after, 200);
    EXPECT_EQ(settled(after, 120), b) << iso << ": a view built afresh";
    EXPECT_EQ(settled(before, 120), a) << iso;
    installGround(true, "summer");  // pack strips: variants in 2 × 2 blocks
    const auto striped = settled(before, 120);
    EXPECT_NE(striped, a) << iso;
    settled(before, 200);
    EXPECT_EQ(settled(before, 120), striped) << iso;
    installGround(false, "summer");
  }
}

// The atlases are packed from bands of rows: every frame's and variant's
// pieces, in each projection, are the atlas's cells as a whole decode gives
// them, the last row's lone piece and the pieces on a band's edges too.
TEST_F(mapTerrain, WaterPiecesAreTheWholeAtlasCells) {
  auto art = loadTerrainArt(false, "summer");
  ASSERT_TRUE(art);
  for (bool iso : {false, true}) {
    const int w = iso ? 160 : 107, h = iso ? 80 : 107;
    for (int f = 0; f < 2; f++) {
      const std::string path = std::string("terrain/") + (iso ? "water_iso_" : "water_") + (f ? "b" : "a") + ".png";
      const auto bytes = assetFS().open(path);
      ASSERT_TRUE(bytes) << path;
      const auto atlas = engine::decodePixels(*bytes);
      ASSERT_TRUE(atlas) << atlas.error();
      for (int v = 0; v < 3; v++)
        for (int p : {0, 7, 8, 95, 159, 160}) {
          const Image pc = iso ? art->isoPiece(f, p, v) : art->piece(f, p, v);
          ASSERT_TRUE(pc) << path << " piece " << p << " variant " << v;
          std::vector<uint8_t> cell(size_t(w) * h * 4);
          const int x = w * (p % 8), y = h * (21 * v + p / 8);
          for (int r = 0; r < h; r++)
            std::copy_n(&atlas->rgba[(size_t(y + r) * atlas->w + x) * 4], size_t(w) * 4, &cell[size_t(r) * w * 4]);
          EXPECT_EQ(pc.readPixels(), cell) << path << " piece " << p << " variant " << v;
        }
    }
  }
}

TEST_F(mapTerrain, PlainGroundWithoutArtOrBelowCell10) {
  tileSets t;
  for (int x = -1; x <= 1; x++) t.water.insert(game::cellKey(x, 0));
  // Below 10 px the ground is one colour, the water still drawn.
  Image small = ground(90, 90, 0, 0, 9, t);
  EXPECT_EQ(small.at(5, 5), colGrassA);
  EXPECT_NE(small.at(45, 45), colGrassA);
  EXPECT_GT(countOf(small, colGrassA), 90 * 90 / 2);

  // No readable flat atlas: no art, plain ground and no water at any size.
  testing::memTree empty;
  empty.copy("terrain/water_iso_a.png");
  empty.install();
  g.lookBeta = true, g.lookSeason = "bare";  // a look not loaded before: its standard atlases are missing
  EXPECT_EQ(countOf(ground(150, 150, 0, 0, 30, t), colGrassA), 150 * 150);

  // Flat atlases without isometric ones: the flat water stays; a piece file beats the atlas.
  testing::memTree flat;
  flat.copy("terrain/water_a.png");
  flat.copy("terrain/water_b.png");
  flat.picture("terrain/water/standard/flat/v1/f0/000_alone.png", 107, 107, {255, 0, 0, 255});
  flat.install();
  auto art = loadTerrainArt(false, "summer");
  ASSERT_TRUE(art);
  EXPECT_FALSE(art->isoPiece(0, 0, 0));
  EXPECT_TRUE(art->piece(1, 160, 2));
  EXPECT_EQ(art->piece(0, 0, 1).at(50, 50), (RGBA{255, 0, 0, 255}));
  EXPECT_NE(art->piece(0, 0, 0).at(53, 53), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(art->piece(0, 0, 1), art->piece(0, 0, 1)) << "cut once";
}

}  // namespace
}  // namespace qm::desk
