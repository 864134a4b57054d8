#include "internal/desk/shell/winglue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/engine.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/shell/scene_testing.h"

namespace qm::desk {
namespace {

// Runs the closures queued so far.
int drain(Game& g) {
  int n = 0;
  while (auto f = g.events->take()) {
    f();
    ++n;
  }
  return n;
}

// Each call raises at once and ends the float by its own timer: the first
// reset comes no sooner than 0.2 s after the first call, whatever a later
// call asked. Timers never end early, so only lower bounds are checked; the
// resets are awaited by the count of closures posted, not by sleeping.
TEST(BringToFront, FloatsTheWindowUntilTheFirstTimerEnds) {
  using clock = std::chrono::steady_clock;
  ASSERT_TRUE(engine::init().has_value());
  Game g;
  int hooked = 0;
  frontHook = [&] { ++hooked; };
  frontFloatMs = 200;
  const auto first = clock::now();
  bringToFront(g);
  EXPECT_EQ(drain(g), 1) << "the raise is queued at once";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // spacing, not waiting
  const auto second = clock::now();
  bringToFront(g);
  EXPECT_EQ(drain(g), 1) << "the second raise";
  ASSERT_TRUE(testing::waitPosted(g, 3, std::chrono::seconds(10)));
  EXPECT_GE(clock::now() - first, std::chrono::milliseconds(200)) << "the first reset, after the first timer";
  EXPECT_EQ(drain(g), 1);
  ASSERT_TRUE(testing::waitPosted(g, 4, std::chrono::seconds(10)));
  EXPECT_GE(clock::now() - second, std::chrono::milliseconds(200)) << "the second reset, after its own timer";
  EXPECT_EQ(drain(g), 1);
  EXPECT_EQ(hooked, 2);

  // Not in the screenshot tour, on a phone or on the web: only the hook runs.
  Game tour;
  tour.cfg.ShotDir = "/tmp/x";
  bringToFront(tour);
  EXPECT_EQ(drain(tour), 0);
  EXPECT_EQ(hooked, 3);
  frontHook = nullptr;
  frontFloatMs = 900;
}

TEST(WebBridge, WheelIsCappedAndBoxesPublishOnlyChanges) {
  {
    std::lock_guard lock(wheelMu);
    wheelPending = 5;
  }
  webWheelTake();
  EXPECT_FLOAT_EQ(webWheel, 3);
  webWheelTake();
  EXPECT_FLOAT_EQ(webWheel, 0);

  // On the desktop nothing is published and the list only empties.
  boxRects = {{1, 2, 3, 4}};
  publishBoxesNow();
  EXPECT_TRUE(boxRects.empty());
  EXPECT_TRUE(boxesNow.empty());

  int published = 0;
  publishBoxes = [&](const std::vector<rect>&) { ++published; };
  uk = 2;
  uInset = 0;
  for (int frame = 0; frame < 3; ++frame) {
    boxRects = {{10, 20, 100, 30}, {10, 60, 100, 30}};
    publishBoxesNow();
  }
  EXPECT_EQ(published, 1);
  ASSERT_EQ(boxesNow.size(), 2u);
  EXPECT_DOUBLE_EQ(boxesNow[0].w, 200);
  boxRects = {{11, 20, 100, 30}, {10, 60, 100, 30}};
  publishBoxesNow();
  EXPECT_EQ(published, 2);
  publishBoxes = nullptr;
  boxesNow.clear();
  uk = 1;

  // On the desktop no layout is asked for, so nothing changes.
  Game g;
  double pref = g.uiPref;
  applyLayout(g);
  EXPECT_FALSE(g.layoutTaken);
  EXPECT_EQ(g.uiPref, pref);
}

class AlphaMark : public testing::kitTest {};

TEST_F(AlphaMark, DrawnInTheCornerButNotInTheAdminApp) {
  // Pixels read back in the canvas's own coordinates, within [x0, x1) x [y0, y1).
  auto lit = [](const Image& img, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += img.at(x, y).a > 0;
    return n;
  };
  Game g;
  g.w = 400;
  g.h = 200;
  Image dst = Image::create(400, 200);
  drawAlphaMark(g, dst);
  EXPECT_GT(lit(dst, 200, 180, 400, 200), 20);
  EXPECT_EQ(lit(dst, 0, 0, 400, 170), 0);
  g.cfg.AdminApp = true;
  Image none = Image::create(400, 200);
  drawAlphaMark(g, none);
  EXPECT_EQ(lit(none, 0, 0, 400, 200), 0);
}

}  // namespace
}  // namespace qm::desk
