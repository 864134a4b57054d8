// The fog layer: when it is drawn at all (the margin, the cell cap, the
// world's low edges, full vision), the floor under a lone unseen cell, the
// skin's density and colours, the drift with the tick, the frames that
// repeat while the layer's bytes stay, and the blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"

#include "internal/desk/kit/skin.h"
#include "internal/desk/map/fog.h"
#include "internal/desk/map/map_testing.h"
#include "internal/desk/map/overview_testing.h"
#include "internal/desk/play/layout.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The skin's part of the layer: the deep and the light colour and the density.
struct fogLook {
  RGBA deep{12, 15, 28, 255}, light{70, 81, 110, 255};
  double d = 0.8;
};

// The layer as the algorithm reads, a pixel at a time.
struct plainLayer {
  std::vector<uint8_t> pre;     // RGBA: the colour premultiplied by the intensity, and the alpha, each cut to 255
  std::vector<uint8_t> colour;  // RGBA: the colour before the intensity
  int64_t cells = 0;            // the grid's size
};

// Empty bytes when no layer is drawn.
plainLayer plainFogLayer(const playScene& s, int64_t tick, rect R, const fogLook& look = {}) {
  plainLayer out;
  int64_t x0, y0, x1, y1;
  if (s.iso) {
    const double tw = isoScale * s.cell, th = tw / 2;
    const int64_t r = int64_t(std::ceil(0.5 * R.w / tw + 0.5 * R.h / th));
    x0 = int64_t(std::floor(s.cx)) - r - 1, x1 = int64_t(std::floor(s.cx)) + r + 1;
    y0 = int64_t(std::floor(s.cy)) - r - 1, y1 = int64_t(std::floor(s.cy)) + r + 1;
  } else {
    const auto [bx, by] = s.cellAt(R.x, R.y + R.h, R);
    const auto [tx, ty] = s.cellAt(R.x + R.w, R.y, R);
    x0 = bx - 1, y0 = by - 1, x1 = tx + 1, y1 = ty + 1;
  }
  const int64_t gx0 = x0 - 3, gy0 = y0 - 3, gw = x1 - x0 + 7, gh = y1 - y0 + 7;
  out.cells = gw * gh;
  if (gw * gh > fogCellLimit) return out;
  std::vector<float> grid(size_t(gw * gh)), scratch(grid.size());
  bool any = false;
  for (int64_t j = 0; j < gh; j++)
    for (int64_t i = 0; i < gw; i++) {
      const int64_t x = gx0 + i, y = gy0 + j;
      const bool fogged = x < 0 || y < 0 || !s.m->Visible(int32_t(x), int32_t(y));
      grid[size_t(j * gw + i)] = fogged ? 1.0f : 0.0f;
      any |= fogged;
    }
  if (!any) return out;
  const std::vector<float> before = grid;
  fogBlur(grid.data(), scratch.data(), int(gw), int(gh));
  for (size_t i = 0; i < grid.size(); i++)
    if (before[i] == 1) grid[i] = std::max(grid[i], fogFloor);
  auto smooth = [](double v, double lo, double span) {
    if (v <= lo) return 0.0;
    if (v >= lo + span) return 1.0;
    const double e = (v - lo) / span;
    return e * e * (3 - 2 * e);
  };
  const float t = float(0.0035 * double(tick));
  for (int j = 0; j < int(std::ceil(R.h / 5)); j++)
    for (int i = 0; i < int(std::ceil(R.w / 5)); i++) {
      const pt o = s.relCell(std::floor(R.x) + 5 * i + 2, std::floor(R.y) + 5 * j + 2, R);
      const float fx = float(s.cx + o.x), fy = float(s.cy + o.y);
      const float gx = std::clamp(fx - float(gx0), 0.0f, float(gw) - 1 - 0.000001f);
      const float gy = std::clamp(fy - float(gy0), 0.0f, float(gh) - 1 - 0.000001f);
      const int ix = int(std::floor(gx)), iy = int(std::floor(gy));
      const float ax = gx - float(ix), ay = gy - float(iy);
      auto at = [&](int x, int y) { return grid[size_t(y * gw + x)]; };
      const float base = (1 - ay) * (at(ix, iy) * (1 - ax) + at(ix + 1, iy) * ax) +
                         ay * (at(ix, iy + 1) * (1 - ax) + at(ix + 1, iy + 1) * ax);
      const float noise = 0.5f * fogNoise(0.8f * fx + t, 0.8f * fy - 0.6f * t) +
                          0.32f * fogNoise(1.9f * fx - 1.4f * t + 17, 1.9f * fy + t + 5) +
                          0.18f * fogNoise(4.3f * fx + 0.8f * t + 31, 4.3f * fy - 1.1f * t + 9);
      const float v = base + 0.7f * (noise - 0.5f);
      const double a = smooth(v, 0.3, 0.48), edge = smooth(a, 0.02, 0.28);
      const double h = std::clamp(0.12 + 1.5 * (double(noise) - 0.3) + edge * (1 - a) * 0.35, 0.0, 1.0);
      const double I = std::max(0.0, (look.d - 0.06 + 0.12 * double(noise)) * a);
      for (auto [lo, hi] : {std::pair{look.deep.r, look.light.r}, {look.deep.g, look.light.g}, {look.deep.b, look.light.b}}) {
        const double c = lo + (double(hi) - lo) * h;
        out.pre.push_back(uint8_t(std::min(255.0, c * I)));
        out.colour.push_back(uint8_t(c));
      }
      out.pre.push_back(uint8_t(std::min(255.0, 255 * I)));
      out.colour.push_back(255);
    }
  return out;
}

