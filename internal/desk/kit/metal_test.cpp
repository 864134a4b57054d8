#include "internal/desk/kit/metal.h"

#include <cmath>
#include <cstdlib>
#include <set>

#include "engine/engine_testing.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

RGBA opaque(rgb c) { return rgba(c, 1); }
// near, and of the same opacity.
bool nearOpaque(RGBA a, RGBA b, int tol) { return testing::near(a, b, tol) && a.a == b.a; }
// c drawn with alpha a over the opaque colour under.
RGBA over(RGBA under, RGBA c) {
  auto ch = [&](int s, int d) { return static_cast<uint8_t>((s * c.a + d * (255 - c.a)) / 255); };
  return {ch(c.r, under.r), ch(c.g, under.g), ch(c.b, under.b), 255};
}
bool darker(RGBA a, RGBA b) { return a.r + a.g + a.b < b.r + b.g + b.b; }

class metalTest : public kitTest {};


// A bronze button drawn at scale 1 and 2: the outline, highlight, shade and
// engraved rows sit one device pixel sharp where the texture puts them, over
// a shadow 2 logical pixels low.
TEST_F(metalTest, BronzeButtonRowsAtScale1And2) {
  constexpr rgb outline{20, 16, 10};
  for (double k : {1.0, 2.0}) {
    uk = k;
    Image img = canvas(static_cast<int>(160 * k), static_cast<int>(60 * k));
    rect r{10, 10, 120, 30};
    bronzeButton(img, r, "Go", true, false, false);
    testing::saveShot(img, k == 1 ? "metal_bronze_button_x1" : "metal_bronze_button_x2");

    int X = static_cast<int>(10 * k), Y = static_cast<int>(10 * k), W = static_cast<int>(120 * k),
        H = static_cast<int>(30 * k);
    int col = X + static_cast<int>(12 * k);  // left of the label, right of the corner
    int in1 = std::max(3, static_cast<int>(std::round(4 * k))), in2 = std::max(4, static_cast<int>(std::round(5 * k)));
    int shadeRows = std::max(1, static_cast<int>(k));
    bronzeLook l = bronzeOf(texBronze);
    SCOPED_TRACE(k);
    EXPECT_EQ(img.at(col, Y), opaque(outline));
    EXPECT_EQ(img.at(col, Y + 1), opaque(l.hi));
    EXPECT_EQ(img.at(col, Y + in1), opaque(l.in1));
    EXPECT_EQ(img.at(col, Y + in2), opaque(l.in2));
    for (int s = 1; s <= shadeRows; ++s) EXPECT_EQ(img.at(col, Y + H - 1 - s), opaque(l.lo)) << s;
    EXPECT_NE(img.at(col, Y + H - 2 - shadeRows), opaque(l.lo));
    EXPECT_EQ(img.at(col, Y + H - 1), opaque(outline));
    EXPECT_EQ(img.at(X, Y + H / 2), opaque(outline));
    EXPECT_EQ(img.at(X + W - 1, Y + H / 2), opaque(outline));
    // The shadow shows below the bottom edge, and the rounded corner lets the background through.
    EXPECT_TRUE(darker(img.at(col, Y + H + static_cast<int>(k)), colBG));
    EXPECT_EQ(img.at(X, Y), colBG);

    // The hatch repeats every max(4, round(4 × scale)) pixels along a row.
    picture p = makeBronze(texBronze, W, H);
    int period = std::max(4, static_cast<int>(std::round(4 * k)));
    int y = H / 2 + 1;
    std::set<uint32_t> seen;
    for (int x = in2 + 1; x + period < W - in2 - 1; ++x) {
      EXPECT_EQ(p.at(x, y), p.at(x + period, y)) << x;
      RGBA c = p.at(x, y);
      seen.insert(c.r << 16 | c.g << 8 | c.b);
    }
    EXPECT_GE(seen.size(), 2u);  // not a flat fill
    EXPECT_EQ(img.at(col, Y + y), p.at(col - X, y));
  }
}

