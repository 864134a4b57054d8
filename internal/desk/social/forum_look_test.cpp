// The forum's look: the two computed textures pixel by pixel and by
// checksum at scales 1 and 1.5, their cache's bound and its emptying at
// once, the least texture size, the premultiplied top line of a plate, the
// plate buttons' states and clicks, no hover under a held press, and the
// measuring off-screen.
#include "internal/desk/social/forum_look.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/social/forum_page.h"

namespace qm::desk {
namespace {

uint64_t fnv(const picture& p) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const uint8_t b : p.px) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

RGBA px(const picture& p, int x, int y) { return p.at(x, y); }

class forumLook : public testing::kitTest {
 protected:
  void TearDown() override {
    uk = 1;
    kitTest::TearDown();
  }
};

TEST_F(forumLook, HeaderPlatePixelsFollowTheRowRulesAndTheHatchPitch) {
  uk = 1;
  const picture a = makeForumHead(10, 5);
  EXPECT_EQ(px(a, 0, 0), (RGBA{192, 173, 118, 255})) << "first row over both hatches";
  EXPECT_EQ(px(a, 0, 2), (RGBA{58, 42, 12, 255})) << "a side column is set exactly";
  EXPECT_EQ(px(a, 1, 1), (RGBA{93, 76, 39, 255})) << "only the dark hatch (x - y = 0)";
  EXPECT_EQ(px(a, 2, 2), (RGBA{94, 78, 43, 255})) << "both hatches (x + y = 4)";
  // One pixel high: the first-row rule, and its side columns keep it.
  const picture one = makeForumHead(5, 1);
  EXPECT_EQ(px(one, 0, 0), (RGBA{192, 173, 118, 255}));
  EXPECT_EQ(px(one, 1, 0), (RGBA{195, 175, 118, 255}));
  EXPECT_EQ(px(one, 4, 0), (RGBA{192, 173, 118, 255}));
  // (3, 3): x + y = 6 is on the light hatch at pitch 6 (scale 1.5), not at pitch 4.
  EXPECT_EQ(px(makeForumHead(10, 7), 3, 3), (RGBA{81, 66, 32, 255}));
  uk = 1.5;
  EXPECT_EQ(px(makeForumHead(10, 7), 3, 3), (RGBA{94, 78, 43, 255}));
}

TEST_F(forumLook, IronPlateBandsAndSpecklesInSixtyFourBits) {
  const picture a = makeForumIron(400, 400);
  EXPECT_EQ(px(a, 0, 0), (RGBA{69, 65, 58, 255}));
  EXPECT_EQ(px(a, 1, 0), (RGBA{73, 69, 63, 255})) << "speckle 93";
  // 300 × 19349663 passes 32 bits; the speckle there is 12.
  EXPECT_EQ(px(a, 200, 300), (RGBA{50, 47, 43, 255}));
  EXPECT_EQ(fnv(makeForumIron(97, 31)), fnv(makeForumIron(97, 31))) << "the same every time";
}

TEST_F(forumLook, TextureChecksumsAtScaleOneAndOneAndAHalf) {
  struct row {
    double scale;
    int w, h;
    uint64_t head, iron;
  };
  const row rows[] = {
      {1, 97, 31, 0xac756204a6a300eeull, 0x11d818d0a5ebcf68ull},
      {1.5, 97, 31, 0x3b4820d42fac72d5ull, 0x11d818d0a5ebcf68ull},
      {1, 301, 24, 0x8001e4e6cd12ce77ull, 0x7703d64f5e5b46ceull},
      {1.5, 301, 24, 0x7c03c37864a814cdull, 0x7703d64f5e5b46ceull},
  };
  for (const row& r : rows) {
    uk = r.scale;
    EXPECT_EQ(fnv(makeForumHead(r.w, r.h)), r.head) << r.scale << " " << r.w;
    EXPECT_EQ(fnv(makeForumIron(r.w, r.h)), r.iron) << r.scale << " " << r.w;
  }
}

TEST_F(forumLook, TheCacheEmptiesPastOneHundredTwentyAndLetsGoAtOnce) {
  uk = 1;
  int next = 1000;
  auto make = [&] { return forumTexture(forumTexIron, next++, 7); };
  // Up to an emptying or a cache of one, then to the bound.
  do make();
  while (forumTexCacheSize() != 1);
  std::vector<std::weak_ptr<engine::ImageData>> made;
  while (forumTexCacheSize() <= forumTexCacheMax) made.push_back(make().data());
  ASSERT_EQ(forumTexCacheSize(), forumTexCacheMax + 1) << "121 held";
  const Image kept = forumTexture(forumTexIron, next - 1, 7);
  EXPECT_EQ(forumTexCacheSize(), forumTexCacheMax + 1) << "a hit makes nothing";
  forumTexture(forumTexHead, 50, 24);
  EXPECT_EQ(forumTexCacheSize(), 1u) << "the 122nd empties the cache first";
  for (size_t i = 0; i + 1 < made.size(); ++i) ASSERT_TRUE(made[i].expired()) << i << ": let go of at once";
  EXPECT_FALSE(made.back().expired()) << "a texture in use stays whole";
  EXPECT_TRUE(kept);
  const Image again = forumTexture(forumTexIron, next - 1, 7);
  EXPECT_EQ(forumTexCacheSize(), 2u) << "the next frames make the ones in use again";
  // The key is the device size: another scale draws the same texture there.
  uk = 1.5;
  EXPECT_EQ(forumTexture(forumTexIron, next - 1, 7), again) << "kept across a scale change";
  EXPECT_EQ(forumTexCacheSize(), 2u);
}

TEST_F(forumLook, NoTextureUnderThreeDevicePixelsButTheLinesStillDraw) {
  phoneStyle = true;
  Image img = canvas(40, 40);
  uk = 1;
  forumTexture(forumTexIron, 3, 3);
  const size_t before = forumTexCacheSize();
  forumIron(img, {2, 2, 30, 2.4}, false);  // 2 device pixels high
  EXPECT_EQ(forumTexCacheSize(), before);
  EXPECT_NE(img.at(10, 3), colBG) << "the bottom line in forumDark";
  forumIron(img, {2, 20, 30, 2.6}, false);  // rounds to 3
  EXPECT_EQ(forumTexCacheSize(), before + 1);
}

TEST_F(forumLook, TheTopLineActsAsAPremultipliedColour) {
  // Over a flat plate of colPanel2 the line keeps 1 - 22/255 of it and adds
  // (255, 240, 200) whole: red and green saturate, blue is 200 + 46.6.
  Image img = canvas(40, 20);
  forumIron(img, {0, 0, 40, 20}, false);
  const RGBA top = img.at(5, 0), mid = img.at(5, 10), bottom = img.at(5, 19);
  EXPECT_EQ(mid, colPanel2);
  EXPECT_TRUE(testing::near(top, RGBA{255, 255, 237, 255}, 1)) << int(top.r) << " " << int(top.g) << " " << int(top.b);
  EXPECT_TRUE(testing::near(bottom, RGBA{17, 16, 14, 255}, 1)) << "black at 168 over colPanel2";
  // The hover wash is straight: a sixteenth of (255, 230, 160).
  Image hov = canvas(40, 20);
  forumIron(hov, {0, 0, 40, 20}, true);
  EXPECT_TRUE(testing::near(hov.at(5, 10), RGBA{64, 58, 48, 255}, 1));
}

TEST_F(forumLook, PlatesShowTheirStateAndOnlyEnabledOnesTakeAClick) {
  Image img = canvas(300, 200);
  pane p = beginPane(img, "forum.look", {0, 0, 300, 200});
  const rect rt{20, 20, 80, 24};
  mouse = {30, 30};
  clickAt(30, 30);
  EXPECT_FALSE(forumPlateAt(p, rt, "Post", false, true)) << "disabled";
  EXPECT_EQ(img.at(22, 22), colPanel2) << "the flat disabled fill";
  EXPECT_TRUE(forumPlateAt(p, rt, "Post", true, false));
  EXPECT_EQ(img.at(22, 22), colButtonH) << "under the pointer";
  kit.hold = true;
  forumPlateAt(p, rt, "Post", true, false);
  EXPECT_EQ(img.at(22, 22), colButton) << "no hover under a held press";
  kit.hold = false;
  // Outside the visible rectangle a plate is neither drawn nor clicked.
  EXPECT_FALSE(forumPlateAt(p, {20, 260, 80, 24}, "Post", true, true));
  p.end();
  // A text action at the cursor (14, 12): a held press in the kit stops it.
  for (const bool held : {true, false}) {
    pane q = beginPane(img, "forum.look", {0, 0, 300, 200});
    mouse = {18, 16};
    clickAt(18, 16);
    kit.hold = held;
    EXPECT_EQ(forumAction(q, "Quote", false), !held);
    kit.hold = false;
    q.end();
  }
}

TEST_F(forumLook, ARowsHoverWashWaitsOutAHeldPress) {
  auto plate = [&](std::pair<int, int> at, bool held) {
    Image img = canvas(600, 200);
    mouse = at;
    kit.hold = held;
    pane p = beginPane(img, "forum.rows", {0, 0, 600, 200});
    forumRow(p, forumRowSpec{.title = "War room"});
    p.end();
    kit.hold = false;
    return img.at(300, 45);  // the row's plate, away from its texts
  };
  const RGBA away = plate({-100, -100}, false), over = plate({100, 30}, false);
  EXPECT_NE(over, away) << "the wash under the pointer";
  EXPECT_EQ(plate({100, 30}, true), away) << "none while a press is held";
}

TEST_F(forumLook, MeasuringDrawsNothingAndLeavesThePane) {
  Image img = canvas(300, 200);
  pane p = beginPane(img, "forum.measure", {0, 0, 300, 200});
  p.cy = 40;
  const double cy = p.cy;
  const double h = forumMeasure(p, 200, [](pane& q) {
    q.textBlockW("one\ntwo", 14, colText, q.w);
    q.place(50, 30);
  });
  EXPECT_DOUBLE_EQ(h, 19 + 19 + 2 + 30 + 6) << "two lines and a row of 30";
  EXPECT_EQ(p.cy, cy);
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 300; x += 7) ASSERT_EQ(img.at(x, y), colBG) << x << "," << y;
  p.end();
}

}  // namespace
}  // namespace qm::desk
