#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/drawrecord.h"
#include "engine/image.h"
#include "engine/image_write.h"
#include "engine/keptlayer.h"
#include "engine/sdl_internal.h"
#include "engine/test_support.h"
#include "engine/text.h"

namespace qm::engine {
namespace {

using test::solid;

class FrameListTest : public test::Headless {};

// A loop's callbacks that draw whatever the test says, at 64 × 48.
struct scripted : Game {
  std::function<void(Image&)> paint;
  std::pair<int, int> layout(int, int) override { return {64, 48}; }
  std::expected<void, std::string> update() override { return {}; }
  void draw(Image& screen) override { paint(screen); }
};

// Steps one frame; true when it was drawn rather than dropped as a repeat.
bool step(scripted& g) {
  const int before = testing::drawnFrames();
  EXPECT_TRUE(stepFrame(g).has_value());
  return testing::drawnFrames() > before;
}

// A change between two frames, and the most pixels its frame may redraw.
struct change {
  const char* what;
  std::function<void()> make;
  int64_t most;
};

// Each change in turn: its frame is drawn within its most pixels, the repeat
// after it is dropped, and the screen holds what whole() draws into a fresh
// image; then after() (the frames that settle the sources) runs.
void expectPartRedraws(scripted& g, const std::vector<change>& changes, const std::function<void(Image&)>& whole,
                       const std::function<void()>& after = {}) {
  for (const change& c : changes) {
    c.make();
    ASSERT_TRUE(step(g)) << c.what;
    EXPECT_GT(testing::lastDrawnArea(), 0) << c.what;
    EXPECT_LE(testing::lastDrawnArea(), c.most) << c.what;
    EXPECT_FALSE(step(g)) << c.what << ", then repeated";
    const std::vector<uint8_t> got = lastScreen().readPixels();
    Image direct = Image::create(64, 48);
    whole(direct);
    EXPECT_EQ(got, direct.readPixels()) << c.what;
    if (after) after();
  }
}

TEST_F(FrameListTest, ARepeatedFrameIsDroppedAndAnyChangeDrawsAgain) {
  const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  Image pic = Image::fromRGBA(2, 2, px);
  Image cache = Image::create(16, 16);  // drawn once, then only read
  cache.fill(Color{0, 0, 255, 255});
  Color bar{200, 100, 0, 255};
  double x = 10;
  scripted g;
  g.paint = [&](Image& screen) {
    screen.fill(Color{20, 20, 20, 255});
    DrawImageOptions op;
    op.geoM.scale(4, 4);
    op.geoM.translate(x, 6);
    screen.drawImage(pic, op);
    screen.fillRect(30, 30, 12, 5, bar);
    DrawImageOptions at;
    at.geoM.translate(44, 4);
    screen.drawImage(cache, at);
  };
  EXPECT_TRUE(step(g));
  EXPECT_FALSE(step(g));
  EXPECT_FALSE(step(g));
  EXPECT_EQ(lastScreen().at(10, 6), (Color{255, 0, 0, 255}));
  EXPECT_EQ(lastScreen().at(31, 31), bar);

  struct change {
    const char* what;
    std::function<void()> make;
    int x, y;
    Color want;
  };
  const change changes[] = {
      {"a vertex moved", [&] { x = 12; }, 12, 6, Color{255, 0, 0, 255}},
      {"a fill's colour", [&] { bar = Color{0, 200, 0, 255}; }, 31, 31, Color{0, 200, 0, 255}},
      {"a source's pixels, same commands", [&] { cache.fill(Color{255, 255, 0, 255}); }, 45, 5,
       Color{255, 255, 0, 255}},
  };
  for (const change& c : changes) {
    c.make();
    EXPECT_TRUE(step(g)) << c.what;
    EXPECT_EQ(lastScreen().at(c.x, c.y), c.want) << c.what;
    EXPECT_FALSE(step(g)) << c.what << ", then repeated";
  }
}

TEST_F(FrameListTest, AnImageDrawnEachFrameWithoutAWholeFillIsNeverDropped) {
  // Drawing onto what the last frame left accumulates: a repeat is a new picture.
  Image trail = solid(8, 8, Color{0, 0, 0, 255});
  scripted g;
  g.paint = [&](Image& screen) {
    trail.fillRect(0, 0, 8, 8, Color{255, 255, 255, 64});
    screen.fill(Color{0, 0, 0, 255});
    screen.drawImage(trail, {});
  };
  uint8_t last = 0;
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(step(g)) << i;
    const uint8_t now = lastScreen().at(3, 3).r;
    EXPECT_GT(now, last) << i;
    last = now;
  }
}

TEST_F(FrameListTest, ReadingAnImageMidFrameSendsTheWaitingDraws) {
  Image scratch = Image::create(8, 8);
  Color seen{};
  scripted g;
  g.paint = [&](Image& screen) {
    scratch.fill(Color{0, 0, 0, 255});
    scratch.fillRect(2, 2, 4, 4, Color{10, 200, 30, 255});
    seen = scratch.at(3, 3);  // a read while the draws wait
    scratch.fill(Color{90, 90, 90, 255});  // and a write after it
    screen.fill(Color{0, 0, 0, 255});
    screen.drawImage(scratch, {});
  };
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(step(g)) << i;  // sent early: no list to compare
    EXPECT_EQ(seen, (Color{10, 200, 30, 255}));
    EXPECT_EQ(lastScreen().at(3, 3), (Color{90, 90, 90, 255}));
  }
}

