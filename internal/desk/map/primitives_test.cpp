/*
 * Checks the ramp against exact colours and the diamond by single pixels, then that the play
 * scene's hooks, once installed, give the same results as direct calls.
 */
#include "internal/desk/map/primitives.h"

#include "internal/desk/kit/testing.h"
#include "internal/desk/map/install.h"
#include "internal/desk/play/hooks.h"

namespace qm::desk {
namespace {

TEST(mapPrimitives, HitPointRampHitsItsStopsAndMixesHalfUp) {
  struct row {
    double frac;
    RGBA want;
  } rows[] = {
      {1.5, {60, 200, 80, 255}},   {1, {60, 200, 80, 255}},  {0.75, {158, 183, 40, 255}},
      {0.5, {255, 165, 0, 255}},   {0.25, {238, 103, 20, 255}}, {0, {220, 40, 40, 255}},
      {-0.5, {220, 40, 40, 255}},
  };
  // At 0.25 the mix from red to orange is 0.5: 237.5, 102.5 and 20 become (238, 103, 20).
  for (const auto& r : rows) EXPECT_EQ(hpColour(r.frac), r.want) << r.frac;
  // Alpha is always opaque, whatever the inputs carry.
  EXPECT_EQ(mixRGBA({0, 0, 0, 10}, {3, 255, 1, 20}, 0.5), (RGBA{2, 128, 1, 255}));
}

class mapPrimitivesDraw : public testing::kitTest {};

TEST_F(mapPrimitivesDraw, DiamondOutlineTouchesItsFourCornersOnly) {
  Image img = canvas(80, 60);
  const RGBA c{250, 250, 250, 255};
  strokeDiamond(img, c, 40, 30, 60, 30, 2);
  testing::saveShot(img, "map/stroke-diamond");
  // The corners lie at x 10 and 70, y 15 and 45. The probes sit a pixel inside them, and the wide
  // tolerance of 90 allows for smoothed edges.
  auto lit = [&](int x, int y) { return testing::near(img.at(x, y), c, 90); };
  EXPECT_TRUE(lit(40, 16));  // top
  EXPECT_TRUE(lit(69, 30));  // right
  EXPECT_TRUE(lit(40, 44));  // bottom
  EXPECT_TRUE(lit(11, 30));  // left
  EXPECT_TRUE(lit(25, 22));  // mid-edge top-left
  EXPECT_FALSE(lit(40, 30));  // the inside stays unpainted
  EXPECT_FALSE(lit(12, 17));  // outside the corner
}

TEST_F(mapPrimitivesDraw, ThePlaySceneDrawsWithTheMapsRampAndDiamond) {
  // mapDraw is shared by the whole program, so the test puts the old hooks back at its end.
  const mapHooks saved = mapDraw;
  installMapDrawing();
  for (double f : {0.0, 0.25, 0.5, 1.0}) EXPECT_EQ(mapDraw.hpColour(f), hpColour(f)) << f;
  Image a = canvas(40, 30), b = canvas(40, 30);
  // The hook takes the colour last, the function right after the image.
  mapDraw.strokeDiamond(a, 20, 15, 30, 16, 2, colGold);
  strokeDiamond(b, colGold, 20, 15, 30, 16, 2);
  EXPECT_EQ(a.readPixels(), b.readPixels());
  mapDraw = saved;
}

}  // namespace
}  // namespace qm::desk