// The engine blends straight colours: the layer's bytes are those that the
// alpha scales back to the premultiplied ones, rounded; a clear pixel keeps
// the colour before the intensity.
std::vector<uint8_t> straightOf(const plainLayer& l) {
  std::vector<uint8_t> out(l.pre.size());
  for (size_t i = 0; i < l.pre.size(); i += 4) {
    const int a = l.pre[i + 3];
    for (int k = 0; k < 3; k++)
      out[i + k] = a ? uint8_t(std::min(255.0, std::floor(l.pre[i + k] * 255.0 / a + 0.5))) : l.colour[i + k];
    out[i + 3] = uint8_t(a);
  }
  return out;
}

// Whether the layer's eight-lane paths run here (the processor has AVX2).
bool wideRows() {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

class mapFog : public testing::mapDrawTest {
 protected:
  void TearDown() override {
    activeSkin = nullptr;
    fogAllowWide(true);
    fogAllowOctaveRows(true);
    fogComparePointsAlways(false);
    mapDrawTest::TearDown();
  }
  // The fog alone over a w × h map; drawn tells whether a layer was made.
  Image fog(bool iso, double cx, double cy, double cell, int w, int h, bool* drawn = nullptr) {
    s->iso = iso, s->cx = cx, s->cy = cy, s->cell = cell;
    s->fog.reset();
    Image img = canvas(w, h);
    drawFog(*s, g, img, rect{0, 0, double(w), double(h)});
    if (drawn) *drawn = s->fog && s->fog->layer;
    return img;
  }
  // The largest value of one channel over the layer.
  int most(int channel) const {
    int m = 0;
    for (size_t i = channel; i < s->fog->pix.size(); i += 4) m = std::max(m, int(s->fog->pix[i]));
    return m;
  }
  int alphaAt(int i, int j) const { return s->fog->pix[(size_t(j) * s->fog->bw + i) * 4 + 3]; }
  // The look "game.fog" of the active skin.
  static void skinWith(double shadow, std::string fill, std::string fill2 = "") {
    skin::State st;
    st.Shadow = shadow;
    st.Fill = std::move(fill);
    st.Fill2 = std::move(fill2);
    auto p = std::make_shared<skin::Profile>();
    p->Elements = {{"game.fog", {{"normal", st}}}};
    auto store = std::make_shared<skin::Store>();
    store->Replace({{"default", p}}, "default");
    activeSkin = store;
  }
};

TEST_F(mapFog, WhenTheLayerIsDrawn) {
  struct row {
    const char* name;
    bool iso;
    double cx, cy, cell;
    int w, h;
    json visible;  // null: fog not in force
    bool drawn;
  } rows[] = {
      {"full vision away from the edges", false, 100, 100, 20, 200, 150, nullptr, false},
      {"full vision near the low edge", false, 3, 50, 20, 200, 150, nullptr, true},
      {"full vision near the low edge, isometric", true, 50, 2, 20, 200, 150, nullptr, true},
      {"every cell seen", false, 100, 100, 20, 200, 150, json{{0, 0, 400, 400}}, false},
      // The view's cells run from x 94; the grid reaches three further, to 91.
      {"an unseen cell three beyond the view", false, 100, 100, 20, 200, 150, json{{0, 0, 90, 400}, {92, 0, 400, 400}}, true},
      {"an unseen cell four beyond the view", false, 100, 100, 20, 200, 150, json{{0, 0, 89, 400}, {91, 0, 400, 400}}, false},
      {"a grid under the cap", false, 400, 400, 1, 600, 600, json{{0, 0, 10, 10}}, true},
      {"a grid over the cap", false, 400, 400, 1, 700, 600, json{{0, 0, 10, 10}}, false},
      {"a map 4 px wide", false, 3, 3, 20, 4, 150, nullptr, false},
  };
  for (const row& c : rows) {
    fresh();
    if (!c.visible.is_null()) load(json::array(), c.visible, {-10, -10, 1200, 1200});
    bool drawn = false;
    fog(c.iso, c.cx, c.cy, c.cell, c.w, c.h, &drawn);
    EXPECT_EQ(drawn, c.drawn) << c.name;
  }
  // Beyond the world's low edge the fog lies thick; well inside it there is none.
  fresh();
  g.frame = 0;
  fog(false, 3, 50, 20, 200, 150);
  EXPECT_GT(alphaAt(0, 15), 20);
  EXPECT_LT(alphaAt(38, 15), 20);
}

TEST_F(mapFog, ALoneUnseenCellAlwaysShowsAndTheCloudsDriftWithTheTick) {
  // Everything seen but (50, 50), at the view's centre.
  load(json::array(), json{{0, 0, 49, 400}, {51, 0, 400, 400}, {50, 0, 50, 49}, {50, 51, 50, 400}});
  std::vector<uint8_t> first;
  for (int64_t tick : {0, 0, 100, 777, 5000}) {
    g.frame = tick;
    fog(false, 50, 50, 40, 200, 200);
    const fogState& f = *s->fog;
    // The layer pixel over the cell's centre (screen 100, 100).
    EXPECT_GT(alphaAt(20, 20), 0) << tick;
    if (first.empty()) {
      first = f.pix;
    } else if (tick == 0) {
      EXPECT_EQ(f.pix, first) << "no ticks, no drift";
    } else {
      EXPECT_NE(f.pix, first) << tick;
    }
  }
}

TEST_F(mapFog, TheSkinSetsDensityAndColours) {
  load(json::array(), json{{1000, 1000, 1001, 1001}});  // nothing near is seen
  fog(false, 50, 50, 20, 200, 150);
  const int builtIn = most(3);
  EXPECT_LE(most(0), 70) << "between the built-in colours";
  EXPECT_LT(builtIn, 255);  // density 0.8
  EXPECT_GT(builtIn, 180);
  skinWith(1.5, "#ff0000");
  fog(false, 50, 50, 20, 200, 150);
  EXPECT_EQ(most(3), 255);  // density cut to 1
  EXPECT_GT(most(0), 150) << "the skin's deep colour";
  skinWith(-1, "not a colour");
  fog(false, 50, 50, 20, 200, 150);
  EXPECT_EQ(most(3), builtIn);
  EXPECT_LE(most(0), 70) << "the default colours";

  EXPECT_EQ(fogRGB("", {1, 2, 3, 255}), (RGBA{1, 2, 3, 255}));
  EXPECT_EQ(fogRGB("zz", {1, 2, 3, 255}), (RGBA{1, 2, 3, 255}));
  EXPECT_EQ(fogRGB("#46516e", {1, 2, 3, 255}), (RGBA{70, 81, 110, 255}));
}

// On the map the layer lays the colour premultiplied by the intensity over
// what lies under it; at density 1 the intensity of the densest fog passes
// 1, its alpha stays full and its colour grows brighter than the skin's.
TEST_F(mapFog, OnTheMapTheLayerIsThePremultipliedColourOverWhatLiesUnder) {
  load(json::array(), json{{1000, 1000, 1001, 1001}});  // nothing near is seen
  g.frame = 300;
  struct row {
    const char* name;
    double shadow;
    const char *deep, *light;
    fogLook look;
  } rows[] = {
      {"the built-in look", 0, "", "", {}},
      {"density 1, one grey", 1, "#606060", "#606060", {{96, 96, 96, 255}, {96, 96, 96, 255}, 1}},
      {"density cut to 1, two colours", 1.5, "#203040", "#c0a080", {{32, 48, 64, 255}, {192, 160, 128, 255}, 1}},
  };
  for (const row& c : rows) {
    if (c.shadow > 0)
      skinWith(c.shadow, c.deep, c.light);
    else
      activeSkin = nullptr;
    s->iso = false, s->cx = 50, s->cy = 50, s->cell = 20;
    s->fog.reset();
    const rect R{0, 0, 200, 150};
    const plainLayer want = plainFogLayer(*s, fogClock(g.frame), R, c.look);
    ASSERT_FALSE(want.pre.empty()) << c.name;
    Image img = canvas(200, 150);
    img.fill(RGBA{0, 0, 0, 255});
    drawFog(*s, g, img, R);
    testing::mapShot(img, std::string("fog-over-black-") + std::to_string(&c - rows));
    // The screen pixel at each layer pixel's centre is the premultiplied
    // colour over black, within what the engine's filtered scaling loses
    // (up to 2 %); brighter: where the colour passed the skin's.
    int wrong = 0, brighter = 0;
    for (int j = 0; j < 30; j++)
      for (int i = 0; i < 40; i++) {
        const RGBA got = img.at(5 * i + 2, 5 * j + 2);
        const size_t at = (size_t(j) * 40 + i) * 4;
        const uint8_t* p = &want.pre[at];
        const int screen[3] = {got.r, got.g, got.b};
        for (int k = 0; k < 3; k++) wrong += std::abs(screen[k] - p[k]) > 2 + p[k] / 32;
        brighter += p[3] == 255 && p[0] > want.colour[at] + 2 && got.r > want.colour[at];
      }
    EXPECT_EQ(wrong, 0) << c.name;
    if (c.look.d == 1) {
      EXPECT_GT(brighter, 0) << c.name;
    } else {
      EXPECT_EQ(brighter, 0) << c.name << ": below density 0.94 the fog never passes its colour";
    }
  }
}

TEST_F(mapFog, TheLayerIsThePlainAlgorithmsByteForByte) {
  load(json::array(), json{{0, 0, 30, 30}, {34, 3, 60, 40}, {2, 33, 9, 36}, {100, 100, 900, 900}}, {-50, -50, 1200, 1200});
  struct row {
    const char* name;
    bool iso;
    double cx, cy, cell;
    rect R;
    int64_t tick;
    int64_t cells = 0;  // the grid's size, where it is the point
  } rows[] = {
      {"flat, a fractional camera over the low edges", false, 3.37, 1.81, 23.5, {0, 0, 203, 157}, 412},
      {"flat, a fractional map rectangle", false, 31.6, 20.2, 17.25, {10.6, 7.3, 181, 122}, 90001},
      {"isometric over the low edges", true, 2.5, 4.75, 19, {0, 0, 240, 166}, 5},
      {"isometric, a fractional map rectangle", true, 33.1, 30.9, 31.3, {3.5, 1.25, 151, 97}, 123456},
      {"flat, a grid of exactly the cap", false, 400, 400, 1, {0, 0, 616, 631}, 77, fogCellLimit},
      {"far out, where the noise's points pass 2^30", false, 3e8, 2e8, 20, {0, 0, 100, 80}, 9},
      {"far out, isometric", true, 2e8, 3e8, 20, {0, 0, 100, 80}, 9},
  };
  // Both the eight-lane paths (where the processor has them) and the others.
  for (bool wide : {true, false}) {
    for (const row& c : rows) {
      fogAllowWide(wide);
      s->iso = c.iso, s->cx = c.cx, s->cy = c.cy, s->cell = c.cell;
      s->fog.reset();
      g.frame = c.tick;
      const plainLayer plain = plainFogLayer(*s, fogClock(c.tick), c.R);
      const std::vector<uint8_t> want = straightOf(plain);
      if (c.cells) {
        EXPECT_EQ(plain.cells, c.cells) << c.name;
      }
      ASSERT_FALSE(want.empty()) << c.name;
      Image img = canvas(int(std::ceil(c.R.x + c.R.w)), int(std::ceil(c.R.y + c.R.h)));
      drawFog(*s, g, img, c.R);
      ASSERT_TRUE(s->fog && s->fog->layer) << c.name;
      size_t wrong = 0;
      for (size_t i = 0; i < want.size(); i++) wrong += s->fog->pix[i] != want[i];
      EXPECT_EQ(wrong, 0u) << c.name << (wide ? "" : ", four lanes");
      EXPECT_EQ(s->fog->pix.size(), want.size()) << c.name;
    }
  }
}

// The isometric layer's first octave taken from its lattice rows is the
// one hashed at each pixel's corners, byte for byte: at the smallest zoom
// (the most lattice steps across eight lanes it takes), at larger ones, over
// fractional map rectangles and the world's low edges, and over negative
// lattice rows and columns; at a zoom too small for them (or far out, where
// the points leave the tables) the rows are not made.
TEST_F(mapFog, TheIsometricFirstOctavesRowsAreItsHashedCorners) {
  load(json::array(), json{{0, 0, 30, 30}, {34, 3, 60, 40}, {2, 33, 9, 36}}, {-50, -50, 1200, 1200});
  struct row {
    const char* name;
    double cx, cy, cell;
    rect R;
    int64_t tick;
    bool rows;  // made
  } rows[] = {
      {"the smallest zoom", 30, 30, minCell(true, rect{0, 0, 1600, 900}), {0, 0, 1600, 900}, 48, true},
      {"a fractional camera and map rectangle", 33.37, 29.81, 23.25, {3.5, 1.25, 331, 207}, 123456, true},
      {"a high zoom", 31.6, 18.2, 64, {0, 0, 420, 260}, 7, true},
      {"over the low edges, negative lattice rows", 1.3, 0.7, 21, {0, 0, 403, 251}, 90001, true},
      {"a zoom too small for the rows", 30, 30, 6, {0, 0, 240, 166}, 16, false},
      {"far out", 2e8, 3e8, 20, {0, 0, 100, 80}, 9, false},
  };
  for (const row& c : rows) {
    std::vector<uint8_t> got[2];
    for (int on : {1, 0}) {
      fogAllowOctaveRows(on != 0);
      s->iso = true, s->cx = c.cx, s->cy = c.cy, s->cell = c.cell;
      s->fog.reset();
      g.frame = c.tick;
      Image img = canvas(int(std::ceil(c.R.x + c.R.w)), int(std::ceil(c.R.y + c.R.h)));
      drawFog(*s, g, img, c.R);
      ASSERT_TRUE(s->fog && s->fog->layer) << c.name;
      if (on) {
        EXPECT_EQ(fogLastIsoPaint().octaveRows, c.rows && wideRows()) << c.name;
      }
      got[on] = s->fog->pix;
    }
    size_t wrong = 0;
    for (size_t i = 0; i < got[0].size(); i++) wrong += got[0][i] != got[1][i];
    EXPECT_EQ(wrong, 0u) << c.name;
    EXPECT_EQ(got[0].size(), got[1].size()) << c.name;
  }
}

// The eight-lane rows compare with their diagonals' only the points on
// diagonals where one can round apart: along a long run of the keys' steps
// and fractional moves at two zooms, they find every point apart that
// comparing them all finds, and the layers are the same.
TEST_F(mapFog, TheRowsComparePointsWhereverOneRoundsApart) {
  if (!wideRows()) GTEST_SKIP() << "no eight-lane paths here";
  load(json::array(), json{{0, 0, 30, 30}, {34, 3, 60, 40}, {2, 33, 9, 36}}, {-50, -50, 1200, 1200});
  const rect R{0, 0, 230, 150};
  Image img = canvas(230, 150);
  int found = 0, skipped = 0;
  for (int i = 0; i < 60; i++) {
    s->iso = true, s->cell = i % 2 ? 19 : 21;
    s->cx = 30 + 14 / s->cell * (20 + i), s->cy = 60 - s->cx;
    if (i % 7 == 6) s->cx += 0.25 * i, s->cy += 0.125 * i;
    std::vector<uint8_t> got[2];
    fogPaintFacts facts[2];
    for (int always : {0, 1}) {
      fogComparePointsAlways(always != 0);
      s->fog.reset();
      g.frame = 16 * i;
      drawFog(*s, g, img, R);
      ASSERT_TRUE(s->fog && s->fog->layer) << i;
      got[always] = s->fog->pix, facts[always] = fogLastIsoPaint();
    }
    ASSERT_TRUE(facts[1].pointsCompared);
    found += facts[1].pointsApart > 0;
    EXPECT_EQ(facts[0].pointsApart, facts[1].pointsApart) << "place " << i;
    skipped += !facts[0].pointsCompared;
    EXPECT_EQ(got[0], got[1]) << "place " << i;
  }
  EXPECT_GT(found, 0) << "no place with a point apart: the check is not exercised";
  EXPECT_GT(skipped, 0) << "no place left the comparison out";
}

// While the camera moves (by fractions of a pixel, by the arrow keys' whole
// pixels, zooming, over the world's low edges, after the sight changed) the
// kept layer is painted anew at each place and the kept grid moved along,
// byte for byte as the plain algorithm paints it there.
TEST_F(mapFog, WhileTheCameraMovesEachPlaceIsThePlainAlgorithms) {
  const json sight = json{{0, 0, 30, 30}, {34, 3, 60, 40}, {2, 33, 9, 36}};
  auto see = [&](const json& visible) {
    ASSERT_TRUE(s->m->Apply("vision", json{{"type", "vision"}, {"rect", {-50, -50, 1200, 1200}}, {"visible", visible}}.dump()));
  };
  load(json::array(), sight, {-50, -50, 1200, 1200});
  const rect R{0, 0, 230, 150};
  Image img = canvas(230, 150);
  // The eight-lane paths (where the processor has them) and the others.
  for (bool wide : {true, false}) {
    for (bool iso : {false, true}) {
      fogAllowWide(wide);
      s->iso = iso, s->fog.reset();
      see(sight);
      for (int i = 0; i < 18; i++) {
        const double key = 14.0 / 21 * (i % 4);  // the keys' step at a cell of 21
        s->cell = i < 8 ? 21 : 21 + 1.7 * (i - 7);
        s->cx = 30 + (i < 4 ? 0.25 * i : key), s->cy = 30 + (i < 4 ? 0.125 * i : -key);
        if (i == 12 || i == 13) {  // far along the keys, where some of the isometric rows' points round apart from their diagonal's
          s->cell = i == 12 ? 21 : 19;
          s->cx = 30 + 14 / s->cell * (i == 12 ? 34 : 39), s->cy = 60 - s->cx;
        }
        if (i >= 14) {  // the keys' steps by the low edges; the sight changes at the third place
          const int at = i == 14 ? 0 : i == 17 ? 2 : 1;
          s->cell = 21, s->cx = 2.6 + 14.0 / 21 * at, s->cy = 3.1 - 14.0 / 21 * at;
          if (i == 16) see(json{{0, 0, 12, 30}, {14, 2, 40, 9}});
        }
        g.frame = 16 * (i / 3);
        // The last places under a look whose light colour is darker than its
        // deep one, at full density: the colour pass's kept spans made anew.
        fogLook look;
        if (i >= 10) {
          skinWith(1, "#c0a080", "#203040");
          look = {{192, 160, 128, 255}, {32, 48, 64, 255}, 1};
        } else {
          activeSkin = nullptr;
        }
        drawFog(*s, g, img, R);
        const std::vector<uint8_t> want = straightOf(plainFogLayer(*s, fogClock(g.frame), R, look));
        ASSERT_TRUE(s->fog && s->fog->layer && !want.empty()) << iso << " " << i;
        ASSERT_EQ(s->fog->pix.size(), want.size());
        size_t wrong = 0;
        for (size_t k = 0; k < want.size(); k++) wrong += s->fog->pix[k] != want[k];
        EXPECT_EQ(wrong, 0u) << (iso ? "isometric" : "flat") << ", place " << i << (wide ? "" : ", four lanes");
        // The grid moved along is the one made afresh there, to its last cell.
        const std::shared_ptr<fogState> kept = s->fog;
        s->fog = std::make_shared<fogState>();
        s->fog->shades = kept->shades;  // the look's spans, not made again
        drawFog(*s, g, img, R);
        const size_t n = size_t(kept->gridFor.gw) * kept->gridFor.gh;
        ASSERT_TRUE(s->fog->gridFor == kept->gridFor);
        EXPECT_TRUE(std::equal(kept->grid.begin(), kept->grid.begin() + std::ptrdiff_t(n), s->fog->grid.begin()))
            << (iso ? "isometric" : "flat") << ", place " << i;
        // The isometric view's corners of each cell a sample can start from.
        const int gw = kept->gridFor.gw, gh = kept->gridFor.gh;
        size_t cornersWrong = 0;
        for (int y = 0; iso && y + 1 < gh; y++)
          for (int x = 0; x + 1 < gw; x++)
            for (int c = 0; c < 4; c++) {
              const size_t at = 4 * (size_t(y) * gw + x) + c;
              cornersWrong += kept->corners[at] != s->fog->corners[at];
            }
        EXPECT_EQ(cornersWrong, 0u) << "place " << i;
        s->fog = kept;
      }
    }
  }
}

// A grid moved by whole cells takes the blurred cells it shares with the
// kept one from it and blurs only the bands along its edges anew: over a
// sight that changes from cell to cell (so that wherever an edge cuts the
// blur it shows), after moves each way, of one cell and of several, one
// nearly as far as the grid's size (little or nothing kept) and one past
// what the two grids share, the grid, its corners and the layer are those
// made afresh, to the last bit.
TEST_F(mapFog, AGridMovedByWholeCellsIsTheFreshOne) {
  json sight = json::array();
  for (int x = 0; x < 120; x += 2) sight.push_back({x, 0, x, 119});
  for (int y = 0; y < 120; y += 3) sight.push_back({0, y, 119, y});
  load(json::array(), sight, {-50, -50, 1200, 1200});
  const rect R{0, 0, 230, 150};
  Image img = canvas(230, 150);
  const int moves[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -1}, {-1, 1}, {3, 2}, {-4, 5}, {9, -7}, {16, 0}, {40, 0}};
  for (bool iso : {false, true}) {
    s->iso = iso, s->fog.reset();
    s->cell = 21, s->cx = 40.5, s->cy = 40.5;
    g.frame = 0;
    drawFog(*s, g, img, R);
    for (const auto& m : moves) {
      const std::string where = std::string(iso ? "isometric" : "flat") + ", moved " + std::to_string(m[0]) + ", " +
                                std::to_string(m[1]);
      const int64_t x0 = s->fog->gridFor.gx0, y0 = s->fog->gridFor.gy0;
      s->cx += m[0], s->cy += m[1];
      drawFog(*s, g, img, R);
      const std::shared_ptr<fogState> kept = s->fog;
      ASSERT_TRUE(kept->gridFogged) << where;
      EXPECT_EQ(kept->gridFor.gx0 - x0, m[0]) << where;
      EXPECT_EQ(kept->gridFor.gy0 - y0, m[1]) << where;
      s->fog = std::make_shared<fogState>();
      s->fog->shades = kept->shades;
      drawFog(*s, g, img, R);
      ASSERT_TRUE(s->fog->gridFor == kept->gridFor) << where;
      const size_t n = size_t(kept->gridFor.gw) * kept->gridFor.gh;
      size_t gridWrong = 0, cornersWrong = 0;
      for (size_t i = 0; i < n; i++) gridWrong += kept->grid[i] != s->fog->grid[i];
      const int gw = kept->gridFor.gw, gh = kept->gridFor.gh;
      for (int y = 0; iso && y + 1 < gh; y++)
        for (int x = 0; x + 1 < gw; x++)
          for (int c = 0; c < 4; c++) {
            const size_t at = 4 * (size_t(y) * gw + x) + c;
            cornersWrong += kept->corners[at] != s->fog->corners[at];
          }
      EXPECT_EQ(gridWrong, 0u) << where;
      EXPECT_EQ(cornersWrong, 0u) << where;
      EXPECT_EQ(kept->pix, s->fog->pix) << where;
      s->fog = kept;
    }
  }
}