TEST_F(FrameListTest, QuadsJoinedIntoOneCallKeepThePixelsOfSeparateDraws) {
  // Many sprites from one texture, some scaled, some off the edge, with other
  // draws between runs, in a frame and straight into an image.
  const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 0, 60};
  Image pic = Image::fromRGBA(2, 2, px);
  auto paint = [&](Image& dst) {
    dst.fill(Color{30, 40, 50, 255});
    for (int i = 0; i < 40; i++) {
      DrawImageOptions op;
      op.geoM.scale(1 + i % 3, 1 + i % 2);
      op.geoM.translate(-3 + i * 1.7, (i * 7) % 50 - 2);
      op.colorScale.scaleAlpha(i % 4 == 0 ? 0.5f : 1.0f);
      dst.drawImage(pic, op);
      if (i % 9 == 0) dst.fillRect(i, 5, 3, 3, Color{0, 0, 0, 200});
    }
  };
  scripted g;
  g.paint = paint;
  step(g);
  Image direct = Image::create(64, 48);
  paint(direct);
  EXPECT_EQ(lastScreen().readPixels(), direct.readPixels());
  test::savePicture(lastScreen(), "framelist_quads");
}

TEST_F(FrameListTest, AFrameThatChangesInPartIsRedrawnThereAloneWithTheSamePixels) {
  // A still picture (a run of scaled sprites, fills, a cached image) with a
  // few things that change between frames.
  const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  Image pic = Image::fromRGBA(2, 2, px);
  Image cache = solid(6, 6, Color{0, 0, 255, 255});
  bool caret = true, extra = false;
  double spriteX = 20;
  Color bar{200, 100, 0, 255}, ground{30, 40, 50, 255};
  auto paint = [&](Image& dst) {
    dst.fill(ground);
    for (int i = 0; i < 8; i++) {
      DrawImageOptions op;
      op.geoM.scale(2, 2);
      op.geoM.translate(4 + i * 7, 36);
      dst.drawImage(pic, op);
      if (i == 4) dst.fillRect(30, 30, 12, 5, Color{bar.r, bar.g, bar.b, 180});
    }
    DrawImageOptions at;
    at.geoM.translate(50, 2);
    dst.drawImage(cache, at);
    if (caret) dst.fillRect(8, 20, 1, 10, Color{255, 215, 0, 255});
    if (extra) dst.fillRect(2, 2, 4, 4, Color{255, 255, 255, 255});
    DrawImageOptions moving;
    moving.geoM.scale(3, 3);
    moving.geoM.translate(spriteX, 12);
    dst.drawImage(pic, moving);  // joins no run: the draw before it has another source
  };
  scripted g;
  g.paint = paint;
  ASSERT_TRUE(step(g));
  EXPECT_EQ(testing::lastDrawnArea(), 64 * 48);
  // The first copies settle how each source is copied (its opaque parts, a
  // stretched copy kept): the frames until then differ throughout.
  auto settle = [&] {
    for (int i = 0; i < 6 && step(g); i++) {
    }
  };
  settle();

  const std::vector<change> changes = {
      {"the caret blinks off", [&] { caret = false; }, 3 * 12},
      {"and on", [&] { caret = true; }, 3 * 12},
      {"a sprite moves: where it was and where it is", [&] { spriteX = 26; }, 14 * 8},
      {"a draw appears in the middle", [&] { extra = true; }, 6 * 6},
      {"a translucent fill's colour between sprites", [&] { bar = Color{0, 200, 90, 255}; }, 14 * 7},
      {"a source's pixels, the same commands", [&] { cache.fill(Color{255, 255, 0, 255}); }, 8 * 8},
      {"the ground under everything", [&] { ground = Color{60, 10, 10, 255}; }, 64 * 48},
  };
  expectPartRedraws(g, changes, paint, settle);
  test::savePicture(lastScreen(), "framelist_part");
}

