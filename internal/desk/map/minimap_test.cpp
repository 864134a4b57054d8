#include "internal/desk/map/minimap.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "internal/desk/kit/testing.h"
#include "testsign.h"

namespace qm::desk {
namespace {

using testing::kitTest;
using testing::near;

// Pictures go to the map folder of the test output.
void mmShot(const Image& img, const std::string& name) {
  if (const char* dir = std::getenv("QM_TEST_OUT"); dir && *dir) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir) / "map", ec);
  }
  testing::saveShot(img, "map/" + name);
}

// Standard base64 of raw bytes.
std::string mmB64(const std::string& raw) { return qm::testsign::Base64(raw); }

game::MinimapTiles mmGrid(int block, int w, int h, const std::string& raw) { return {block, 0, 0, w, h, mmB64(raw)}; }

std::shared_ptr<const game::Minimap> mmWithTiles(game::MinimapTiles t) {
  auto m = std::make_shared<game::Minimap>();
  m->Tiles = std::move(t);
  return m;
}

// dst under src (straight, alpha a) as the engine blends them.
RGBA mmOver(RGBA dst, RGBA src, int a) {
  auto mix = [a](int d, int s) { return static_cast<uint8_t>((d * (255 - a) + s * a) / 255); };
  return {mix(dst.r, src.r), mix(dst.g, src.g), mix(dst.b, src.b), 255};
}

RGBA mmPremul(RGBA c) {
  return {uint8_t(c.r * c.a / 255), uint8_t(c.g * c.a / 255), uint8_t(c.b * c.a / 255), c.a};
}

TEST(minimapKinds, RelationWordsTileBytesAndColours) {
  struct Case {
    const char* rel;
    const char* kind;
  };
  for (Case c : {Case{"admin", "nature"}, Case{"member", "empire"}, Case{"foe", "neutral"}, Case{"", "neutral"},
                 Case{"self", "self"}, Case{"ally", "ally"}, Case{"enemy", "enemy"}, Case{"nature", "nature"},
                 Case{"ruined", "ruined"}, Case{"empire", "neutral"}})
    EXPECT_EQ(mmKindOf(c.rel), c.kind) << c.rel;
  EXPECT_EQ(mmLabel(mmKindOf("admin")), "Nature");
  EXPECT_EQ(mmLabel(mmKindOf("member")), "Your empire");
  EXPECT_EQ(mmLabel("foe"), "Others");
  EXPECT_EQ(mmColour("foe"), (RGBA{255, 216, 31, 255}));
  EXPECT_EQ(mmColour("ruined"), (RGBA{122, 28, 46, 255}));

  // 0x13: ground 3, kind index 2 ("ally"), no flag; codes 5 to 7 wrap.
  EXPECT_EQ(groundOf(0x13), (RGBA{42, 88, 146, 255}));
  EXPECT_STREQ(tileKinds[(0x13 >> 3) & 7], "ally");
  EXPECT_EQ(groundOf(6), tileGround[1]);
  EXPECT_EQ(groundOf(7), tileGround[2]);
  EXPECT_EQ(groundOf(5).a, 0);
  EXPECT_STREQ(tileKinds[5], "neutral");
}

class minimapTest : public kitTest {};

TEST_F(minimapTest, DecodeTakesOnlyExactGridsAndKeepsARejectedRecord) {
  struct Case {
    int w, h;
    size_t bytes;
  };
  for (Case c : {Case{2, 2, 3}, Case{0, 4, 4}, Case{4097, 1, 4097}, Case{1, 4097, 4097}, Case{2, 2, 5}}) {
    tileState ts;
    auto m = mmWithTiles(mmGrid(1, c.w, c.h, std::string(c.bytes, '\x01')));
    EXPECT_FALSE(ts.decode(m)) << c.w << "x" << c.h << " " << c.bytes;
    EXPECT_FALSE(ts.terr);
    EXPECT_EQ(ts.ref, m);
    EXPECT_FALSE(ts.decode(m));
  }
  auto bad = mmWithTiles({1, 0, 0, 2, 2, "AQ!DBA=="});
  tileState ts;
  EXPECT_FALSE(ts.decode(bad));

  // The first row of the data is the bottom row of the picture.
  auto m = mmWithTiles(mmGrid(1, 2, 2, std::string("\x01\x02\x03\x04", 4)));
  ASSERT_TRUE(ts.decode(m));
  EXPECT_EQ(ts.terr.at(0, 1), tileGround[1]);
  EXPECT_EQ(ts.terr.at(1, 1), tileGround[2]);
  EXPECT_EQ(ts.terr.at(0, 0), tileGround[3]);
  EXPECT_EQ(ts.terr.at(1, 0), tileGround[4]);
  Image first = ts.terr;
  EXPECT_TRUE(ts.decode(m));
  EXPECT_TRUE(ts.terr == first);  // the same record is not decoded again
  // A new record of the same bytes is a new answer.
  auto again = mmWithTiles(*m->Tiles);
  EXPECT_TRUE(ts.decode(again));
  EXPECT_FALSE(ts.terr == first);
  EXPECT_EQ(ts.decode(bad), false);
  EXPECT_FALSE(ts.terr);
}