// While the layer's bytes stay the same from one tick to the next (here:
// fogged cells only at the grid's margin, so no pixel has alpha) the loop's
// frame repeats and is dropped; a fog in sight drifts and draws once per
// step of the clouds' clock.
TEST_F(mapFog, AFogThatLooksTheSameLetsTheFrameRepeat) {
  struct loop : engine::Game {
    std::function<void(Image&)> paint;
    std::pair<int, int> layout(int, int) override { return {200, 150}; }
    std::expected<void, std::string> update() override { return {}; }
    void draw(Image& screen) override { paint(screen); }
  } l;
  l.paint = [&](Image& screen) {
    screen.fill(RGBA{40, 90, 30, 255});
    drawFog(*s, g, screen, rect{0, 0, 200, 150});
  };
  auto drawn = [&] {
    const int before = engine::testing::drawnFrames();
    EXPECT_TRUE(engine::stepFrame(l).has_value());
    return engine::testing::drawnFrames() > before;
  };
  struct row {
    const char* name;
    json visible;
    bool drifts;
  } rows[] = {
      // The view's cells run from x 94; cell 91 is in the grid, too far to tint a pixel.
      {"an unseen cell three beyond the view", json{{0, 0, 90, 400}, {92, 0, 400, 400}}, false},
      {"nothing near seen", json{{1000, 1000, 1001, 1001}}, true},
  };
  for (const row& c : rows) {
    fresh();
    load(json::array(), c.visible, {-10, -10, 1200, 1200});
    s->iso = false, s->cx = 100, s->cy = 100, s->cell = 20;
    g.frame = 2 * fogDriftStep + 1;
    EXPECT_TRUE(drawn()) << c.name;
    ASSERT_TRUE(s->fog && s->fog->layer) << c.name;
    // Within a step of the clouds' clock they hold still and the frame repeats.
    for (int64_t tick = g.frame + 1; tick < 3 * fogDriftStep; tick++) {
      g.frame = tick;
      EXPECT_FALSE(drawn()) << c.name << " at tick " << tick;
    }
    for (int64_t tick = 3 * fogDriftStep; tick <= 5 * fogDriftStep; tick += fogDriftStep) {
      g.frame = tick;
      EXPECT_EQ(drawn(), c.drifts) << c.name << " at tick " << tick;
      EXPECT_EQ(s->fog->layerShows, c.drifts) << c.name;
    }
    EXPECT_FALSE(drawn()) << c.name << ": no tick, no drift";
    if (c.drifts) continue;
    // Left out, the layer without alpha changes nothing that drawing it would.
    Image under = canvas(200, 150);
    under.fill(RGBA{40, 90, 30, 255});
    const std::vector<uint8_t> before = under.readPixels();
    engine::DrawImageOptions op;
    op.geoM.scale(5, 5);
    op.filter = engine::Filter::linear;
    under.drawImage(s->fog->layer, op);
    EXPECT_EQ(under.readPixels(), before) << c.name;
  }
}