TEST_F(FrameListTest, ChangesApartAreRedrawnInRectanglesApart) {
  // Pieces of one atlas spread over the view in one run of quads, as the
  // water's cells are, each turning to its other frame's piece at once; with
  // them a caret in a corner. The frame redraws the pieces' places and the
  // caret's, not the box of them all, and its pixels are a whole draw's.
  std::vector<uint8_t> px(12 * 6 * 4);
  for (int i = 0; i < 72; i++) {
    px[i * 4] = uint8_t(i * 3);
    px[i * 4 + 1] = uint8_t(200 - i);
    px[i * 4 + 2] = uint8_t(i % 12 < 6 ? 40 : 220);
    px[i * 4 + 3] = uint8_t(i % 5 ? 255 : 150);
  }
  Image atlas = Image::fromRGBA(12, 6, px);
  struct run {
    const char* what;
    double scale;
    int64_t most;  // the pixels the turn may redraw
  };
  // Where the pieces lie (two overlap, an L of boxes) and the caret's box.
  const int at[][2] = {{2, 2}, {50, 3}, {4, 38}, {52, 36}, {27, 20}, {31, 23}};
  const run runs[] = {
      {"unscaled copies", 1, 5 * 8 * 8 + 12 * 12 + 3 * 12},
      {"stretched by 1.5, each held whole", 1.5, 5 * 11 * 11 + 16 * 16 + 3 * 12},
  };
  for (const run& k : runs) {
    int frame = 0;
    bool caret = true;
    auto paint = [&](Image& dst) {
      dst.fill(Color{30, 40, 50, 255});
      const Image piece = atlas.subImage(IntRect{frame * 6, 0, frame * 6 + 6, 6});
      for (const auto& p : at) {
        DrawImageOptions op;
        op.geoM.scale(k.scale, k.scale);
        op.geoM.translate(p[0], p[1]);
        dst.drawImage(piece, op);
      }
      if (caret) dst.fillRect(60, 20, 1, 10, Color{255, 215, 0, 255});
    };
    scripted g;
    g.paint = paint;
    ASSERT_TRUE(step(g)) << k.what;
    for (int i = 0; i < 6 && step(g); i++) {
    }
    const std::vector<change> changes = {
        {"the turn", [&] { frame = 1, caret = false; }, k.most},
        {"and back", [&] { frame = 0, caret = true; }, k.most},
    };
    expectPartRedraws(g, changes, paint);
    if (k.scale == 1) test::savePicture(lastScreen(), "framelist_apart");
  }
}

TEST_F(FrameListTest, ANewGlyphDrawnInTheFrameKeepsItsDrawsWaiting) {
  // A label and a clock from one glyph page: each new digit of the clock is
  // put on the page in the frame, after the label's draw from it is listed.
  // The digit's room on the page is new, so the frame still goes as a list:
  // redrawn where the text changed, repeated after, a whole draw's pixels.
  Face face(test::builtInFont(), 13.5);
  std::string clock = "12:30";
  auto paint = [&](Image& dst) {
    dst.fill(Color{30, 40, 50, 255});
    ColorScale cs;
    drawText(dst, "Map", face, 3, 4, cs);
    // A draw between them: the label's is then not the page's last one when
    // the digit renews the page.
    dst.fillRect(56, 2, 4, 4, Color{90, 20, 20, 255});
    drawText(dst, clock, face, 3, 24, cs);
  };
  scripted g;
  g.paint = paint;
  ASSERT_TRUE(step(g));
  for (int i = 0; i < 6 && step(g); i++) {
  }
  const std::vector<change> changes = {
      {"a digit the page never held", [&] { clock = "12:37"; }, 64 * 48 / 2},
      {"and another", [&] { clock = "12:38"; }, 64 * 48 / 2},
      {"back to one it holds", [&] { clock = "12:37"; }, 64 * 48 / 2},
  };
  expectPartRedraws(g, changes, paint);
  test::savePicture(lastScreen(), "framelist_glyph");
}

TEST_F(FrameListTest, ADrawThePartCutsComesOutAsDrawnWhole) {
  // The software renderer stretches a scaled copy from the part of its source
  // that the clipped target rectangle gives, so a stretched sprite that the
  // changed part cuts through must be redrawn whole; copies texel for texel
  // are cut where they lie. Each sprite here is half-transparent, off the
  // pixel grid, and the change (a translucent square moved over its left
  // side) cuts it.
  std::vector<uint8_t> px(8 * 8 * 4);
  for (int i = 0; i < 64; i++) {
    px[i * 4] = uint8_t(i * 4);
    px[i * 4 + 1] = uint8_t(255 - i * 3);
    px[i * 4 + 2] = 90;
    px[i * 4 + 3] = uint8_t(i % 3 ? 255 : 128);
  }
  Image pic = Image::fromRGBA(8, 8, px);
  struct sprite {
    const char* what;
    double sx, sy, turn;
    Filter filter;
    int64_t most;  // the pixels the move may redraw
  };
  const sprite sprites[] = {
      {"unscaled: cut where it lies", 1, 1, 0, Filter::nearest, 22 * 16},
      {"stretched by 1.5", 1.5, 1.5, 0, Filter::nearest, 64 * 48},
      {"stretched by 2", 2, 2, 0, Filter::nearest, 64 * 48},
      {"flipped", -1.5, 1.5, 0, Filter::nearest, 64 * 48},
      {"filtered and stretched", 1.5, 1.5, 0, Filter::linear, 64 * 48},
      {"turned", 1.5, 1.5, 0.4, Filter::nearest, 64 * 48},
  };
  for (const sprite& k : sprites) {
    int squareX = 10;
    auto paint = [&](Image& dst) {
      dst.fill(Color{30, 40, 50, 255});
      DrawImageOptions op;
      op.geoM.scale(k.sx, k.sy);
      op.geoM.rotate(k.turn);
      op.geoM.translate(k.sx < 0 ? 32.5 : 20.5, 12.25);
      op.colorScale.scaleAlpha(0.5f);
      op.filter = k.filter;
      dst.drawImage(pic, op);
      dst.fillRect(squareX, 10, 14, 14, Color{255, 215, 0, 128});
    };
    scripted g;
    g.paint = paint;
    for (int i = 0; i < 6 && step(g); i++) {
    }
    squareX = 16;
    ASSERT_TRUE(step(g)) << k.what;
    EXPECT_LE(testing::lastDrawnArea(), k.most) << k.what;
    Image direct = Image::create(64, 48);
    paint(direct);
    EXPECT_EQ(lastScreen().readPixels(), direct.readPixels()) << k.what;
  }
  // Untextured triangles too.
  int squareX = 10;
  auto paint = [&](Image& dst) {
    dst.fill(Color{30, 40, 50, 255});
    const std::vector<Vertex> vs = {{20.5f, 12.25f, 0, 0, 1, 0.2f, 0.3f, 0.5f},
                                    {37.8f, 15.6f, 0, 0, 0.1f, 1, 0.3f, 0.5f},
                                    {25.7f, 27.9f, 0, 0, 0.3f, 0.2f, 1, 0.5f}};
    dst.drawTriangles(vs, std::vector<uint32_t>{0, 1, 2}, nullptr);
    dst.fillRect(squareX, 10, 14, 14, Color{255, 215, 0, 128});
  };
  scripted g;
  g.paint = paint;
  for (int i = 0; i < 6 && step(g); i++) {
  }
  squareX = 16;
  ASSERT_TRUE(step(g));
  Image direct = Image::create(64, 48);
  paint(direct);
  EXPECT_EQ(lastScreen().readPixels(), direct.readPixels()) << "triangles";
}