// The iron panel at scale 1 and 2: a gold rim, the dark and bronze frame
// lines under the panel's dimming fill, and a shadow fading outwards.
TEST_F(metalTest, IronPanelRowsAtScale1And2) {
  for (double k : {1.0, 2.0}) {
    uk = k;
    Image img = canvas(static_cast<int>(260 * k), static_cast<int>(180 * k));
    drawIronPanel(img, {20, 20, 220, 140});
    testing::saveShot(img, k == 1 ? "metal_iron_panel_x1" : "metal_iron_panel_x2");
    SCOPED_TRACE(k);
    int X = static_cast<int>(20 * k), Y = static_cast<int>(20 * k), W = static_cast<int>(220 * k);
    int mid = X + W / 2;
    int dark = std::max(3, static_cast<int>(std::round(3 * k))), bronze = std::max(4, static_cast<int>(std::round(4 * k)));
    constexpr RGBA dim{32, 26, 17, 88};
    EXPECT_EQ(img.at(mid, Y), (RGBA{163, 138, 74, 255}));
    EXPECT_TRUE(nearOpaque(img.at(mid, Y + dark), over({23, 21, 18, 255}, dim), 2)) << int(img.at(mid, Y + dark).r);
    EXPECT_TRUE(nearOpaque(img.at(mid, Y + bronze), over({90, 74, 40, 255}, dim), 2)) << int(img.at(mid, Y + bronze).r);
    // The body between the frame lines is iron, neither line colour.
    RGBA body = img.at(mid, Y + 1);
    EXPECT_NE(body, (RGBA{163, 138, 74, 255}));
    EXPECT_LT(body.r, 80);
    // Shadow rings to the left and above, strongest next to the panel.
    RGBA s1 = img.at(X - static_cast<int>(k), Y + 40), s9 = img.at(X - static_cast<int>(9 * k), Y + 40);
    EXPECT_TRUE(darker(s1, s9));
    EXPECT_TRUE(darker(s9, colBG));
    EXPECT_EQ(img.at(X - static_cast<int>(10 * k), Y + 40), colBG);
  }
}

TEST_F(metalTest, IronSheetHasGoldTopAndRoundedTopCornersOnly) {
  picture p = makeIron(texIronSheet, 100, 40);
  for (int y = 0; y <= 2; ++y) EXPECT_EQ(p.at(50, y), (RGBA{163, 138, 74, 255})) << y;
  EXPECT_EQ(p.at(50, 3), (RGBA{107, 101, 90, 255}));
  EXPECT_EQ(p.at(2, 2).a, 0);    // inside the radius-12 corner
  EXPECT_EQ(p.at(97, 2).a, 0);
  EXPECT_EQ(p.at(0, 39).a, 255);  // square bottom corners
  EXPECT_EQ(p.at(99, 39).a, 255);

  picture bar = makeIron(texIronBar, 60, 20);
  EXPECT_EQ(bar.at(30, 0), (RGBA{107, 101, 90, 255}));
  EXPECT_EQ(bar.at(30, 18), (RGBA{106, 88, 48, 255}));  // the bottom e = 2 rows
  EXPECT_NE(bar.at(30, 17), (RGBA{106, 88, 48, 255}));
  // Darker at the sides than in the middle of a row.
  picture flat = makeIron(texIronFlat, 60, 20);
  EXPECT_TRUE(darker(flat.at(0, 10), flat.at(30, 10)));
}