TEST_F(minimapTest, OccupantsArePremultipliedAndRemadeOnlyWhenTheirSignatureChanges) {
  // Bottom row: 0x13 ally at 160, 0x53 ally with bit 6, 0x93 with bit 7,
  // 0x2B second "neutral" (index 5), 0x01 nobody.
  auto m = mmWithTiles(mmGrid(1, 5, 1, std::string("\x13\x53\x93\x2B\x01", 5)));
  tileState ts;
  ASSERT_TRUE(ts.decode(m));
  Image occ = ts.occupants({}, "");
  EXPECT_EQ(mmPremul(occ.at(0, 0)), (RGBA{38, 140, 46, 160}));
  EXPECT_EQ(occ.at(1, 0), (RGBA{61, 224, 74, 255}));
  EXPECT_EQ(occ.at(2, 0), (RGBA{61, 224, 74, 255}));
  EXPECT_EQ(occ.at(3, 0), (RGBA{255, 216, 31, 160}));
  EXPECT_EQ(occ.at(4, 0).a, 0);
  Image same = ts.occupants({{"ally", false}}, "");
  EXPECT_FALSE(same == occ);  // another set of flags is another signature
  EXPECT_TRUE(ts.occupants({{"ally", false}}, "") == same);

  const Image& hov = ts.occupants({}, "enemy");
  EXPECT_EQ(hov.at(0, 0).a, 64);
  EXPECT_EQ(hov.at(1, 0).a, 64);
  EXPECT_EQ(ts.occupants({}, "ally").at(0, 0).a, 160);
  const Image& hid = ts.occupants({{"ally", true}}, "");
  EXPECT_EQ(hid.at(0, 0).a, 0);
  EXPECT_EQ(hid.at(3, 0).a, 160);
}

// Four zones of 10 × 10 cells at 5 px a cell in a 100 × 100 viewport at
// (10, 10); cell (0, 0) covers x 10..15 and y 105..110.
struct mmPaintFixture {
  std::shared_ptr<game::Minimap> m = std::make_shared<game::Minimap>();
  tileState ts;
  mmView v;
  mmPaintFixture() {
    m->SpanX = m->SpanY = 10;
    m->Zones = {{1, 0, 0}, {2, 1, 0}, {3, 0, 1}, {4, 1, 1}};
    m->Castles = {{15, 15, 1001, "self"}, {3, 15, 7, "ally"}, {7, 15, 8, "enemy"}, {15, 3, 9, "foe"},
                  {3, 3, 0, "admin"}};
    // 10 × 10 tiles of 2 × 2 cells; the bottom left tile is 0x13, the
    // top right one ground 4 with a full-strength "self".
    std::string raw(100, '\0');
    raw[0] = 0x13;
    raw[99] = 0x4C;
    m->Tiles = mmGrid(2, 10, 10, raw);
    v.m = m;
    v.sq = {10, 10, 100, 100};
    v.scale = 5;
    v.ox = 10;
    v.oy = 110;
    v.tiles = &ts;
  }
};