TEST_F(FrameListTest, AStretchedLayerRewrittenWhereItShowsIsRedrawnThereAlone) {
  // A 16 × 12 layer, clear but for a block, rewritten from its bytes each
  // frame and drawn ×4 filtered over a patterned ground, as the fog is: the
  // frame where the block changes is redrawn around the block alone, and
  // each picture is SDL's own stretch of the layer drawn whole.
  std::vector<uint8_t> bytes(16 * 12 * 4, 0);
  auto block = [&](int bx, int by, Color c) {
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    for (int y = by; y < by + 3; y++)
      for (int x = bx; x < bx + 3; x++) {
        uint8_t* p = bytes.data() + (size_t(y) * 16 + x) * 4;
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
  };
  Image layer = Image::create(16, 12);
  auto paint = [&](Image& dst) {
    dst.fill(Color{30, 40, 50, 255});
    for (int i = 0; i < 8; i++) dst.fillRect(i * 8, 0, 4, 48, Color{uint8_t(40 * i), 90, 60, 255});
    DrawImageOptions op;
    op.geoM.scale(4, 4);
    op.filter = Filter::linear;
    dst.drawImage(layer, op);
  };
  scripted g;
  std::vector<uint8_t> written;
  g.paint = [&](Image& dst) {
    if (bytes != written) rewritePixels(layer, bytes), written = bytes;
    paint(dst);
  };
  block(2, 2, Color{200, 220, 240, 160});
  ASSERT_TRUE(step(g));
  for (int i = 0; i < 6 && step(g); i++) {
  }
  const int64_t stretched = testing::ownStretches();
  const std::vector<change> changes = {
      {"the block's colour", [&] { block(2, 2, Color{250, 250, 250, 90}); }, 30 * 30},
      {"the block moves", [&] { block(6, 2, Color{250, 250, 250, 90}); }, 46 * 30},
      {"the layer clears", [&] { block(0, 0, Color{0, 0, 0, 0}); }, 46 * 30},
      {"and shows again at its edge", [&] { block(13, 9, Color{10, 20, 30, 255}); }, 22 * 22},
  };
  // Drawn whole by SDL's own stretch, without the kept copy.
  expectPartRedraws(g, changes, [&](Image& dst) {
    testing::setScaledCopies(false);
    paint(dst);
    testing::setScaledCopies(true);
  });
  EXPECT_GE(testing::ownStretches() - stretched, 3) << "stretched by the engine as it blends where it shows";
  test::savePicture(lastScreen(), "framelist_layer");
}

// The fog's layer in a larger view: two patches far apart, every clear
// texel with a colour that changes at each rewrite (as the fog's do). A
// frame where only one patch changed is redrawn around that patch alone,
// the clear texels' colours left out; with that off, over the box of both.
// Either way the screen is SDL's own stretch of the layer drawn whole.
TEST_F(FrameListTest, ALayerRenewedInOnePlaceIsRedrawnAroundThatPlaceAlone) {
  struct wide : Game {
    std::function<void(Image&)> paint;
    std::pair<int, int> layout(int, int) override { return {160, 120}; }
    std::expected<void, std::string> update() override { return {}; }
    void draw(Image& screen) override { paint(screen); }
  };
  constexpr int lw = 40, lh = 30;
  std::vector<uint8_t> bytes(lw * lh * 4, 0);
  int shade = 0;
  auto layerWith = [&](Color a, Color b) {
    shade++;
    for (size_t i = 0; i < bytes.size(); i += 4)
      bytes[i] = uint8_t(shade * 7), bytes[i + 1] = uint8_t(shade * 3), bytes[i + 2] = 90, bytes[i + 3] = 0;
    auto patch = [&](int px, int py, Color c) {
      for (int y = py; y < py + 3; y++)
        for (int x = px; x < px + 3; x++) {
          uint8_t* p = bytes.data() + (size_t(y) * lw + x) * 4;
          p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    };
    patch(2, 2, a);
    patch(34, 24, b);
  };
  Image layer = Image::create(lw, lh);
  auto paint = [&](Image& dst) {
    dst.fill(Color{30, 40, 50, 255});
    for (int i = 0; i < 20; i++) dst.fillRect(i * 8, 0, 4, 120, Color{uint8_t(12 * i), 90, 60, 255});
    DrawImageOptions op;
    op.geoM.scale(4, 4);
    op.filter = Filter::linear;
    dst.drawImage(layer, op);
  };
  wide g;
  std::vector<uint8_t> written;
  g.paint = [&](Image& dst) {
    if (bytes != written) rewritePixels(layer, bytes), written = bytes;
    paint(dst);
  };
  auto drawn = [&] {
    const int before = testing::drawnFrames();
    EXPECT_TRUE(stepFrame(g).has_value());
    return testing::drawnFrames() > before;
  };
  const Color b{10, 20, 30, 255};
  layerWith(Color{200, 220, 240, 160}, b);
  ASSERT_TRUE(drawn());
  for (int i = 0; i < 6 && drawn(); i++) {
  }
  struct row {
    bool renewed;
    int64_t least, most;  // the pixels redrawn
  } rows[] = {
      {true, 1, 90 * 90},            // a block of 16 texels and one beside, ×4, and the rounding
      {false, 120 * 90, 160 * 120},  // the box of both patches and more
  };
  int round = 0;
  for (const row& r : rows) {
    testing::setRenewedParts(r.renewed);
    layerWith(Color{uint8_t(250 - 40 * round++), 250, 250, 90}, b);
    ASSERT_TRUE(drawn()) << r.renewed;
    EXPECT_GE(testing::lastDrawnArea(), r.least) << r.renewed;
    EXPECT_LE(testing::lastDrawnArea(), r.most) << r.renewed;
    EXPECT_FALSE(drawn()) << r.renewed << ", then repeated";
    Image direct = Image::create(160, 120);
    testing::setScaledCopies(false);
    paint(direct);
    testing::setScaledCopies(true);
    EXPECT_EQ(lastScreen().readPixels(), direct.readPixels()) << r.renewed;
  }
  testing::setRenewedParts(true);
  test::savePicture(lastScreen(), "framelist_renewed");
}

// A kept stretch (the map's ground and sprites) gives, frame after frame, the
// pixels of drawing it: drawn the first time, kept the second, copied back
// while it repeats, and drawn again at once when anything it depends on
// changes: a draw in it, a picture it copies (same commands) or what lies
// under it; a draw after it that reaches over it is not kept with it.
TEST_F(FrameListTest, AKeptStretchIsCopiedBackWhileItRepeatsWithThePixelsOfDrawingIt) {
  std::vector<uint8_t> px(5 * 5 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i % 4 == 3 ? (i * 37) % 256 : (i * 53) % 256);
  Image sprite = Image::fromRGBA(5, 5, px);
  Image cache = solid(6, 6, Color{0, 0, 255, 255});
  Color ground{30, 40, 50, 255}, shade{200, 100, 0, 150};
  double spriteX = 20, caretX = 8;
  const int key = 0;
  auto paint = [&](Image& dst) {
    dst.fill(ground);
    beginKeptLayer(&key);
    dst.fillRect(2, 2, 58, 40, Color{60, 70, 80, 255});
    for (int i = 0; i < 30; i++) {
      DrawImageOptions op;
      op.geoM.translate(3 + (i * 13) % 52, 4 + (i * 7) % 34);
      dst.drawImage(sprite, op);
      if (i == 12) dst.fillRect(10, 10, 20, 9, shade);
    }
    DrawImageOptions big;
    big.geoM.scale(2, 2);
    big.geoM.translate(spriteX, 20);
    dst.drawImage(sprite, big);
    DrawImageOptions at;
    at.geoM.translate(40, 6);
    dst.drawImage(cache, at);
    endKeptLayer();
    dst.fillRect(caretX, 20, 2, 10, Color{255, 215, 0, 200});  // after it, over it
  };
  // Each change, and how many of the four frames after it copy the stretch
  // back: a change in it or under it is drawn, kept, then copied twice.
  struct change {
    const char* what;
    std::function<void()> make;
    int copies;
  };
  const change changes[] = {
      {"the first frames", [] {}, 2},
      {"a draw after the stretch moves", [&] { caretX = 30; }, 4},
      {"a sprite in it moves", [&] { spriteX = 26; }, 2},
      {"a fill's colour in it", [&] { shade = Color{0, 200, 90, 100}; }, 2},
      {"a picture's pixels, the same commands", [&] { cache.fill(Color{255, 255, 0, 255}); }, 2},
      {"the ground under it", [&] { ground = Color{60, 10, 10, 255}; }, 2},
  };
  Image screen = Image::create(64, 48);
  for (const change& c : changes) {
    c.make();
    Image direct = Image::create(64, 48);
    paint(direct);
    const std::vector<uint8_t> want = direct.readPixels();
    const int64_t copied = testing::keptLayerCopies();
    for (int frame = 0; frame < 4; frame++) {
      testing::beginListedFrame();
      paint(screen);
      testing::endListedFrame();
      EXPECT_EQ(screen.readPixels(), want) << c.what << ", frame " << frame;
    }
    EXPECT_EQ(testing::keptLayerCopies() - copied, c.copies) << c.what;
  }
  test::savePicture(screen, "framelist_kept");
  // Off, every frame draws it.
  testing::setKeptLayers(false);
  const int64_t copied = testing::keptLayerCopies();
  for (int frame = 0; frame < 3; frame++) {
    testing::beginListedFrame();
    paint(screen);
    testing::endListedFrame();
  }
  testing::setKeptLayers(true);
  EXPECT_EQ(testing::keptLayerCopies(), copied);
}

TEST_F(FrameListTest, AFrameDrawingIntoAnotherImageIsRedrawnWhole) {
  // What an image drawn during the frame holds follows from the draws into
  // it, which the screen's part cannot account for.
  Image scratch = Image::create(8, 8);
  Color dot{200, 0, 0, 255};
  scripted g;
  g.paint = [&](Image& screen) {
    scratch.fill(Color{0, 0, 0, 255});
    scratch.fillRect(2, 2, 2, 2, dot);
    screen.fill(Color{0, 0, 0, 255});
    screen.fillRect(40, 40, 2, 2, dot);
    screen.drawImage(scratch, {});
  };
  ASSERT_TRUE(step(g));
  dot = Color{0, 200, 0, 255};
  ASSERT_TRUE(step(g));
  EXPECT_EQ(testing::lastDrawnArea(), 64 * 48 + 8 * 8);
  EXPECT_EQ(lastScreen().at(2, 2), dot);
  EXPECT_EQ(lastScreen().at(40, 40), dot);
}

// A 64 × 48 screen of one colour in the real loop, ending after a number of
// ticks; each frame made notes its tick.
struct ticked : Game {
  int ticks = 0, last = 60;
  Color col{20, 20, 20, 255};
  std::function<void(ticked&)> onTick;
  std::vector<int> made;
  std::pair<int, int> layout(int, int) override { return {64, 48}; }
  std::expected<void, std::string> update() override {
    if (++ticks > last) return std::unexpected(std::string(errQuit));
    if (onTick) onTick(*this);
    return {};
  }
  void draw(Image& screen) override {
    made.push_back(ticks);
    screen.fill(col);
  }
  long madeIn(int from, int to) const {
    return std::count_if(made.begin(), made.end(), [&](int t) { return t >= from && t < to; });
  }
  // The first frame made at or after tick t, or -1.
  int firstFrom(int t) const {
    const auto at = std::find_if(made.begin(), made.end(), [&](int m) { return m >= t; });
    return at == made.end() ? -1 : *at;
  }
};

TEST_F(FrameListTest, AStillScreenIsMadeLessOftenUntilAnEventOrAChange) {
  // The real loop: 60 ticks of a screen that repeats, an event at tick 28, a
  // change of colour at tick 44, then still again until tick 60.
  ticked g;
  g.onTick = [](ticked& t) {
    if (t.ticks == 28) {
      SDL_Event ev{};
      ev.type = SDL_MOUSEMOTION;
      ev.motion.x = 5, ev.motion.y = 5;
      SDL_PushEvent(&ev);
    }
    if (t.ticks == 44) t.col = Color{200, 40, 40, 255};
  };
  ASSERT_TRUE(run(g).has_value());
  // Still from tick 8 to 28: a frame about every eighth tick.
  EXPECT_LE(g.madeIn(8, 28), 7);
  EXPECT_GE(g.madeIn(8, 28), 2);
  // The event's pass makes a frame (a pass runs at most five ticks).
  const int afterEvent = g.firstFrom(29);
  ASSERT_NE(afterEvent, -1);
  EXPECT_LE(afterEvent, 28 + 5);
  // The change is on the screen within a few passes, and the window shows it.
  const int afterChange = g.firstFrom(44);
  ASSERT_NE(afterChange, -1);
  EXPECT_LE(afterChange, 44 + 4 * 5);
  EXPECT_EQ(lastScreen().at(10, 10), (Color{200, 40, 40, 255}));
}

TEST_F(FrameListTest, AScreenThatChangesWithTimeAloneIsMadeOnItsTicksAndSeldomBetween) {
  // No events: the colour steps every 16 ticks from tick 16 on, as the
  // clouds' clock does. Each step is made in the pass that runs its tick (a
  // pass runs at most five), and between steps only about every eighth tick
  // makes a frame: not four passes in a row after each step.
  ticked g;
  g.last = 94;
  g.onTick = [](ticked& t) {
    if (t.ticks % 16 == 0) t.col = Color{uint8_t(20 + t.ticks), 20, 20, 255};
  };
  ASSERT_TRUE(run(g).has_value());
  for (int t = 32; t <= 80; t += 16) {
    const int at = g.firstFrom(t);
    ASSERT_NE(at, -1) << "the step of tick " << t;
    EXPECT_LT(at, t + 5) << "the step of tick " << t;
  }
  // Three periods of 16 ticks: a step, one repeat and one sparse frame each.
  EXPECT_LE(g.madeIn(32, 80), 12);
  EXPECT_GE(g.madeIn(32, 80), 6);
  EXPECT_EQ(lastScreen().at(10, 10), (Color{uint8_t(20 + 80), 20, 20, 255})) << "the last step made";
}

TEST_F(FrameListTest, AFrameAskedForIsMadeInThatPassOfAStillScreen) {
  // Still for 30 ticks (a frame only every eighth tick by then); at tick 30
  // a frame is asked for: the pass that ran that tick makes it, as the
  // picture of a screen's last moment before a quit needs (requestFrame) and
  // as an answer or a world message received in an update does (wakeFrame).
  // Only the first presents a frame that repeats the last.
  struct asking : Game {
    void (*ask)() = nullptr;
    int ticks = 0;
    int passes = 0;                 // the loop lays out once a pass
    int askedIn = -1, madeIn = -1;  // the passes that asked and made it
    int drawnBefore = -1, drawnAfter = -1;
    std::pair<int, int> layout(int, int) override {
      ++passes;
      if (askedIn >= 0 && passes == askedIn + 1) drawnAfter = testing::drawnFrames();
      return {64, 48};
    }
    std::expected<void, std::string> update() override {
      if (++ticks > 40) return std::unexpected(std::string(errQuit));
      if (ticks == 30) {
        ask();
        askedIn = passes;
        drawnBefore = testing::drawnFrames();
      }
      return {};
    }
    void draw(Image& screen) override {
      if (askedIn >= 0 && madeIn < 0) madeIn = passes;
      screen.fill(Color{20, 20, 20, 255});
    }
  };
  for (const auto& [ask, presents] : {std::pair{&requestFrame, true}, std::pair{&wakeFrame, false}}) {
    asking g;
    g.ask = ask;
    ASSERT_TRUE(run(g).has_value());
    ASSERT_GE(g.askedIn, 0);
    EXPECT_EQ(g.madeIn, g.askedIn) << (presents ? "requestFrame" : "wakeFrame");
    EXPECT_EQ(g.drawnAfter - g.drawnBefore, presents ? 1 : 0) << (presents ? "requestFrame" : "wakeFrame");
  }
}

// The software renderer's window keeps what it was last given, so a frame
// drawn in a few rectangles of the screen sends only those: the window then
// holds the screen exactly, as after a whole present, also once a resize
// has given it a fresh surface (that present goes whole).
TEST_F(FrameListTest, AFrameDrawnInPartsPresentsThemAndTheWindowHoldsTheScreen) {
  SDL_Window* win = SDL_RenderGetWindow(detail::renderer());
  ASSERT_NE(win, nullptr);
  SDL_ShowWindow(win);
  struct fitted : Game {
    std::function<void(Image&)> paint;
    std::pair<int, int> layout(int w, int h) override { return {w, h}; }
    std::expected<void, std::string> update() override { return {}; }
    void draw(Image& screen) override { paint(screen); }
  } g;
  double x = 10;
  Color mark{200, 40, 40, 255};
  g.paint = [&](Image& screen) {
    screen.fill(Color{20, 30, 40, 255});
    screen.fillRect(x, 12, 16, 9, Color{250, 250, 250, 255});
    screen.fillRect(100, 60, 5, 5, mark);
    screen.fillRect(0, 0, 30, 30, Color{0, 120, 0, 128});
  };
  auto windowHoldsScreen = [&](const char* what) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(detail::renderer(), &w, &h);
    ASSERT_EQ(w, lastScreen().width()) << what;
    ASSERT_EQ(h, lastScreen().height()) << what;
    std::vector<uint8_t> shown(size_t(w) * h * 4);
    detail::setTarget(nullptr);
    ASSERT_EQ(SDL_RenderReadPixels(detail::renderer(), nullptr, SDL_PIXELFORMAT_RGBA32, shown.data(), w * 4), 0);
    EXPECT_TRUE(shown == lastScreen().readPixels()) << what;
    test::savePicture(Image::fromRGBA(w, h, shown), "window_after_partial_presents");
  };
  // The frame after a resize is laid out at the old size and fitted in; the
  // one after it has the window's size again.
  auto resize = [&](int w, int h) {
    SDL_SetWindowSize(win, w, h);
    EXPECT_TRUE(stepFrame(g).has_value());
    EXPECT_EQ(testing::lastPresentedArea(), int64_t(w) * h);
  };
  const struct {
    const char* what;
    std::function<void()> make;
    bool part;
  } steps[] = {
      {"the first frame", [] {}, false},
      {"a bar moved", [&] { x = 14.5; }, true},
      {"a mark's colour and the bar", [&] { mark = Color{10, 200, 90, 255}, x = 40; }, true},
      {"a smaller window", [&] { resize(320, 200); }, false},
      {"the bar there", [&] { x = 200; }, true},
      {"the first size again", [&] { resize(640, 400); }, false},
      {"the bar back", [&] { x = 3; }, true},
      // A frame drawn while hidden never reached the window: the next goes whole.
      {"after a frame not shown", [&] {
         SDL_HideWindow(win);
         x = 80;
         EXPECT_TRUE(stepFrame(g).has_value());
         SDL_ShowWindow(win);
         SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
         x = 81;
       }, false},
  };
  SDL_SetWindowSize(win, 640, 400);
  for (const auto& st : steps) {
    st.make();
    ASSERT_TRUE(stepFrame(g).has_value()) << st.what;
    const int64_t whole = int64_t(lastScreen().width()) * lastScreen().height();
    if (st.part) {
      EXPECT_GT(testing::lastPresentedArea(), 0) << st.what;
      EXPECT_LT(testing::lastPresentedArea(), whole / 4) << st.what;
    } else {
      EXPECT_EQ(testing::lastPresentedArea(), whole) << st.what;
    }
    windowHoldsScreen(st.what);
  }
  SDL_SetWindowSize(win, 1280, 720);
}

// A recorded stretch sent again gives, frame after frame through the list
// and straight to the renderer, what drawing it anew gives: filtered scaled
// sprites (their kept scaled copies), dimmed ones, fills and translucent
// rectangles; a picture it reads that changed, another target or another
// part of it, and a stretch with draws it cannot keep (text, a write
// elsewhere, a picture made) are not replayed.
TEST_F(FrameListTest, ARecordingIsSentAgainAsDrawnUntilAPictureItReadsChanges) {
  std::vector<uint8_t> px(12 * 12 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    const size_t p = i / 4;
    px[i] = uint8_t(p * 7), px[i + 1] = uint8_t(255 - p), px[i + 2] = uint8_t(p * 3);
    px[i + 3] = p % 5 == 0 ? 0 : p % 3 == 0 ? 128 : 255;
  }
  Image sprite = Image::fromRGBA(12, 12, px);
  ASSERT_TRUE(sprite);
  auto stretch = [&](Image& dst) {
    for (int k = 0; k < 40; k++) {
      DrawImageOptions op;
      op.geoM.scale(0.75, 0.75);
      op.geoM.translate(3.3 + (k % 8) * 7.1, 2.6 + (k / 8) * 8.4);
      op.filter = Filter::linear;
      if (k % 6 == 0) op.colorScale.scale(0.45f, 0.45f, 0.45f, 0.45f);
      dst.drawImage(sprite, op);
      if (k % 9 == 0) dst.fillRect(3 + (k % 8) * 7.1, 2 + (k / 8) * 8.4, 6, 2, Color{0, 0, 0, 192});
    }
    dst.subImage({0, 40, 64, 48}).fill(Color{20, 40, 60, 255});
  };
  Image screen = Image::create(64, 48);
  auto base = [](Image& dst) { dst.fill(Color{90, 120, 60, 255}); };
  auto want = [&] {
    Image direct = Image::create(64, 48);
    base(direct);
    stretch(direct);
    return direct.readPixels();
  };
  DrawRecording rec;
  // Drawn and recorded, then sent as recorded: each frame as drawn anew.
  for (bool listed : {true, false}) {
    for (int frame = 0; frame < 4; frame++) {
      if (listed) testing::beginListedFrame();
      base(screen);
      const bool sent = rec.replay(screen);
      if (!sent) {
        rec.start(screen);
        stretch(screen);
        rec.stop();
      }
      if (listed) testing::endListedFrame();
      EXPECT_EQ(screen.readPixels(), want()) << listed << ", frame " << frame;
      EXPECT_TRUE(sent || frame < 2) << listed << ", frame " << frame;
    }
  }
  test::savePicture(screen, "drawrecord_replayed");
  EXPECT_TRUE(rec.usable(screen));
  EXPECT_FALSE(rec.usable(screen.subImage({0, 0, 32, 48}))) << "another part of the target";
  Image other = Image::create(64, 48);
  EXPECT_FALSE(rec.replay(other)) << "another target";
  // The sprite changed: not sent; drawn and recorded again, it is sent again.
  sprite.fillRect(0, 0, 4, 4, Color{255, 0, 0, 255});
  EXPECT_FALSE(rec.replay(screen));
  rec.start(screen);
  stretch(screen);
  rec.stop();
  EXPECT_FALSE(rec.usable(screen)) << "its scaled copies were made again meanwhile";
  rec.start(screen);
  stretch(screen);
  rec.stop();
  EXPECT_TRUE(rec.usable(screen));
  base(screen);
  EXPECT_TRUE(rec.replay(screen));
  EXPECT_EQ(screen.readPixels(), want());
  // Stretches that cannot be kept.
  Image scratch = Image::create(8, 8);
  Face face(test::builtInFont(), 12);
  const std::vector<std::pair<const char*, std::function<void(Image&)>>> unkept = {
      {"text", [&](Image& dst) { drawText(dst, "42", face, 4, 4, ColorScale{}); }},
      {"a write elsewhere", [&](Image& dst) { scratch.fill(Color{1, 2, 3, 255}), dst.fill(Color{0, 0, 0, 255}); }},
      {"a picture made and drawn", [&](Image& dst) { dst.drawImage(Image::fromRGBA(12, 12, px), {}); }},
      {"the target read", [&](Image& dst) { dst.drawImage(dst.subImage({0, 0, 8, 8}), {}); }},
  };
  for (const auto& [what, draw] : unkept) {
    rec.start(screen);
    stretch(screen);
    draw(screen);
    rec.stop();
    EXPECT_FALSE(rec.usable(screen)) << what;
  }
  // Recorded without the renderer's rasterising, it does not stand for a frame with it.
  testing::setSkipGeometry(true);
  rec.start(screen);
  stretch(screen);
  rec.stop();
  EXPECT_TRUE(rec.usable(screen));
  testing::setSkipGeometry(false);
  EXPECT_FALSE(rec.usable(screen));
}

}  // namespace
}  // namespace qm::engine
