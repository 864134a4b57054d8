// The hover tip: one frame per filing, a tapped tip for its time, and its
// place beside the pointer inside the screen.
#include <gtest/gtest.h>

#include "internal/desk/orders/orders_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/tip.h"
#include "internal/desk/play/deskchrome.h"

namespace qm::desk {
namespace {

using tipTest = testing::ordersTest;
const engine::Color bg{colBG.r, colBG.g, colBG.b, 255};

TEST(noticeTipPlace, LeftOfThePointerInsideTheScreenAboveUnlessNearTheTop) {
  const std::vector<std::string> one = {"Castles"};
  const double w = textWidth("Castles", 13) + 24, h = 17 + 13;
  struct Case {
    const char* what;
    int px, py;
    rect want;
  } cases[] = {
      {"middle", 600, 400, {600 - w, 400 - 18 - h, w, h}},
      {"near the left edge", 20, 400, {8, 400 - 18 - h, w, h}},
      {"near the top: below the pointer", 600, 30, {600 - w, 30 + 18, w, h}},
      {"past the right edge", 2000, 400, {1280 - w - 8, 400 - 18 - h, w, h}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::expectRect(noticeTipRect(one, c.px, c.py, 1280), c.want);
  }
  EXPECT_EQ(noticeTipRect({}, 100, 100, 1280).w, 24) << "never narrower than 24";
}

TEST_F(tipTest, ATipLivesOneFrameATappedTipUntilItsTime) {
  ordersState& st = ordersOf(*s);
  sceneNoticeTip(*s, "Castles", 40, 300);
  frame(-100, -100, false, [&] { drawNoticeTip(*s, g, img); });
  EXPECT_TRUE(st.noticeTip.empty()) << "drawing takes the frame's tip";
  EXPECT_NE(img.at(20, 285 - 17 - 13 + 5), bg);

  // Nothing filed next frame: nothing drawn.
  frame(-100, -100, false, [&] { drawNoticeTip(*s, g, img); });
  EXPECT_EQ(img.at(20, 285 - 17 - 13 + 5), (bg));

  // A tapped tip shows while its time lasts, at the tap.
  sceneTapTip(*s, "Troops", 400, 300, tapClock::now() + std::chrono::seconds(5));
  frame(-100, -100, false, [&] { drawNoticeTip(*s, g, img); });
  EXPECT_EQ(st.noticeAt, std::make_pair(400, 300));
  EXPECT_NE(img.at(390, 260), (bg));
  st.tap.until = tapClock::now() - std::chrono::seconds(1);
  frame(-100, -100, false, [&] { drawNoticeTip(*s, g, img); });
  EXPECT_EQ(img.at(390, 260), (bg));
}

TEST_F(tipTest, TheRailsTipsShowOnceInstalled) {
  deskFrames = true;
  phoneStyle = true;
  s->w.ID = "w1";
  // Find a rail icon that files a tip under the pointer.
  std::string tip;
  int tx = 0, ty = 0;
  for (int y = 80; y < 700 && tip.empty(); y += 10) {
    frame(36, y, false, [&] {
      drawDeskRail(*s, g, img);
      tip = ordersOf(*s).noticeTip;
      drawNoticeTip(*s, g, img);
    });
    tx = 36, ty = y;
  }
  ASSERT_FALSE(tip.empty()) << "no rail icon filed a tip";
  shot(img, "tip-icon");
  // At the screen's top left corner the tip keeps 8 px off the left edge and opens below.
  sceneNoticeTip(*s, tip, 4, 4);
  frame(-100, -100, false, [&] { drawNoticeTip(*s, g, img); });
  shot(img, "tip-edge");
  EXPECT_NE(img.at(9, 4 + 18 + 2), (bg));
  EXPECT_EQ(img.at(6, 4 + 18 + 2), (bg));
  (void)tx, (void)ty;
  deskFrames = false;
  phoneStyle = false;
}

}  // namespace
}  // namespace qm::desk
