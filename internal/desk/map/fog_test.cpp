// The fog layer: when it is drawn at all (the margin, the cell cap, the
// world's low edges, full vision), the floor under a lone unseen cell, the
// skin's density and colours, the drift with the tick, and the blur.
#include <gtest/gtest.h>

#include "internal/desk/kit/skin.h"
#include "internal/desk/map/fog.h"
#include "internal/desk/map/map_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class mapFog : public testing::mapDrawTest {
 protected:
  void TearDown() override {
    activeSkin = nullptr;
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
  auto skinWith = [](double shadow, std::string fill) {
    skin::State st;
    st.Shadow = shadow;
    st.Fill = std::move(fill);
    auto p = std::make_shared<skin::Profile>();
    p->Elements = {{"game.fog", {{"normal", st}}}};
    auto store = std::make_shared<skin::Store>();
    store->Replace({{"default", p}}, "default");
    activeSkin = store;
  };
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