TEST_F(minimapTest, PaintLaysZonesGroundOccupantsCastlesFrameAndBorderInOrder) {
  mmPaintFixture f;
  Image img = canvas(140, 140);
  auto hit = mmPaint(img, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
  EXPECT_FALSE(hit);
  mmShot(img, "minimap-paint");

  const RGBA even{36, 35, 33, 255}, odd{44, 43, 41, 255};
  EXPECT_EQ(img.at(40, 40), odd);   // zone (0, 1)
  EXPECT_EQ(img.at(80, 40), even);  // zone (1, 1)
  EXPECT_EQ(img.at(80, 80), odd);   // zone (1, 0)
  EXPECT_EQ(img.at(30, 70), even);  // zone (0, 0)
  // The 0x13 tile: ground at 0.6 over the zone, then ally at 160.
  RGBA ground = mmOver(even, tileGround[3], 153);
  EXPECT_TRUE(near(img.at(14, 104), mmOver(ground, mmColour("ally"), 160), 2)) << int(img.at(14, 104).g);
  // The top right tile's full-strength "self" occupant.
  EXPECT_TRUE(near(img.at(104, 14), mmColour("self"), 1));
  // Zone outlines.
  EXPECT_EQ(img.at(60, 40), (RGBA{58, 53, 42, 255}));
  // "self": a white 5 × 5 in a black 7 × 7 centred on (87.5, 32.5).
  EXPECT_EQ(img.at(87, 32), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(img.at(85, 30), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(img.at(84, 32), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(img.at(90, 35), (RGBA{0, 0, 0, 255}));
  // Other kinds: 3 × 3 in the kind's colour; "foe" as Others.
  EXPECT_EQ(img.at(27, 32), mmColour("ally"));
  EXPECT_EQ(img.at(47, 33), mmColour("enemy"));
  EXPECT_EQ(img.at(88, 92), mmColour("neutral"));
  EXPECT_EQ(img.at(86, 92), mmColour("neutral"));
  EXPECT_EQ(img.at(85, 92), odd);
  // "admin" as nature: a dot of 1.5 × 1.5 at (27, 92).
  EXPECT_EQ(img.at(27, 92), mmColour("nature"));
  EXPECT_NE(img.at(29, 92), mmColour("nature"));
  // The main view: cells 3..8 by 4..7 under a white frame in a black one.
  EXPECT_EQ(img.at(25, 80), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(img.at(24, 80), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(img.at(49, 82), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(img.at(35, 75), (RGBA{255, 255, 255, 255}));
  EXPECT_NE(img.at(30, 80), (RGBA{255, 255, 255, 255}));
  // The border; nothing outside the viewport.
  EXPECT_EQ(img.at(10, 60), colLine);
  EXPECT_EQ(img.at(109, 60), colLine);
  EXPECT_EQ(img.at(5, 60), colBG);
  EXPECT_EQ(img.at(115, 60), colBG);
}

// A picture bigger than its target is stretched only where the viewport
// shows it; each pixel must come out as when SDL stretches all of it. Every
// texel has its own colour and one of four alphas, so a texel a pixel off or
// a blend done otherwise shows. The grids stick out of the viewport on every
// side, most out of the canvas too; the last two stay inside the canvas on
// three and on all four sides.
TEST_F(minimapTest, TilePicturesCutToTheViewportDrawAsTheWholeOnes) {
  struct Case {
    int block, w, h, x0, y0;
    double scale, ox, oy;
  };
  const Case cases[] = {
      {1, 300, 300, 0, 0, 0.75, -30.4, 200.6},   // below 1
      {1, 220, 170, 0, 0, 1, -20.25, 140.5},     // 1, half-pixel offsets
      {2, 80, 60, 3, -2, 1.37, -31.6, 150.3},    // fractional, two cells a tile
      {1, 70, 50, 0, 0, 3, -24.5, 133.7},        // large
      {2, 40, 30, -1, 1, 2.5, -12.8, 141.1},     // five pixels a tile
      {1, 110, 61, 0, 0, 1.63, 0.3, 99.9},       // off the canvas at the right only
      {1, 80, 60, 0, 0, 1.5, 5.5, 118.2},        // inside the canvas, off the viewport left and below
  };
  const rect sq{20, 15, 120, 90};
  const int before = engine::testing::stretchedParts();
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = &rgba[(size_t(y) * c.w + x) * 4];
        static const uint8_t alphas[] = {255, 160, 64, 0};
        p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x * 7 + y * 13), p[3] = alphas[(x + 2 * y) % 4];
      }
    const Image pic = Image::fromRGBA(c.w, c.h, rgba);
    const game::MinimapTiles t{c.block, c.x0, c.y0, c.w, c.h, ""};
    mmView v;
    v.sq = sq;
    v.scale = c.scale, v.ox = c.ox, v.oy = c.oy;
    std::vector<uint8_t> got[2];
    for (int whole = 0; whole < 2; ++whole) {
      engine::testing::setWholeStretch(whole == 1);
      Image img = canvas(160, 120);
      Image clip = subImg(img, {20, 15, 140, 105});
      drawTilePicture(clip, pic, t, v, 0.6);
      drawTilePicture(clip, pic, t, v, 1);
      got[whole] = img.readPixels();
    }
    engine::testing::setWholeStretch(false);
    int differ = 0, first = -1;
    for (size_t i = 0; i < got[0].size(); i += 4)
      if (std::memcmp(&got[0][i], &got[1][i], 4) != 0 && differ++ == 0) first = int(i / 4);
    EXPECT_EQ(differ, 0) << "scale " << c.scale << ", first at (" << first % 160 << ", " << first / 160 << ")";
  }
  // The scaled grids leaving the canvas were cut; the one at a pixel a tile
  // is copied unscaled and the one inside the canvas clipped by SDL.
  EXPECT_EQ(engine::testing::stretchedParts() - before, 2 * 5);
}

TEST_F(minimapTest, FogDarkensTheZonesAndLightsWhatIsSeen) {
  mmPaintFixture f;
  f.m->Foggy = true;
  f.m->Visible = {{0, 0, 3, 1}};  // x 10..30, y 100..110
  Image img = canvas(140, 140);
  mmPaint(img, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
  mmShot(img, "minimap-paint-fog");
  const RGBA even{20, 19, 17, 255}, odd{23, 22, 20, 255};
  EXPECT_EQ(img.at(40, 40), odd);
  EXPECT_EQ(img.at(80, 40), even);
  // Over the tiles the seen cells get (48, 46, 36, 56) premultiplied.
  RGBA seen = img.at(25, 104);
  EXPECT_TRUE(near(seen, RGBA{uint8_t(48 + even.r * 199 / 255), uint8_t(46 + even.g * 199 / 255),
                              uint8_t(36 + even.b * 199 / 255), 255},
                   2))
      << int(seen.r) << "," << int(seen.g) << "," << int(seen.b);

  // Without tiles they are opaque; noFog paints the bright zones.
  f.v.noTiles = true;
  Image plain = canvas(140, 140);
  mmPaint(plain, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
  EXPECT_EQ(plain.at(25, 104), (RGBA{52, 49, 38, 255}));
  EXPECT_EQ(plain.at(40, 104), even);
  f.v.noFog = true;
  mmPaint(plain, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
  EXPECT_EQ(plain.at(25, 104), (RGBA{36, 35, 33, 255}));
}

TEST_F(minimapTest, AnUnusableGridPaintsEverythingButTheTiles) {
  mmPaintFixture f;
  f.v.noTiles = true;
  Image want = canvas(140, 140);
  mmPaint(want, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
  f.v.noTiles = false;
  std::string raw(100, '\x13');
  for (auto t : {mmGrid(2, 10, 10, raw.substr(1)), mmGrid(2, 0, 10, raw), mmGrid(2, 4097, 1, std::string(4097, '\x13')),
                 game::MinimapTiles{2, 0, 0, 10, 10, "!!!!"}}) {
    f.m->Tiles = t;
    f.ts = {};
    Image img = canvas(140, 140);
    mmPaint(img, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
    EXPECT_EQ(img.readPixels(), want.readPixels()) << t.W << "x" << t.H;
    if (t.W == 10) mmShot(img, "minimap-bad-tiles");
  }
}

TEST_F(minimapTest, TheCastleUnderTheCursorIsTheNearestWithinEightPixels) {
  // At 1 px a cell with ox −0.5 and oy 100.5 a castle's dot is (X, 100 − Y).
  struct Case {
    const char* what;
    std::vector<game::MinimapCastle> castles;
    int want;  // index, −1 for none
  };
  const std::vector<Case> cases = {
      {"3 beats 5", {{45, 50, 1, "enemy"}, {53, 50, 2, "enemy"}}, 1},
      {"exactly 8 is not under it", {{58, 50, 1, "enemy"}}, -1},
      {"7 is", {{50, 43, 1, "enemy"}}, 0},
      {"a tie goes to the first", {{53, 50, 1, "enemy"}, {47, 50, 2, "ally"}}, 0},
      {"a hidden kind is never found", {{51, 50, 1, "ally"}, {54, 50, 2, "enemy"}}, 1},
  };
  mmHidden hide{{"ally", true}};
  for (const Case& c : cases) {
    auto m = std::make_shared<game::Minimap>();
    m->Castles = c.castles;
    mmView v;
    v.m = m;
    v.sq = {0, 0, 100, 100};
    v.ox = -0.5;
    v.oy = 100.5;
    v.hide = c.what == std::string("a hidden kind is never found") ? &hide : nullptr;
    v.noCamera = true;
    mouse = {50, 50};
    Image img = canvas(100, 100);
    auto hit = mmPaint(img, v, {}, {});
    if (c.want < 0) {
      EXPECT_FALSE(hit) << c.what;
    } else {
      ASSERT_TRUE(hit) << c.what;
      EXPECT_EQ(hit->Owner, c.castles[c.want].Owner) << c.what;
    }
    // Outside the viewport nothing is under the cursor.
    mouse = {100, 50};
    if (c.want >= 0) {
      EXPECT_FALSE(mmPaint(img, v, {}, {})) << c.what;
    }
  }
}

TEST_F(minimapTest, HiddenAndHoveredKindsInThePaintAndTheCounts) {
  mmPaintFixture f;
  mmHidden hide{{"ally", true}};
  f.v.hide = &hide;
  f.v.hover = "enemy";
  Image img = canvas(140, 140);
  mmPaint(img, f.v, {0, 0, 100, 60}, {5.5, 5.5, 20});
  const RGBA odd{44, 43, 41, 255}, even{36, 35, 33, 255};
  EXPECT_EQ(img.at(27, 32), odd);                 // the ally is not drawn
  EXPECT_EQ(img.at(47, 33), mmColour("enemy"));  // the hovered kind at full strength
  EXPECT_TRUE(near(img.at(88, 92), mmOver(odd, mmColour("neutral"), 64), 2));
  EXPECT_TRUE(near(img.at(87, 32), mmOver(mmOver(even, {0, 0, 0, 255}, 64), mmColour("self"), 64), 2));
  // The occupant picture follows: the ally tile is gone, "self" dimmed.
  EXPECT_TRUE(near(img.at(14, 104), mmOver(even, tileGround[3], 153), 2));

  // Counts take every castle whose truncated dot lies in the square, hidden or not.
  auto counts = mmCounts(*f.m, f.v.sq, f.v.scale, f.v.ox, f.v.oy);
  EXPECT_EQ(counts, (std::map<std::string, int>{{"ally", 1}, {"enemy", 1}, {"nature", 1}, {"neutral", 1}, {"self", 1}}));
  // (3.5 · 5 + 10) = 27.5 truncates to 27: a square from 28 leaves the west column out.
  counts = mmCounts(*f.m, {28, 10, 82, 100}, f.v.scale, f.v.ox, f.v.oy);
  EXPECT_EQ(counts, (std::map<std::string, int>{{"enemy", 1}, {"neutral", 1}, {"self", 1}}));
  counts = mmCounts(*f.m, {27, 10, 60, 100}, f.v.scale, f.v.ox, f.v.oy);  // 87 lies at the right edge
  EXPECT_EQ(counts, (std::map<std::string, int>{{"ally", 1}, {"enemy", 1}, {"nature", 1}}));
}

TEST_F(minimapTest, TheMainViewFrameIsClippedButNeverSmallerThanSevenPixels) {
  mmPaintFixture f;
  f.v.noBorder = true;
  f.v.noTiles = true;
  f.m->Castles.clear();
  auto whites = [](const Image& img) {
    int n = 0;
    for (int y = 0; y < 140; ++y)
      for (int x = 0; x < 140; ++x) n += img.at(x, y) == RGBA{255, 255, 255, 255};
    return n;
  };
  Image big = canvas(140, 140);
  mmPaint(big, f.v, {0, 0, 4000, 4000}, {10, 10, 20});  // 200 cells a side
  EXPECT_EQ(big.at(10, 50), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(big.at(109, 50), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(big.at(60, 10), (RGBA{255, 255, 255, 255}));
  EXPECT_EQ(whites(big), 4 * 99);

  Image tiny = canvas(140, 140);
  mmPaint(tiny, f.v, {0, 0, 10, 10}, {5.4, 5.4, 2000});
  mmShot(tiny, "minimap-frame-tiny");
  EXPECT_EQ(whites(tiny), 24);  // the outline of 7 × 7

  Image gone = canvas(140, 140);
  mmPaint(gone, f.v, {0, 0, 100, 100}, {-50, 5, 20});  // wholly left of the viewport
  EXPECT_EQ(whites(gone), 0);
}

TEST_F(minimapTest, ZoneNumbersNeedTwentySixByTwentyPixels) {
  for (int w : {25, 26}) {
    auto m = std::make_shared<game::Minimap>();
    m->SpanX = w;
    m->SpanY = 20;
    m->Zones = {{7, 0, 0}};
    mmView v;
    v.m = m;
    v.sq = {0, 0, 60, 60};
    v.oy = 40;
    v.noCamera = true;
    Image with = canvas(60, 60), without = canvas(60, 60);
    mmPaint(with, v, {}, {});
    v.noLabels = true;
    mmPaint(without, v, {}, {});
    EXPECT_EQ(with.readPixels() != without.readPixels(), w == 26) << w;
  }
}

TEST_F(minimapTest, TheKeyHoversSwitchesAndDimsKinds) {
  // Window (0, 0, 300, 200) under a viewport ending at y 110: rows from
  // y 116, 18 high, columns of 144 from x 6.
  rect r{0, 0, 300, 200}, sq{10, 10, 100, 100};
  mmHidden hide{{"ally", true}};
  std::map<std::string, int> counts{{"ally", 2}, {"enemy", 3}};
  Image img = canvas(300, 200);
  mouse = {20, 175};  // "Enemies"
  EXPECT_EQ(drawMinimapKey(img, r, sq, &counts, &hide, false), "enemy");
  mmShot(img, "minimap-key");
  EXPECT_EQ(img.at(7, 171), (RGBA{52, 48, 38, 255}));
  EXPECT_EQ(img.at(12, 177), mmColour("enemy"));
  EXPECT_TRUE(near(img.at(12, 159), mmOver(colBG, mmColour("ally"), 80), 2));  // hidden
  EXPECT_EQ(img.at(12, 123), mmColour("self"));
  EXPECT_EQ(img.at(156, 123), mmColour("neutral"));  // the second column starts with "Others"
  EXPECT_EQ(img.at(156, 159), colRuined);

  EXPECT_EQ(drawMinimapKey(img, r, sq, &counts, &hide, true), "");  // a dialog takes the mouse
  mouse = {160, 120};
  clickAt(160, 120);
  EXPECT_EQ(drawMinimapKey(img, r, sq, nullptr, &hide, false), "neutral");
  EXPECT_TRUE(hide["neutral"]);
  clickAt(30, 157);
  drawMinimapKey(img, r, sq, nullptr, &hide, false);
  EXPECT_FALSE(hide["ally"]);
  EXPECT_EQ(drawMinimapKey(img, r, sq, nullptr, nullptr, false), "neutral");  // no set: the flip is not kept
  EXPECT_FALSE(hide["ally"]);
}

TEST_F(minimapTest, TheTipNamesTheHolderKindCellAndZone) {
  game::Minimap m;
  m.SpanX = m.SpanY = 10;
  m.Zones = {{4, 1, 2}, {9, 1, 2}};
  m.Owners = {{"7", {"Zed", "ally", "NORTH"}}, {"8", {"Bo", "enemy", ""}}};
  struct Case {
    game::MinimapCastle c;
    const char* who;
    const char* where;
  };
  for (const Case& c : {Case{{15, 25, 7, "ally"}, "Zed [NORTH]", "Allies  (15, 25), zone 9"},
                        Case{{15, 5, 8, "foe"}, "Bo", "Others  (15, 5)"},
                        Case{{1, 1, 0, "admin"}, "Nature", "Nature  (1, 1)"},
                        Case{{1, 1, 4294967296, "member"}, "player 4294967296", "Your empire  (1, 1)"}}) {
    auto [who, where] = minimapTipText(m, c.c);
    EXPECT_EQ(who, c.who);
    EXPECT_EQ(where, c.where);
  }
  m.SpanY = 0;  // no zones without both spans
  EXPECT_EQ(minimapTipText(m, {15, 25, 7, "ally"}).second, "Allies  (15, 25)");

  // Near the right edge the box goes left of the cursor; near the top, below it.
  Image img = canvas(300, 120);
  drawMinimapTip(img, {0, 0, 300, 120}, m, {15, 25, 7, "ally"}, 290, 60);
  drawMinimapTip(img, {0, 0, 300, 120}, m, {15, 25, 7, "ally"}, 20, 10);
  mmShot(img, "minimap-tip");
  EXPECT_TRUE(near(img.at(270, 36), mmOver(colBG, {0, 0, 0, 255}, 224), 1));
  EXPECT_EQ(img.at(295, 36), colBG);
  EXPECT_TRUE(near(img.at(40, 36), mmOver(colBG, {0, 0, 0, 255}, 224), 1));
  EXPECT_EQ(img.at(34, 24), mmColour("ally"));  // the outline in the kind's colour
}

}  // namespace
}  // namespace qm::desk