// The iron made row by row gives the bytes of its per-pixel formula for
// every kind, at window, bar and tiny sizes and at fractional scales, where
// the corner radii and the rings' distances fall between whole pixels.
TEST_F(metalTest, IronRowsGiveTheFormulasBytes) {
  const std::pair<int, int> sizes[] = {{640, 90}, {1600, 44}, {301, 77}, {9, 9}, {5, 30}, {1, 1}, {2, 7}};
  for (double k : {1.0, 1.25, 2.0}) {
    uk = k;
    for (texKind kind : {texIronBar, texIronSheet, texIronBox, texIronPlain, texIronFlat})
      for (auto [w, h] : sizes) {
        const picture p = makeIron(kind, w, h), q = makeIronByPixel(kind, w, h);
        ASSERT_EQ(p.px.size(), static_cast<size_t>(w) * h * 4);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (p.at(x, y) != q.at(x, y) && ++wrong <= 3)
              ADD_FAILURE() << "kind " << int(kind) << " " << w << "x" << h << " scale " << k << " at " << x << ","
                            << y;
        EXPECT_EQ(wrong, 0) << "kind " << int(kind) << " " << w << "x" << h << " scale " << k;
      }
  }
  uk = 1;
}

TEST_F(metalTest, SizesBelowTheMinimumDrawNothing) {
  struct row {
    double k, h;
    bool draws;
  } rows[] = {{1, 2, false}, {1.5, 2, true}, {1, 3, true}, {2, 1.2, false}};
  for (const row& r : rows) {
    uk = r.k;
    Image img = canvas(100, 20);
    drawTex(img, {5, 5, 40, r.h}, texBronze);
    bool changed = false;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 100; ++x) changed |= img.at(x, y) != colBG;
    }
    EXPECT_EQ(changed, r.draws) << r.k << " " << r.h;
  }
  uk = 1;
  Image img = canvas(40, 40);
  drawTintPlate(img, {0, 0, 5, 20}, colGold);
  drawTintPlate(img, {0, 0, 20, 2}, colGold);
  EXPECT_EQ(img.at(1, 1), colBG);
}

// Both caches are bounded, and the texture of a size depends on the scale,
// so a new scale starts the cache afresh instead of reusing the old pictures.
TEST_F(metalTest, CachesAreBoundedAndFollowTheScale) {
  uk = 3;  // a scale no other test leaves its pictures at
  tex(texBronze, 10, 10);
  EXPECT_EQ(texCacheSize(), 1u);
  for (int i = 1; i <= 160; ++i) tex(texBronze, 10 + i, 10);
  EXPECT_EQ(texCacheSize(), 161u);
  tex(texBronze, 10, 10);  // a hit changes nothing
  EXPECT_EQ(texCacheSize(), 161u);
  tex(texBronzeHover, 10, 10);
  EXPECT_EQ(texCacheSize(), 1u);

  for (int i = 0; i <= 120; ++i) tintPlate(20 + i, 10, colGold);
  EXPECT_EQ(tintCacheSize(), 121u);
  tintPlate(20, 10, colGood);
  EXPECT_EQ(tintCacheSize(), 1u);

  uk = 1;
  Image a = tex(texBronze, 80, 40);
  uk = 2;
  Image b = tex(texBronze, 80, 40);
  EXPECT_EQ(texCacheSize(), 1u);
  // Radius 14 at scale 2 against 7 at scale 1: (2, 2) is outside the corner now.
  EXPECT_EQ(a.at(2, 2).a, 255);
  EXPECT_EQ(b.at(2, 2).a, 0);
  EXPECT_EQ(b.readPixels(), makeBronze(texBronze, 80, 40).px);
}

