/*
 * Checks how mapSpace and uiSpace switch the size, scale and pending click and put them back, and
 * how the map banner is laid out and clicked. The space tests start from a 640x360 logical screen
 * on 1280x720 device pixels, so each conversion is a factor of two. The banner tests repeat the
 * layout arithmetic of mapBannerBtn, so a change to its margins has to be made here too.
 */
#include "internal/desk/shell/banner.h"

#include <fmt/core.h>
#include <stdexcept>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class bannerTest : public kitTest {};

class spaceTest : public bannerTest {
 protected:
  Game g;
  void SetUp() override {
    bannerTest::SetUp();
    g.w = 640;
    g.h = 360;
    g.nw = 1280;
    g.nh = 720;
    uk = 2;
    // The same click in both units: logical 10,20 times the scale 2 is device 20,40.
    pendingClick = {10, 20, true};
    pendingClickRaw = {20, 40};
  }
};

TEST_F(spaceTest, MapSpaceIsDevicePixelsAndUiSpaceNestsBack) {
  std::vector<std::string> seen;
  g.mapSpace([&] {
    seen.push_back(fmt::format("map {}x{} k{} click {},{}", g.w, g.h, uk, pendingClick.x, pendingClick.y));
    pendingClick.ok = false;  // consumed inside the map
    g.uiSpace([&] {
      seen.push_back(fmt::format("ui {}x{} k{} click {},{} {}", g.w, g.h, uk, pendingClick.x, pendingClick.y,
                                 pendingClick.ok));
      g.uiSpace([&] { seen.push_back(fmt::format("nested k{}", uk)); });
    });
    seen.push_back(fmt::format("map again {}x{} ok {}", g.w, g.h, pendingClick.ok));
  });
  // The ui space still reports its click as pending after the map consumed its own, and going back
  // to the map brings the consumed state back.
  EXPECT_EQ(seen, (std::vector<std::string>{"map 1280x720 k1 click 20,40", "ui 640x360 k2 click 10,20 true",
                                            "nested k2", "map again 1280x720 ok false"}));
  EXPECT_EQ(g.w, 640);
  EXPECT_DOUBLE_EQ(uk, 2);
  EXPECT_TRUE(pendingClick.ok);  // pending again after the space
  EXPECT_EQ(pendingClick.x, 10);
}

TEST_F(spaceTest, SpacesRestoreAfterAThrow) {
  EXPECT_THROW(g.mapSpace([&] { throw std::runtime_error("map"); }), std::runtime_error);
  EXPECT_EQ(g.w, 640);
  EXPECT_EQ(g.h, 360);
  EXPECT_DOUBLE_EQ(uk, 2);
  EXPECT_EQ(pendingClick.x, 10);
  EXPECT_TRUE(pendingClick.ok);

  int innerW = 0;
  g.mapSpace([&] {
    EXPECT_THROW(g.uiSpace([&] {
      pendingClick.ok = false;
      throw std::runtime_error("ui");
    }),
                 std::runtime_error);
    // The throw has to lead back to the map's state, not to the outermost one: scale 1, width 1280
    // and the click in device pixels.
    EXPECT_DOUBLE_EQ(uk, 1);
    EXPECT_EQ(g.w, 1280);
    EXPECT_EQ(pendingClick.x, 20);
    EXPECT_TRUE(pendingClick.ok);
    g.uiSpace([&] { innerW = g.w; });  // the saved state is still there after the throw
  });
  EXPECT_EQ(innerW, 640);
  EXPECT_DOUBLE_EQ(uk, 2);
}

TEST_F(spaceTest, UnknownNativeSizeKeepsTheLogicalOne) {
  // With a native width of 0 there is no device size to switch to, so the width stays 640 while
  // the scale still drops to 1.
  g.nw = 0;
  g.mapSpace([&] {
    EXPECT_EQ(g.w, 640);
    EXPECT_DOUBLE_EQ(uk, 1);
  });
}

TEST_F(spaceTest, AtScaleOneSpacesChangeNothing) {
  uk = 1;
  g.mapSpace([&] {
    EXPECT_EQ(g.w, 640);
    EXPECT_EQ(pendingClick.x, 10);
  });
  g.uiSpace([&] { EXPECT_EQ(g.w, 640); });
}

// The button needs a cancel function together with the phone layout or always. The last row has
// both layout conditions but no function, so the click must do nothing.
TEST_F(bannerTest, MapBannerCancelButton) {
  struct row {
    bool phone, always, withCancel;
    bool button;
  } rows[] = {
      {false, false, true, false}, {true, false, true, true}, {false, true, true, true},
      {true, true, false, false},
  };
  for (const row& r : rows) {
    Game g;
    g.cfg.Mobile = r.phone;
    Image img = canvas(800, 400);
    rect mr{0, 40, 800, 360};
    bool cancelled = false;
    std::function<void()> cancel;
    if (r.withCancel) cancel = [&] { cancelled = true; };
    double left = r.phone ? 8 : 270;
    double avail = 800 - left;
    double bw = std::min(textWidth("Placing", 13) + 24, avail - 8);
    double bx = left + (avail - bw) / 2;
    // Click the middle of where the button would stand.
    clickAt(static_cast<int>(bx + bw / 2), 46 + 32 + 18);
    mapBannerBtn(g, img, mr, 0, "Placing", cancel, "Exit", r.always);
    EXPECT_EQ(cancelled, r.button) << r.phone << r.always;
    EXPECT_TRUE(testing::litNear(img, bx, 50, colGold));
  }
}

TEST_F(bannerTest, MapBannerCutsALongText) {
  Game g;
  Image img = canvas(400, 200);
  std::string text(200, 'w');
  rect mr{0, 0, 400, 200};
  mapBanner(g, img, mr, 0, text, nullptr);
  testing::saveShot(img, "map_banner");
  // left 270, room 130: the box is 122 wide at x = 274.
  EXPECT_EQ(img.at(274, 6), colGold);
  // The last column of the box is 274 + 122 - 1 = 395; two pixels further on the background must
  // be untouched.
  EXPECT_EQ(img.at(395, 6), colGold);
  EXPECT_EQ(img.at(397, 6), colBG);
}

}  // namespace
}  // namespace qm::desk
