// The seeded world's cells through the scene's whole map pass, to look at:
// both projections, every look, water frames, fog, zoom limits, small cells,
// the first frame over new ground and a look without water art.
#include <gtest/gtest.h>

#include "internal/desk/map/map_testing.h"
#include "internal/desk/play/layout.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr int picsW = 640, picsH = 400;

// The pictures' water atlases, drawn as they are cut: every piece of frame 0, variant 0.
Image pieceSheet(terrainArt& art, bool iso) {
  const int cw = iso ? 164 : 111, ch = iso ? 84 : 111;
  Image img = Image::create(16 * cw, 11 * ch);
  img.fill({30, 60, 30, 255});
  for (int p = 0; p < 161; p++) {
    const Image pc = iso ? art.isoPiece(0, p, 0) : art.piece(0, p, 0);
    engine::DrawImageOptions op;
    op.geoM.translate(2 + (p % 16) * cw, 2 + (p / 16) * ch);
    img.drawImage(pc, op);
  }
  return img;
}

class mapPictures : public testing::mapDrawTest {
 protected:
  void shot(const Image& img, const std::string& name) { testing::saveShot(img, "map/" + name); }
  bool bluish(const Image& img, int x, int y) {
    const RGBA c = img.at(x, y);
    return c.b > c.r + 20;
  }
};

TEST_F(mapPictures, TheSeededWorldInEveryLook) {
  load(seeded(0, 0, 140, 140));
  // The lake east of the dense block: its middle lies at (48, 26).
  const double cx = 40, cy = 26, cell = 32;
  const pt lake = {picsW / 2 + 8 * cell, picsH / 2};

  // The first frame over new ground: eight blends, the rest plain.
  shot(pass(picsW, picsH, false, 120, 120, cell), "flat-budget");
  EXPECT_EQ(lookTerrainArt(g)->baked, blendBudget);
  settle(picsW, picsH, false, cx, cy, cell);
  Image flat = pass(picsW, picsH, false, cx, cy, cell);
  EXPECT_EQ(countOf(flat, placeholderGround), 0);
  EXPECT_TRUE(bluish(flat, int(lake.x), int(lake.y)));
  shot(flat, "flat-original");
  shot(pieceSheet(*lookTerrainArt(g), false), "water-pieces-flat");
  shot(pieceSheet(*lookTerrainArt(g), true), "water-pieces-iso");
  g.frame = 32;
  Image f1 = pass(picsW, picsH, false, cx, cy, cell);
  EXPECT_NE(f1.readPixels(), flat.readPixels());
  shot(f1, "flat-water-frame1");
  g.frame = 0;
  settle(picsW, picsH, true, cx, cy, cell);
  shot(pass(picsW, picsH, true, cx, cy, cell), "iso-original");
  for (const char* season : {"summer", "fall", "winter"})
    for (bool iso : {false, true}) {
      settle(picsW, picsH, iso, cx, cy, cell, true, season);
      shot(pass(picsW, picsH, iso, cx, cy, cell, true, season), std::string(iso ? "iso" : "flat") + "-beta-" + season);
    }
  settle(picsW, picsH, true, 30, 30, 48);
  shot(pass(picsW, picsH, true, 30, 30, 48), "iso-entities");
  for (bool iso : {false, true}) {
    const std::string v = iso ? "iso" : "flat";
    const rect R{0, 0, picsW, picsH};
    Image lo = pass(picsW, picsH, iso, cx, cy, minCell(iso, R));
    shot(lo, v + "-zoom-min");
    shot(pass(picsW, picsH, iso, cx, cy, maxCellDesk), v + "-zoom-max");
    Image c9 = pass(picsW, picsH, iso, cx, cy, 9);
    EXPECT_GT(countOf(c9, colGrassA), picsW * picsH / 3) << v;
    shot(c9, v + "-cell-9");
  }
  shot(pass(picsW, picsH, false, 5, 5, cell), "flat-edge-fog");

  // ada's sight: the lake's east half lies unseen.
  load(seeded(0, 0, 140, 140), json{{0, 0, 47, 60}});
  Image fog = pass(picsW, picsH, false, cx, cy, cell);
  const RGBA seen = flat.at(picsW / 2, picsH / 2), veiled = fog.at(int(lake.x) + 40, int(lake.y)),
             open = flat.at(int(lake.x) + 40, int(lake.y));
  EXPECT_LE(std::abs(fog.at(picsW / 2, picsH / 2).r - seen.r) + std::abs(fog.at(picsW / 2, picsH / 2).g - seen.g), 12);
  EXPECT_LT(veiled.r + veiled.g + veiled.b, open.r + open.g + open.b);
  shot(fog, "flat-fog");
  shot(pass(picsW, picsH, true, cx, cy, cell), "iso-fog");

  // Last, as the art store remembers what it could not read: a look
  // without water art (its atlases cannot be read) shows plain ground.
  {
    testing::memTree empty;
    empty.install();
    Image img = pass(picsW, picsH, false, cx, cy, cell, true, "bare");
    const RGBA c = img.at(int(lake.x) - 4 * int(cell), int(lake.y));  // water, seen
    EXPECT_LE(std::abs(c.r - colGrassA.r) + std::abs(c.g - colGrassA.g) + std::abs(c.b - colGrassA.b), 12);
    shot(img, "no-atlas");
    assetTree = nullptr;
  }
}

}  // namespace
}  // namespace qm::desk