TEST(mapFogMath, TheUnitIsTheQuotientForEverySixteenBitValue) {
  int wrong = 0;
  for (uint32_t m = 0; m < 65536; m++) wrong += fogUnit(m) != float(m) / 65535.0f;
  EXPECT_EQ(wrong, 0);
}

TEST(mapFogMath, TheStraightByteIsTheQuotientsForEveryPair) {
  int wrong = 0;
  for (int al = 1; al < 256; al++)
    for (int pre = 0; pre < 256; pre++) {
      const double want = std::min(pre * 255.0 / al + 0.5, 255.0);
      const double got = std::min(fogStraight(double(pre), 255.0 / al), 255.0);
      wrong += int(want) != int(got);
    }
  EXPECT_EQ(wrong, 0);
}

// The kept spans give the colour pass's bytes wherever they answer: at
// every float within a few steps of each span's ends (where a fault in the
// spans' bounds shows), over a sweep of the whole range and outside it, for
// looks whose light colour is darker than the deep one and whose intensity
// stays under 0 (no alpha) in part; values between clear and full are
// never answered.
TEST(mapFogMath, TheKeptShadesAreTheColourPassWhereverTheyAnswer) {
  const fogLook looks[] = {
      {},
      {{96, 96, 96, 255}, {96, 96, 96, 255}, 1},
      {{32, 48, 64, 255}, {192, 160, 128, 255}, 1},
      {{200, 180, 160, 255}, {20, 30, 40, 255}, 0.5},
      {{0, 0, 0, 255}, {255, 255, 255, 255}, 0.03},
  };
  for (const fogLook& look : looks) {
    fogShades t;
    t.build(look.deep, look.light, look.d);
    ASSERT_TRUE(t.builtFor(look.deep, look.light, look.d));
    EXPECT_LE(double(t.clearTop), 0.3);
    EXPECT_GT(double(std::nextafter(t.clearTop, 1.0f)), 0.3);
    EXPECT_GE(double(t.fullFrom), 0.3 + 0.48);
    EXPECT_LT(double(std::nextafter(t.fullFrom, 0.0f)), 0.3 + 0.48);
    std::vector<float> noises = {-0.0f, -1e-7f, 1.0f, 1.2f, std::nextafter(1.0f, 0.0f)};
    for (int b = 0; b <= fogShades::steps; b++) {
      float n = float(b) / fogShades::steps;
      for (int k = 0; k < 6; k++) n = std::nextafter(n, 0.0f);
      for (int k = 0; k < 13; k++, n = std::nextafter(n, 2.0f)) noises.push_back(n);
    }
    for (uint32_t bits = 0; bits < 0x3f800000u; bits += 9973) noises.push_back(std::bit_cast<float>(bits));
    const float clear[] = {-0.4f, 0, 0.2f, t.clearTop}, full[] = {t.fullFrom, 0.9f, 1, 1.7f};
    const float between[] = {std::nextafter(t.clearTop, 1.0f), 0.5f, std::nextafter(t.fullFrom, 0.0f)};
    size_t asked = 0, answered = 0, wrong = 0, answeredBetween = 0;
    for (size_t i = 0; i < noises.size(); i++) {
      const float n = noises[i];
      for (const float* vs : {clear, full}) {
        const float v = vs[i % 4];
        uint32_t got = 0;
        asked++;
        if (!t.at(v, n, got)) continue;
        answered++;
        wrong += got != fogColourOf(v, n, look.deep, look.light, look.d);
      }
      uint32_t got = 0;
      answeredBetween += t.at(between[i % 3], n, got);
    }
    EXPECT_EQ(wrong, 0u) << look.d;
    EXPECT_EQ(answeredBetween, 0u) << look.d;
    // Most spans hold one pixel's bytes (else the pass gains nothing).
    EXPECT_GT(double(answered), 0.6 * double(asked)) << look.d;
  }
}