// The pictures a screen left behind drew go; those drawn since the mark
// stay, and one dropped is painted anew, the same, when next asked for.
TEST_F(metalTest, PicturesNotDrawnSinceTheMarkGo) {
  uk = 3;
  dropMetalCaches();
  const Image kept = tex(texBronze, 30, 12);
  tex(texIronBox, 50, 40);
  tex(texBronze, 31, 12);
  const uint64_t mark = metalUseMark();
  tex(texBronze, 30, 12);  // drawn again after the mark
  const int painted = metalPaintedOnFrame();
  dropMetalUnusedSince(mark);
  EXPECT_EQ(texCacheSize(), 1u);
  EXPECT_TRUE(tex(texBronze, 30, 12) == kept) << "kept, not painted again";
  EXPECT_EQ(metalPaintedOnFrame(), painted);
  const Image again = tex(texIronBox, 50, 40);
  EXPECT_EQ(metalPaintedOnFrame(), painted + 1);
  EXPECT_EQ(again.readPixels(), makeIron(texIronBox, 50, 40).px);
  EXPECT_EQ(texCacheSize(), 2u);
  uk = 1;
}

TEST_F(metalTest, ButtonKindsFollowStateAndPointer) {
  int sounds = 0;
  soundHook = [&](int kind) { sounds += kind == 1; };
  rect r{10, 10, 100, 30};
  auto hiRow = [&](const Image& img, int y) { return img.at(30, y); };

  // Disabled: off texture, its shadow, dim label; no reaction and no sound.
  mouse = {50, 20};
  clickAt(50, 20);
  Image img = canvas(140, 60);
  EXPECT_FALSE(bronzeButton(img, r, "Off", false, false, false));
  EXPECT_EQ(hiRow(img, 11), opaque(bronzeOf(texBronzeOff).hi));
  EXPECT_TRUE(darker(img.at(30, 41), colBG));
  EXPECT_EQ(sounds, 0);

  // Main and selected shows the main finish (hovered here), and clicks with a sound.
  img = canvas(140, 60);
  EXPECT_TRUE(bronzeButton(img, r, "Main", true, true, true));
  EXPECT_EQ(hiRow(img, 11), opaque(bronzeOf(texBronzeMainHover).hi));
  EXPECT_EQ(sounds, 1);
  pendingClick = {};
  mouse = {-100, -100};
  img = canvas(140, 60);
  bronzeButton(img, r, "Main", true, true, true);
  EXPECT_EQ(hiRow(img, 11), opaque(bronzeOf(texBronzeMain).hi));
  img = canvas(140, 60);
  bronzeButton(img, r, "Sel", true, false, true);
  EXPECT_EQ(hiRow(img, 11), opaque(bronzeOf(texBronzeSel).hi));

  // Pressed: 1.5 px lower (rounded to 2), without the shadow.
  mouse = {50, 20};
  engine::simulateMouseButton(engine::MouseButton::left, true);
  testing::tick([&] {
    img = canvas(140, 60);
    bronzeButton(img, r, "Down", true, false, false);
    plate(img, {10, 45, 30, 10}, true, true);
  });
  engine::simulateMouseButton(engine::MouseButton::left, false);
  testing::tick([] {});
  testing::saveShot(img, "metal_button_pressed");
  EXPECT_EQ(img.at(30, 11), colBG);
  EXPECT_EQ(hiRow(img, 13), opaque(bronzeOf(texBronzePress).hi));
  EXPECT_EQ(img.at(30, 42), colBG);  // no shadow under the pressed button
  EXPECT_EQ(img.at(20, 46), opaque(bronzeOf(texBronzePress).hi));
  soundHook = nullptr;
}

TEST_F(metalTest, TintPlateRivetDividerAndHairline) {
  picture p = makeTintPlate(120, 24, {47, 86, 143, 255});
  EXPECT_EQ(p.at(2, 11), (RGBA{255, 240, 192, 255}));
  EXPECT_EQ(p.at(2, 12), (RGBA{255, 240, 192, 255}));
  EXPECT_NE(p.at(2, 13), (RGBA{255, 240, 192, 255}));
  EXPECT_EQ(p.at(4, 5), (RGBA{20, 18, 15, 230}));
  EXPECT_EQ(p.at(10, 23).r, 154);  // the gold hairline, fading to the right
  EXPECT_GT(p.at(10, 23).a, p.at(110, 23).a);
  EXPECT_NE(p.at(10, 22).r, 154);
  EXPECT_GT(p.at(5, 10).a, p.at(119, 10).a);  // the body fades too: 0.92 to 0.3
  EXPECT_EQ(p.at(119, 10).a, 77);

  uk = 2;
  Image img = canvas(140, 60);
  drawTintPlate(img, {5, 5, 60, 24}, {47, 86, 143, 255});
  testing::saveShot(img, "metal_tint_plate_x2");
  EXPECT_EQ(img.at(10 + 4, 10 + 24), (RGBA{255, 240, 192, 255}));  // bar 8 wide, rivet at 4
}

