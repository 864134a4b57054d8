// The software renderer's shortcuts against the plain draws they replace:
// shapes copied from tiles, text from glyph pages kept per colour, opaque
// parts of a picture copied as they are. Each must give the pixels the plain
// draw gives, within a few levels of rounding.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "engine/test_support.h"
#include "engine/vector.h"

namespace qm::engine {
namespace {

class ShortcutTest : public test::Headless {
 protected:
  void TearDown() override {
    testing::setShapeTiles(true);
    testing::setTintedGlyphs(true);
    testing::setFittedGlyphPages(true);
    testing::setOpaqueParts(true);
    testing::setShapeTileLimit(0);
    testing::setShapeMemo(true);
    testing::setOwnCopies(true);
    testing::setOwnTileFill(true);
    test::Headless::TearDown();
  }
};

// A background with something in every pixel, so that a copy that blends
// wrongly (or drops a pixel) shows.
Image patterned(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(40 + (x * 7) % 160);
      p[1] = uint8_t(60 + (y * 5) % 150);
      p[2] = uint8_t(((x / 8 + y / 8) % 2) * 120 + 30);
      p[3] = 255;
    }
  return Image::fromRGBA(w, h, px);
}

// The largest difference of any channel between two pictures, and where.
struct Diff {
  int most = 0, x = -1, y = -1;
};

Diff diff(const Image& a, const Image& b) {
  const auto pa = a.readPixels(), pb = b.readPixels();
  Diff d;
  if (pa.size() != pb.size()) return Diff{999};
  for (size_t i = 0; i < pa.size(); i++) {
    const int v = std::abs(int(pa[i]) - int(pb[i]));
    if (v > d.most) d = Diff{v, int(i / 4 % size_t(a.width())), int(i / 4 / size_t(a.width()))};
  }
  return d;
}

// draw into a fresh copy of base, once with the shortcuts off and once on.
std::pair<Image, Image> both(const std::function<Image()>& base, const std::function<void(Image&)>& draw,
                             const std::function<void(bool)>& set) {
  set(false);
  Image plain = base();
  draw(plain);
  set(true);
  Image fast = base();
  draw(fast);
  return {plain, fast};
}

TEST_F(ShortcutTest, ShapesFromTilesGiveThePlainPixels) {
  struct shape {
    const char* name;
    std::function<void(Image&, float, float)> draw;
  };
  const Color ink{210, 140, 60, 200}, solidInk{30, 200, 90, 255};
  const std::vector<shape> shapes = {
      {"circle", [&](Image& d, float x, float y) { fillCircle(d, x + 20, y + 20, 11.3f, ink, true); }},
      {"round-stroke",
       [&](Image& d, float x, float y) {
         Path p;
         p.moveTo(x + 4, y + 30);
         p.lineTo(x + 18, y + 6);
         p.quadTo(x + 30, y + 2, x + 36, y + 30);
         strokePath(d, p, StrokeOptions{5, LineCap::round, LineJoin::round}, solidInk, true);
       }},
      {"rect", [&](Image& d, float x, float y) { fillRectV(d, x + 3.3f, y + 5.6f, 27.5f, 13.2f, ink, true); }},
      {"even-odd",
       [&](Image& d, float x, float y) {
         Path p;
         p.moveTo(x + 2, y + 2), p.lineTo(x + 38, y + 2), p.lineTo(x + 38, y + 38), p.lineTo(x + 2, y + 38), p.close();
         p.moveTo(x + 12, y + 12), p.lineTo(x + 28, y + 12), p.lineTo(x + 28, y + 28), p.lineTo(x + 12, y + 28), p.close();
         fillPathEvenOdd(d, p, ink, true);
       }},
      // Wide and hollow: copied in parts, the inside left alone.
      {"wide-outline", [&](Image& d, float x, float y) { strokeRectV(d, x + 1.5f, y + 1.5f, 150, 120, 2, ink, true); }},
  };
  // Whole, fractional and partly outside the target; each shape drawn a
  // second time at another place from the same tile.
  const std::pair<float, float> places[] = {{10, 10}, {47.25f, 12.5f}, {-15.6f, 60.4f}, {120.75f, 95.1f}};
  for (const shape& sh : shapes) {
    for (bool clear : {false, true}) {
      auto [plain, fast] = both([&] { return clear ? Image::create(200, 160) : patterned(200, 160); },
                                [&](Image& d) {
                                  for (auto [x, y] : places) sh.draw(d, x, y);
                                },
                                testing::setShapeTiles);
      const Diff d = diff(plain, fast);
      EXPECT_LE(d.most, 3) << sh.name << (clear ? " on clear" : "") << " at " << d.x << "," << d.y;
      if (!clear) test::savePicture(fast, std::string("tiles-") + sh.name);
    }
  }
}

// A slanting line's tile (a side of a wide outline on the isometric map)
// keeps the parts its line crosses, a small part of its box, and copies
// the plain pixels from them.
TEST_F(ShortcutTest, ASlantingLinesTileKeepsOnlyWhatItCrosses) {
  const Color ink{124, 194, 106, 176};
  auto line = [&](Image& d, float x, float y) {
    Path p;
    p.moveTo(x + 2.3f, y + 3.1f);
    p.lineTo(x + 300.6f, y + 152.4f);
    strokePath(d, p, StrokeOptions{1.5f}, ink, true);
  };
  const int64_t bytes0 = testing::shapeTileBytes(), bakes0 = testing::shapeTileBakes();
  auto [plain, fast] = both([] { return patterned(420, 260); },
                            [&](Image& d) {
                              line(d, 10, 20);
                              line(d, 95.4f, 80.7f);
                            },
                            testing::setShapeTiles);
  const int64_t made = testing::shapeTileBakes() - bakes0;
  ASSERT_GE(made, 1);
  const Diff d = diff(plain, fast);
  EXPECT_LE(d.most, 3) << " at " << d.x << "," << d.y;
  EXPECT_LT(testing::shapeTileBytes() - bytes0, made * 300 * 152 * 4 / 5) << "a fifth of its box at most";
  test::savePicture(fast, "tiles-slanting-line");
}

TEST_F(ShortcutTest, ATileIsMadeOnceAndTheCacheStaysBounded) {
  Image img = patterned(300, 200);
  const int64_t before = testing::shapeTileBakes();
  for (int i = 0; i < 40; i++) fillCircle(img, float(10 + (i % 10) * 25), float(20 + (i / 10) * 40), 9, Color{255, 0, 0, 180}, true);
  EXPECT_EQ(testing::shapeTileBakes() - before, 1);
  // A colour is another tile.
  fillCircle(img, 50, 50, 9, Color{0, 0, 255, 180}, true);
  EXPECT_EQ(testing::shapeTileBakes() - before, 2);
  // Bounded: many shapes keep only the newest, and an evicted one is made again, right.
  testing::setShapeTileLimit(4);
  for (int r = 2; r < 14; r++) fillCircle(img, 150, 100, float(r), Color{0, 90, 0, 255}, true);
  EXPECT_LE(testing::shapeTileCount(), 4u);
  auto [plain, fast] = both([] { return patterned(60, 60); },
                            [](Image& d) { fillCircle(d, 30, 30, 9, Color{255, 0, 0, 180}, true); },
                            testing::setShapeTiles);
  EXPECT_LE(diff(plain, fast).most, 3);
}

// A tile no frame drew for a while goes; those drawn stay, and one drawn
// again is made again, right.
TEST_F(ShortcutTest, TilesNoFrameDrawsAreLetGo) {
  Image img = patterned(120, 80);
  auto frame = [&](std::initializer_list<Color> colours) {
    testing::beginListedFrame();
    for (Color c : colours) fillCircle(img, 40, 40, 9, c, true);
    testing::endListedFrame();
  };
  const Color red{255, 0, 0, 180}, blue{0, 0, 255, 180};
  for (int f = 0; f < 61; f++) frame({});  // earlier tests' tiles go first
  const size_t none = testing::shapeTileCount();
  const int64_t bakes = testing::shapeTileBakes();
  frame({red, blue});
  EXPECT_EQ(testing::shapeTileCount(), none + 2);
  for (int f = 0; f < 60; f++) frame({red});
  EXPECT_EQ(testing::shapeTileCount(), none + 2) << "unseen for 60 frames: kept still";
  frame({red});
  EXPECT_EQ(testing::shapeTileCount(), none + 1) << "the blue one went, the red one stays";
  EXPECT_EQ(testing::shapeTileBakes() - bakes, 2);
  frame({blue});
  EXPECT_EQ(testing::shapeTileBakes() - bakes, 3) << "made again";
  auto [plain, fast] = both([] { return patterned(60, 60); },
                            [&](Image& d) { fillCircle(d, 30, 30, 9, blue, true); }, testing::setShapeTiles);
  EXPECT_LE(diff(plain, fast).most, 3);
}

// The lines, circles and rectangles kept by their parameters: a frame drawn
// again from what was kept is the frame drawn anew, byte for byte, also
// after a parameter changes, into a part of the target, outside it, and once
// the tiles were dropped from the cache.
TEST_F(ShortcutTest, ShapesKeptByTheirParametersGiveTheirOwnPixels) {
  auto frame = [](Image& d, float dx, Color ink, float w) {
    strokeLine(d, 4 + dx, 6, 60, 38.5f, w, ink, true);
    strokeLine(d, 10, 50, 90, 50, 1, ink, false);
    strokeLine(d, -20, 70, 30 + dx, 90, w, ink, true);  // partly outside
    fillCircle(d, 120 + dx, 30, 9.4f, ink, true);
    fillCircle(d, 150, 70, 3, Color{255, 60, 60, 255}, true);
    fillRectV(d, 100.5f, 80.25f, 40, 12, ink, true);
    strokeRectV(d, 8.5f, 100.5f, 70 + dx, 40, 2, ink, true);
    fillCircle(d, 400, 400, 5, ink, true);  // outside altogether
    Image part = d.subImage(IntRect{100, 100, 180, 150});
    strokeLine(part, 90, 95, 170, 145, w, ink, true);
    fillCircle(part, 175, 120, 12, ink, true);  // cut by the part's edge
  };
  struct drawCase {
    const char* name;
    float dx;
    Color ink;
    float w;
  } cases[] = {
      {"as kept", 0, {210, 140, 60, 200}, 2.5f},
      {"moved by a fraction", 0.3f, {210, 140, 60, 200}, 2.5f},
      {"another colour", 0, {20, 140, 250, 255}, 2.5f},
      {"another width", 0, {210, 140, 60, 200}, 1.2f},
  };
  for (const drawCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::setShapeMemo(false);
    Image plain = patterned(180, 150);
    frame(plain, c.dx, c.ink, c.w);
    testing::setShapeMemo(true);
    for (int round = 0; round < 2; round++) {
      const int64_t hits = testing::shapeMemoHits();
      Image kept = patterned(180, 150);
      frame(kept, c.dx, c.ink, c.w);
      const Diff d = diff(plain, kept);
      EXPECT_EQ(d.most, 0) << "round " << round << " at " << d.x << "," << d.y;
      // Every shape but the first round's of a new parameter came from what was kept.
      if (round == 1) EXPECT_GE(testing::shapeMemoHits() - hits, 9);
      if (round == 1 && c.dx == 0 && c.w == 2.5f) test::savePicture(kept, "tiles-kept-shapes");
    }
  }
  // Tiles dropped from the cache between the draws: the kept keys find
  // nothing, and the shapes are made anew.
  testing::setShapeMemo(false);
  Image plain = patterned(180, 150);
  frame(plain, 0, cases[0].ink, cases[0].w);
  testing::setShapeMemo(true);
  testing::setShapeTileLimit(1);
  Image kept = patterned(180, 150);
  frame(kept, 0, cases[0].ink, cases[0].w);
  EXPECT_EQ(diff(plain, kept).most, 0);
}

// A Mesh keeps the handles of its tiles: a draw through a handle is the draw
// by the cache's key, byte for byte, also once the handle's tile was dropped
// and its place in the cache taken by another colour's tile.
TEST_F(ShortcutTest, MeshTileHandlesDrawWhatTheKeysDraw) {
  Path ring;
  for (int k = 0; k < 7; k++) ring.arc(0, 0, 8.6f, k * 0.9f, k * 0.9f + 0.5f);
  Mesh m;
  m.stroke(ring, StrokeOptions{2.2f, LineCap::round}, true);
  // More colours than a mesh keeps handles for, each drawn again and again.
  std::vector<Color> inks;
  for (int i = 0; i < 20; i++)
    inks.push_back(Color{uint8_t(40 + 9 * i), uint8_t(200 - 7 * i), uint8_t(30 + 11 * i), uint8_t(i % 3 ? 255 : 160)});
  auto frame = [&](Image& d) {
    for (int k = 0; k < 70; k++)
      m.draw(d, float(12 + (k % 10) * 22) + 0.3f * float(k % 3), float(12 + (k / 10) * 20), inks[size_t(k * 7) % inks.size()]);
  };
  testing::setMeshTileHandles(false);
  Image byKey = patterned(240, 150);
  frame(byKey);
  testing::setMeshTileHandles(true);
  const int64_t hits = testing::meshTileHandleHits();
  Image byHandle = patterned(240, 150);
  frame(byHandle);
  const Diff d = diff(byKey, byHandle);
  EXPECT_EQ(d.most, 0) << d.x << "," << d.y;
  EXPECT_GT(testing::meshTileHandleHits() - hits, 35);
  test::savePicture(byHandle, "tiles-mesh-handles");

  struct dropCase {
    const char* name;
    std::function<void()> drop;
  } cases[] = {
      {"dropped for a newer tile", [] { testing::setShapeTileLimit(1); }},
      {"cache emptied", [] { testing::setOwnTileFill(true); }},
  };
  for (const dropCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::setShapeTileLimit(0);
    testing::setOwnTileFill(true);  // empty: the first tile takes the first place
    Image first = patterned(40, 40);
    m.draw(first, 20, 20, inks[0]);
    c.drop();
    Image other = patterned(40, 40);
    m.draw(other, 20, 20, inks[4]);  // takes the place the first tile had
    Image again = patterned(40, 40);
    m.draw(again, 20, 20, inks[0]);
    EXPECT_EQ(diff(first, again).most, 0);
    EXPECT_GT(diff(other, again).most, 20);
  }
}

TEST_F(ShortcutTest, MeshFromItsTileMovesAsAWhole) {
  Path ring;
  for (int k = 0; k < 9; k++) ring.arc(0, 0, 11.3f, k * 0.7f, k * 0.7f + 0.4f);
  Mesh m;
  m.stroke(ring, StrokeOptions{1.8f}, true);
  const Color ink{230, 120, 30, 220};
  // On whole pixels the copy is the plain draw.
  auto [plain, fast] = both([] { return patterned(120, 80); },
                            [&](Image& d) {
                              m.draw(d, 20, 20, ink);
                              m.draw(d, 60, 30, ink);
                              m.draw(d, 110, 75, ink);  // partly outside
                              m.draw(d, 40, 50, Color{20, 200, 240, 255});
                            },
                            testing::setShapeTiles);
  const Diff d = diff(plain, fast);
  EXPECT_LE(d.most, 3) << d.x << "," << d.y;
  test::savePicture(fast, "tiles-mesh");
  // A fraction moves the whole shape to the nearest whole pixel, as a sprite.
  Image at = patterned(60, 60), near = patterned(60, 60);
  m.draw(at, 30.4f, 29.6f, ink);
  m.draw(near, 30, 30, ink);
  EXPECT_EQ(diff(at, near).most, 0);
  // A new stroke is a new shape, not the old tile.
  Mesh other = m;
  Path line;
  line.moveTo(-10, 0);
  line.lineTo(10, 0);
  other.stroke(line, StrokeOptions{3}, true);
  auto [p2, f2] = both([] { return patterned(60, 60); }, [&](Image& d) { other.draw(d, 30, 30, ink); },
                       testing::setShapeTiles);
  EXPECT_LE(diff(p2, f2).most, 3);
}

// A new tile's coverage worked out by the engine is SDL's own fill of the
// same triangles, byte for byte: the long sides of wide outlines in both
// projections (slanted two to one, and upright, which SDL fills partly as
// rectangles and so keeps), of several widths, from corners at fractions of
// a pixel; rings and filled shapes whose triangles meet and overlap; drawn
// over transparency, where a copy's alpha is the tile's own.
TEST_F(ShortcutTest, ATileFilledByTheEngineIsSdlsFill) {
  struct side {
    float dx, dy;
  };
  // Half an area's diamond at the middle zooms and a small one; the flat
  // view's upright sides; a steep and a shallow odd slope.
  const side sides[] = {{234.5f, 117.25f}, {-234.5f, 117.25f}, {30, -15}, {-30, -15},
                        {0, 180},          {200, 0},           {17, 90},  {150, 7}};
  const float widths[] = {1, 1.5f, 2.25f, 3.5f};
  const float fractions[] = {0, 0.25f, 0.5f, 0.75f};
  const Color ink{124, 194, 106, 161};
  auto run = [](int w, int h, const std::function<void(Image&)>& draw) {
    Image out[2];
    for (bool own : {false, true}) {
      testing::setOwnTileFill(own);
      out[own] = Image::create(w, h);
      draw(out[own]);
    }
    return std::pair{out[0], out[1]};
  };
  const int64_t filled = testing::ownTileFills();
  for (const side& sd : sides)
    for (float w : widths)
      for (float f : fractions) {
        const int iw = int(std::abs(sd.dx)) + 12, ih = int(std::abs(sd.dy)) + 12;
        auto [sdl, own] = run(iw, ih, [&](Image& d) {
          Path p;
          p.moveTo(f, 0.5f * f);
          p.lineTo(f + sd.dx, 0.5f * f + sd.dy);
          StrokeOptions so;
          so.width = w;
          Mesh m;
          m.stroke(p, so, true);
          m.draw(d, float(iw) / 2 - sd.dx / 2, float(ih) / 2 - sd.dy / 2, ink);
        });
        const Diff df = diff(sdl, own);
        EXPECT_EQ(df.most, 0) << "side " << sd.dx << "," << sd.dy << " width " << w << " from " << f << " at " << df.x
                              << "," << df.y;
      }
  EXPECT_GE(testing::ownTileFills() - filled, 6 * 4 * 4) << "the slanted sides were not filled by the engine";
  const std::pair<const char*, std::function<void(Image&)>> shapes[] = {
      {"ring",
       [](Image& d) {
         Path ring;
         ring.arc(0, 0, 40.3f, 0, 6.2f);
         ring.close();
         Mesh m;
         m.stroke(ring, StrokeOptions{2.6f}, true);
         m.draw(d, 100.4f, 80.7f, Color{230, 120, 30, 220});
       }},
      {"disc", [](Image& d) { fillCircle(d, 200.3f, 120.6f, 33.7f, Color{20, 60, 240, 255}, true); }},
      {"joined",
       [](Image& d) {
         Path p;
         p.moveTo(20.2f, 200.7f), p.lineTo(140.6f, 140.1f), p.lineTo(260.3f, 200.4f);
         p.lineTo(140.5f, 260.9f), p.close();
         strokePath(d, p, StrokeOptions{4.5f, LineCap::butt, LineJoin::round}, Color{250, 250, 250, 130}, true);
       }},
  };
  for (const auto& [name, draw] : shapes) {
    auto [sdl, own] = run(300, 280, draw);
    const Diff df = diff(sdl, own);
    EXPECT_EQ(df.most, 0) << name << " at " << df.x << "," << df.y;
    test::savePicture(own, std::string("tiles-own-fill-") + name);
  }
}

// A ring that turns is a new shape each frame: its tile, made in the frame,
// is copied by the engine's own blending in that same frame (it keeps the
// pixels it was made from), with the bytes SDL's copies give.
TEST_F(ShortcutTest, ATileMadeInAFrameIsBlendedByTheEngineInIt) {
  std::vector<uint8_t> got[2][2];
  for (int on : {0, 1}) {
    testing::setOwnCopies(on != 0);
    Image dst = patterned(200, 160);
    for (int frame = 0; frame < 2; frame++) {
      Path ring;
      for (int k = 0; k < 9; k++) ring.arc(0, 0, 6.4f, k * 0.7f + frame * 0.3f, k * 0.7f + 0.4f + frame * 0.3f);
      Mesh m;
      m.stroke(ring, StrokeOptions{1.6f}, true);
      const int64_t own = testing::ownCopies(), bakes = testing::shapeTileBakes();
      testing::beginListedFrame();
      for (int i = 0; i < 60; i++)
        m.draw(dst, float(8 + i * 29 % 190), float(8 + i * 17 % 150), i % 3 ? Color{230, 120, 30, 220} : Color{40, 200, 90, 255});
      testing::endListedFrame();
      got[on][frame] = dst.readPixels();
      EXPECT_EQ(testing::shapeTileBakes() - bakes, 2) << "frame " << frame << ": the ring's two colours, new";
      if (on) EXPECT_GE(testing::ownCopies() - own, 60) << "frame " << frame;
    }
  }
  for (int frame = 0; frame < 2; frame++) EXPECT_EQ(got[0][frame], got[1][frame]) << "frame " << frame;
}

// A shade's alpha worked out by the software renderer's rules is the alpha
// its triangles leave in a clear picture, byte for byte: a map-wide shade
// with holes (the flat view's upright squares, whose bands SDL fills as
// rectangles; the isometric view's diamonds), holes that overlap or cross
// the box's edge, corners off the pixel grid and a box smaller than the
// shape; a shade small enough for a shape tile, which is drawn as a copy of
// one, is left to that.
TEST_F(ShortcutTest, AnEvenOddCoverageIsTheAlphaSdlLeaves) {
  auto square = [](Path& p, float x, float y, float r, bool iso) {
    if (iso) {
      p.moveTo(x, y - r / 2), p.lineTo(x + r, y), p.lineTo(x, y + r / 2), p.lineTo(x - r, y);
    } else {
      p.moveTo(x - r, y - r), p.lineTo(x + r, y - r), p.lineTo(x + r, y + r), p.lineTo(x - r, y + r);
    }
    p.close();
  };
  auto shade = [&](bool iso, float f, float x0, float y0, float x1, float y1) {
    Path p;
    p.moveTo(x0, y0), p.lineTo(x1, y0), p.lineTo(x1, y1), p.lineTo(x0, y1), p.close();
    const float w = x1 - x0, h = y1 - y0;
    square(p, x0 + w * 0.3f + f, y0 + h * 0.4f + f / 3, h * 0.12f, iso);
    square(p, x0 + w * 0.36f + f, y0 + h * 0.45f, h * 0.1f, iso);  // overlaps the one before
    square(p, x0 + w * 0.7f, y0 + h * 0.6f - f, h * 0.2f, iso);
    square(p, x0 + f, y0 + h * 0.5f, h * 0.15f, iso);  // across the edge
    return p;
  };
  struct box {
    IntRect r;
    float x0, y0, x1, y1;
  };
  const box boxes[] = {{{0, 40, 1100, 701}, 0.3f, 40.2f, 1099.6f, 700.6f},
                       {{200, 100, 800, 500}, 0.3f, 40.2f, 1099.6f, 700.6f},
                       {{10, 10, 311, 251}, 10.4f, 10.7f, 310.2f, 250.5f}};
  for (const box& b : boxes)
    for (bool iso : {false, true})
      for (float f : {0.0f, 0.37f})
        for (uint8_t a : {uint8_t(96), uint8_t(255)}) {
          const Path p = shade(iso, f, b.x0, b.y0, b.x1, b.y1);
          Image mask = Image::create(b.r.x1, b.r.y1);
          Image in = mask.subImage(b.r);
          fillPathEvenOdd(in, p, Color{0, 0, 0, a}, true);
          const std::vector<uint8_t> px = in.readPixels();
          std::vector<uint8_t> got;
          if (b.x1 - b.x0 <= 512) {
            EXPECT_FALSE(evenOddCoverage(p, a, b.r, got)) << "a shape tile's copy rounds otherwise";
            continue;
          }
          ASSERT_TRUE(evenOddCoverage(p, a, b.r, got)) << iso << " " << f;
          ASSERT_EQ(got.size() * 4, px.size());
          size_t differ = 0, first = SIZE_MAX;
          for (size_t i = 0; i < got.size(); i++)
            if (got[i] != px[i * 4 + 3]) differ++, first = std::min(first, i);
          EXPECT_EQ(differ, 0u) << "box " << b.r.x0 << "," << b.r.y0 << " iso " << iso << " f " << f << " alpha "
                                << int(a) << ": first at " << first % size_t(b.r.width()) << ","
                                << first / size_t(b.r.width());
        }
}

TEST_F(ShortcutTest, TintedTextGivesThePlainPixels) {
  Face face(test::builtInFont(), 17);
  ASSERT_TRUE(face);
  ColorScale gold, faint;
  gold.scaleWithColor(Color{246, 220, 138, 255});
  faint.scaleWithColor(Color{120, 200, 255, 140});
  auto [plain, fast] = both([] { return patterned(320, 90); },
                            [&](Image& d) {
                              drawText(d, "Harbour 1,250", face, 4, 4, gold);
                              drawText(d, "Harbour 1,250", face, 4, 30, faint);
                              // Glyphs new to the page after it was tinted.
                              drawText(d, "QXZ jqy #@%", face, 160, 4, gold);
                              drawText(d, "white", face, 160, 30, ColorScale{});
                              drawText(d, "→ ✓", face, 160, 56, faint);  // from the fallback font
                            },
                            testing::setTintedGlyphs);
  const Diff d = diff(plain, fast);
  EXPECT_LE(d.most, 3) << d.x << "," << d.y;
  EXPECT_GT(testing::tintedGlyphBytes(), 0);
  test::savePicture(fast, "tinted-text");
}

// Glyph pages (and their tinted copies) only as tall as their rows give the
// bytes of pages made at their whole side: grown as shelves are added, in a
// listed frame after text from the shorter picture was listed (with a glyph
// placed on it for that text, still to go up at the send), and when the page
// itself grows past its side.
TEST_F(ShortcutTest, FittedGlyphPagesGiveTheWholePagesPixels) {
  auto font = embed::font().open("Mplus1-Regular.otf");
  ASSERT_TRUE(font);
  // Kana, each a glyph of its own: n of them from the k-th on.
  auto kana = [](int k, int n) {
    std::string s;
    for (int i = k; i < k + n; i++) {
      const uint32_t cp = i < 86 ? 0x3041 + uint32_t(i) : 0x30A1 + uint32_t(i - 86);
      s += char(0xE0 | (cp >> 12));
      s += char(0x80 | ((cp >> 6) & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    }
    return s;
  };
  ColorScale gold, faint;
  gold.scaleWithColor(Color{246, 220, 138, 255});
  faint.scaleWithColor(Color{120, 200, 255, 140});
  auto run = [&](bool fitted, bool listed, int64_t& tinted) {  // tinted: bytes after the first two lines
    testing::setFittedGlyphPages(fitted);
    auto src = FontSource::fromBytes(*font);  // an atlas of its own: every glyph is new
    EXPECT_TRUE(src);
    Face face(*src, 30);  // eight glyphs a shelf, eight shelves a 256 × 256 page
    Image dst = patterned(480, 460);
    const int64_t tinted0 = testing::tintedGlyphBytes();
    if (listed) testing::beginListedFrame();
    drawText(dst, "Harbour", face, 4, 2, gold);
    // Digits on the first shelf (no comma: a short glyph starts a shelf of
    // its own), drawn from the same tinted picture, up at the send.
    drawText(dst, "Harbour 1250", face, 4, 36, gold);
    tinted = testing::tintedGlyphBytes() - tinted0;
    for (int i = 0; i < 2; i++)  // shelves below the picture's rows
      drawText(dst, kana(12 * i, 12), face, 4, 70 + 34 * i, i % 2 ? gold : ColorScale{});
    drawText(dst, "Harbour 1,250 qj", face, 200, 2, gold);
    if (listed) testing::endListedFrame();
    // Enough more glyphs to outgrow the page's side, in a frame of its own.
    if (listed) testing::beginListedFrame();
    drawText(dst, "Harbour", face, 240, 36, faint);
    for (int i = 0; i < 8; i++)
      drawText(dst, kana(24 + 14 * i, 14), face, 4, 140 + 34 * i, i % 2 ? faint : gold);
    drawText(dst, "Harbour 1,250 qj", face, 200, 104, gold);
    if (listed) testing::endListedFrame();
    if (listed) test::savePicture(dst, fitted ? "fitted-glyph-pages" : "whole-glyph-pages");
    return dst.readPixels();
  };
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "straight");
    int64_t wholeTints = 0, fittedTints = 0;
    const auto whole = run(false, listed, wholeTints);
    const auto fitted = run(true, listed, fittedTints);
    EXPECT_TRUE(whole == fitted);
    // The tinted copy of the first two lines: the page's rows, not its side.
    EXPECT_GT(fittedTints, 0);
    EXPECT_LE(fittedTints * 2, wholeTints);
  }
}

// An opaque picture with clear and half-clear corners, a half-clear band and
// a clear hole, as a panel with rounded corners and a window in it.
Image panel(int w, int h, uint8_t shade) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      p[0] = uint8_t(shade + x % 50), p[1] = uint8_t(90 + y % 60), p[2] = shade;
      const int cx = std::min(x, w - 1 - x), cy = std::min(y, h - 1 - y);
      uint8_t a = 255;
      if (cx + cy < 2) a = 0;
      else if (cx + cy < 5) a = 128;
      if (y >= 40 && y < 50) a = 100;
      if (x >= 60 && x < 90 && y >= 70 && y < 100) a = 0;
      p[3] = a;
    }
  return Image::fromRGBA(w, h, px);
}

TEST_F(ShortcutTest, OpaquePartsGiveThePlainPixels) {
  Image pic = panel(180, 130, 70);
  auto frame = [&](Image& d) {
    DrawImageOptions op;
    op.geoM.translate(13, 9);
    d.drawImage(pic, op);
    DrawImageOptions part;  // a part of it, partly outside
    part.geoM.translate(150, 100);
    d.drawImage(pic.subImage(IntRect{20, 30, 170, 120}), part);
  };
  for (int round = 0; round < 2; round++) {
    // The first copy of a version is sent whole, the later ones in parts.
    auto [plain, fast] = both([] { return patterned(260, 200); },
                              [&](Image& d) {
                                frame(d);
                                frame(d);
                              },
                              testing::setOpaqueParts);
    const Diff d = diff(plain, fast);
    EXPECT_EQ(d.most, 0) << "round " << round << " at " << d.x << "," << d.y;
    test::savePicture(fast, "opaque-parts");
    // A picture changed since: its old parts must not be used.
    Image top = pic.subImage(IntRect{0, 0, 180, 20});
    top.fill(Color{0, 0, 0, 0});
    pic.fillRect(100, 60, 30, 30, Color{250, 250, 0, 255});
  }
}

}  // namespace
}  // namespace qm::engine