// The tables made aside for the skin's look as a world is entered are those
// a frame builds, given to one frame only; a frame of another look builds
// its own.
TEST(mapFogMath, TablesMadeAsideAreTheFramesOwn) {
  const fogSkinLook l = fogSkinLookNow();
  prepareFogShades();
  prepareFogShades();  // being made: not started twice
  fogShades got;
  for (int i = 0; i < 20000 && !takeFogShades(got, l.deep, l.light, l.density); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(got.builtFor(l.deep, l.light, l.density));
  fogShades want;
  want.build(l.deep, l.light, l.density);
  EXPECT_EQ(got.px, want.px);
  EXPECT_EQ(got.miss[0], want.miss[0]);
  EXPECT_EQ(got.miss[1], want.miss[1]);
  EXPECT_EQ(got.clearTop, want.clearTop);
  EXPECT_EQ(got.fullFrom, want.fullFrom);
  fogShades again;
  EXPECT_FALSE(takeFogShades(again, l.deep, l.light, l.density));
  prepareFogShades();
  for (int i = 0; i < 20000 && !takeFogShades(again, l.deep, l.light, l.density); i++) {
    EXPECT_FALSE(takeFogShades(again, l.light, l.deep, l.density));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(again.px, want.px);
}

TEST(mapFogMath, BlurKeepsItsSumAndNoiseStaysInRange) {
  std::vector<float> grid(81, 0.0f), scratch(81);
  grid[40] = 1;
  fogBlur(grid.data(), scratch.data(), 9, 9);
  float sum = 0;
  for (float v : grid) sum += v;
  EXPECT_NEAR(sum, 1, 1e-5);
  EXPECT_NEAR(grid[40], 0.2824f * 0.2824f, 1e-5);  // two passes of the kernel each way
  EXPECT_FLOAT_EQ(grid[39], grid[41]);
  std::vector<float> flat(30, 0.6f), s2(30);
  fogBlur(flat.data(), s2.data(), 6, 5);
  for (float v : flat) EXPECT_NEAR(v, 0.6f, 1e-6);
  for (float x = -20; x < 20; x += 0.37f) {
    const float n = fogNoise(x, x * 0.7f - 3);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 1);
  }
  EXPECT_NEAR(fogNoise(3, 4), fogNoise(3.0001f, 4), 1e-3);  // continuous at a lattice point
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// While the camera moves the layer is painted anew every frame; in the
// frame's list the engine stretches it as it blends it over the map: every
// frame the bytes of the kept stretched copy blended whole (the engine's
// own copies off), in both views, over a patterned map.
TEST_F(mapFog, WhileTheCameraMovesTheLayerIsBlendedAsItIsStretched) {
  load(json::array(), json{{0, 0, 45, 40}, {60, 10, 90, 30}}, {-100, -100, 500, 400});
  const rect R{10, 6, 380, 270};
  for (bool iso : {true, false}) {
    std::vector<std::vector<uint8_t>> got[2];
    const int64_t stretched = engine::testing::ownStretches();
    for (int on : {1, 0}) {
      engine::testing::setOwnCopies(on != 0);
      s->fog.reset();
      s->iso = iso, s->cell = iso ? 21 : 11.25;
      Image img = canvas(400, 290);
      g.frame = 40;
      for (int i = 0; i < 5; i++) {
        s->cx = 44 + 0.25 * i, s->cy = 38 + 0.125 * i;  // at the seen corner's edge
        engine::testing::beginListedFrame();
        img.fill(RGBA{40, 90, 30, 255});
        for (int k = 0; k < 12; k++) img.fillRect(k * 33, 0, 15, 290, RGBA{uint8_t(20 * k), 120, 200, 255});
        drawFog(*s, g, img, R);
        engine::testing::endListedFrame();
        got[on].push_back(img.readPixels());
        g.frame++;
      }
      if (on) testing::mapShot(img, iso ? "fog-moving-iso" : "fog-moving-flat");
    }
    engine::testing::setOwnCopies(true);
    EXPECT_EQ(engine::testing::ownStretches() - stretched, 5) << iso << ": from the first frame on";
    for (size_t i = 0; i < got[0].size(); i++) {
      size_t differ = 0;
      for (size_t k = 0; k < got[0][i].size(); k++) differ += got[0][i][k] != got[1][i][k];
      EXPECT_EQ(differ, 0u) << (iso ? "isometric" : "flat") << ", frame " << i;
    }
  }
}

}  // namespace
}  // namespace qm::desk