TEST_F(metalTest, BackdropIsLightestAboveTheMiddle) {
  Image img = canvas(1280, 720);
  drawBackdrop(img);
  EXPECT_EQ(img.at(640, 324), (RGBA{34, 29, 21, 255}));
  EXPECT_TRUE(darker(img.at(640, 0), img.at(640, 324)));
  EXPECT_TRUE(darker(img.at(0, 719), img.at(640, 0)));
}

// The vignette made band by band gives the bytes of its defining formula,
// a hypot for each pixel, at the usual window sizes, odd ones and tiny ones.
TEST(metalBackdrop, BandsGiveTheFormulasBytes) {
  auto formula = [](int W, int H, int x, int y) {
    const double maxd = std::hypot(0.5 * W, 0.75 * H);
    double t = std::min(1.0, std::hypot(x - 0.5 * W, 1.15 * (y - 0.45 * H)) / maxd);
    t *= t;
    return RGBA{static_cast<uint8_t>(34 - 21 * t), static_cast<uint8_t>(29 - 18 * t),
                static_cast<uint8_t>(21 - 12 * t), 255};
  };
  const std::pair<int, int> sizes[] = {{1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}, {1366, 768},
                                       {1281, 721}, {1200, 601}, {333, 77},    {2, 3},       {1, 1}};
  for (auto [W, H] : sizes) {
    picture p = makeBackdrop(W, H);
    ASSERT_EQ(p.px.size(), static_cast<size_t>(W) * H * 4);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (p.at(x, y) != formula(W, H, x, y) && ++wrong <= 3)
          ADD_FAILURE() << W << "x" << H << " at " << x << "," << y;
    EXPECT_EQ(wrong, 0) << W << "x" << H;
  }
}

// A backdrop painted ahead is the one a frame would paint: taken at its size,
// passed over at another, where the frame paints its own.
TEST_F(metalTest, BackdropPaintedAheadIsTheSameAsOnePaintedOnTheFrame) {
  deskFrames = true;
  struct step {
    int aheadW, aheadH, drawW, drawH;
  };
  const step steps[] = {{320, 200, 320, 200}, {300, 100, 321, 201}, {1, 1, 1, 1}, {641, 359, 641, 359}};
  for (const step& s : steps) {
    dropBackdrop();
    prepareBackdrop(s.aheadW, s.aheadH);
    const int before = backdropsPaintedOnFrame();
    Image img = canvas(s.drawW, s.drawH);
    drawBackdrop(img);
    const bool taken = s.aheadW == s.drawW && s.aheadH == s.drawH;
    EXPECT_EQ(backdropsPaintedOnFrame() - before, taken ? 0 : 1) << s.drawW << "x" << s.drawH;
    EXPECT_EQ(img.readPixels(), makeBackdrop(s.drawW, s.drawH).px) << s.drawW << "x" << s.drawH;
  }
  dropBackdrop();
}

// A window's furniture on the software renderer, drawn with the engine's
// shortcuts (shapes from tiles, text from tinted glyph pages, the opaque
// parts of a panel copied as they are) and without: the same picture within
// a few levels, each drawn twice so that the second frame uses what the first
// one kept.
TEST_F(metalTest, WindowLooksTheSameThroughTheRendererShortcuts) {
  deskFrames = true;
  auto frame = [](Image& img) {
    fillRect(img, 0, 0, 480, 300, RGBA{52, 74, 60, 255});
    for (int i = 0; i < 12; i++) fillRect(img, 40.0 * i, 0, 20, 300, RGBA{90, 60, 30, 255});
    drawIronPanel(img, {30, 20, 420, 250});
    drawText(img, "Harbour of the west, level 4", 50, 40, 16, colText);
    drawText(img, "Stone 1,250 / 4,000", 50, 64, 14, RGBA{246, 220, 138, 255});
    bronzeButton(img, {50, 200, 120, 30}, "Upgrade", true, true, false);
    bronzeButton(img, {190, 200, 120, 30}, "Close", false, false, false);
    fillRounded(img, {330, 90, 90, 60}, 8, RGBA{200, 80, 40, 200});
    strokeRounded(img, {330, 160, 90, 30}, 6, 2, RGBA{240, 230, 200, 255});
    vecStrokeLine(img, 50, 100, 300, 170, 1.5f, RGBA{255, 255, 255, 180}, true);
  };
  auto draw = [&](bool on) {
    engine::testing::setShapeTiles(on);
    engine::testing::setTintedGlyphs(on);
    engine::testing::setOpaqueParts(on);
    Image img = canvas(480, 300);
    for (int i = 0; i < 2; i++) frame(img);
    return img;
  };
  const Image plain = draw(false), fast = draw(true);
  testing::saveShot(plain, "metal_window_plain");
  testing::saveShot(fast, "metal_window_shortcuts");
  // SDL's blend of a pre-tinted glyph rounds otherwise than its tint of a
  // white one: a level or two, a few more where two lines of text overlap
  // (an engraved label's shadow under it), never a visible change.
  const auto a = plain.readPixels(), b = fast.readPixels();
  int most = 0, beyond = 0;
  for (size_t i = 0; i < a.size(); i++) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    most = std::max(most, d);
    beyond += d > 3;
  }
  EXPECT_LE(most, 8);
  EXPECT_LT(beyond, int(a.size() / 1000));
}

// The iron panel copied from its dimmed picture against the box drawn and
// dimmed in place, at whole and fractional places and two scales, drawn twice.
TEST_F(metalTest, IronPanelFromItsDimmedCopyIsTheBoxDimmedInPlace) {
  const rect places[] = {{20, 16, 300, 180}, {21.5, 17.25, 300.5, 180}, {-40, 30, 260, 150}};
  for (double k : {1.0, 2.0})
    for (const rect& r : places) {
      uk = k;
      auto ground = [&] {
        Image img = canvas(int(360 * k), int(240 * k));
        fillRect(img, 0, 0, 360, 240, RGBA{52, 74, 60, 255});
        for (int i = 0; i < 9; i++) fillRect(img, 40.0 * i, 0, 20, 240, RGBA{90, 60, 30, 255});
        return img;
      };
      Image copied = ground(), inPlace = ground();
      for (int i = 0; i < 2; i++) drawIronPanel(copied, r);
      for (int n = 0; n < 2; n++) {
        for (int i = 1; i <= 9; ++i)
          strokeRectPlain(inPlace, r.x - i, r.y - i + 3, r.w + 2 * i, r.h + 2 * i,
                          {0, 0, 0, static_cast<uint8_t>(60 - 6 * i)});
        drawTex(inPlace, r, texIronBox);
        fillRect(inPlace, r.x + 3, r.y + 3, r.w - 6, r.h - 6, RGBA{32, 26, 17, 88});
      }
      EXPECT_EQ(copied.readPixels(), inPlace.readPixels()) << "scale " << k << " at " << r.x << "," << r.y;
      if (r.x == 20) testing::saveShot(copied, k == 1 ? "metal_iron_panel_x1" : "metal_iron_panel_x2");
    }
  uk = 1;
}

}  // namespace
}  // namespace qm::desk
