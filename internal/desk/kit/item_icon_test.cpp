#include "internal/desk/kit/item_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

constexpr RGBA kIconBack{36, 31, 22, 255};
constexpr RGBA kIconGold{217, 178, 79, 255}, kIconGoldDim{69, 56, 25, 255};
constexpr RGBA kIconBlue{127, 180, 232, 255};
constexpr RGBA kIconBorder{138, 111, 46, 255}, kIconBorderDim{82, 66, 27, 255};

struct iconTest : kitTest {
  // The icon alone on a fresh canvas of its size.
  Image icon(std::string_view id, bool dim, int size, std::string_view label = "\x01") {
    Image img = canvas(size, size);
    if (label == "\x01") drawItemIcon(img, id, dim, 0, 0, size);
    else drawItemIconL(img, id, label, dim, 0, 0, size);
    return img;
  }
  // Pixels that are neither the background nor the frame: the shapes.
  static int shapePixels(const Image& img, int x0 = 2, int y0 = 2, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = img.width() - 2;
    if (y1 < 0) y1 = img.height() - 2;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (!testing::near(img.at(x, y), kIconBack, 6)) ++n;
    return n;
  }
  static bool same(const Image& a, const Image& b) {
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (a.at(x, y) != b.at(x, y)) return false;
    return true;
  }
};

TEST_F(iconTest, EachIdPicksItsFamilyAndUnknownIdsDrawTheGem) {
  struct {
    const char* id;
    const char* family;
  } cases[] = {{"speedup_1m", "clock"},       {"speedup_2h", "clock"},     {"relocation", "castle"},
               {"vision_orb", "orb"},         {"move_building", "move"},   {"terraform_tool", "terraform"},
               {"world_membership", "membership"}, {"golden_banner", "gem"}, {"", "gem"}, {"speedup_3h", "gem"}};
  for (const auto& k : cases) EXPECT_EQ(itemIconFamily(k.id), k.family) << k.id;
  EXPECT_TRUE(same(icon("golden_banner", false, 64), icon("", false, 64)));
  // Every family draws its own picture.
  const char* ids[] = {"speedup_1h", "relocation", "vision_orb", "move_building", "terraform_tool", "gem"};
  for (const char* a : ids)
    for (const char* b : ids)
      if (std::string(a) < b) {
        EXPECT_FALSE(same(icon(a, false, 64), icon(b, false, 64))) << a << " and " << b;
      }
}

// Every shape, line width and offset scales with the side; only the 2 px
// frame does not. At half the side a family covers about a quarter of the
// shape pixels, and the landmarks sit at the same units.
TEST_F(iconTest, At32And64PixelsOnlyTheScaleDiffers) {
  for (const char* id : {"speedup_30m", "relocation", "vision_orb", "move_building", "terraform_tool", "x"}) {
    SCOPED_TRACE(id);
    const Image big = icon(id, false, 64), small = icon(id, false, 32);
    const double ratio = double(shapePixels(big)) / shapePixels(small);
    EXPECT_GT(ratio, 2.6);
    EXPECT_LT(ratio, 5.4);
    for (const Image* img : {&big, &small}) {
      EXPECT_EQ(img->at(0, img->height() / 2), kIconBorder);
      EXPECT_EQ(img->at(1, img->height() / 2), kIconBorder) << "the frame is 2 px at every size";
      EXPECT_EQ(img->at(img->width() - 4, img->height() - 4), kIconBack);
    }
  }
  // Landmarks in units: the orb's pupil at the centre, the castle's body
  // (10..38, 28..50) from the corner, its door of the background colour.
  for (int size : {32, 64}) {
    const double u = size / 64.0;
    const Image orb = icon("vision_orb", false, size);
    EXPECT_EQ(orb.at(int(32 * u), int(32 * u)), kIconGold) << size;
    const Image castle = icon("relocation", false, size);
    EXPECT_EQ(castle.at(int(14 * u), int(45 * u)), kIconGold) << size;
    EXPECT_EQ(castle.at(int(24 * u), int(46 * u)), kIconBack) << size << ": the door";
    const RGBA arrow = castle.at(int(48 * u), int(34 * u));
    EXPECT_GT(arrow.b, arrow.r + 40) << size << ": the arrow is blue";
  }
}

// Every family at 64 and 32 px, plain and dimmed, for the eye.
TEST_F(iconTest, Picture) {
  const char* ids[] = {"speedup_1m", "speedup_2h", "relocation", "vision_orb", "move_building", "terraform_tool",
                       "world_membership", "golden_banner"};
  Image img = canvas(8 * 72 + 8, 2 * 72 + 48);
  for (int i = 0; i < 8; ++i) {
    drawItemIcon(img, ids[i], false, 8 + i * 72, 8, 64);
    drawItemIcon(img, ids[i], true, 8 + i * 72, 80, 64);
    drawItemIcon(img, ids[i], false, 8 + i * 72, 152, 32);
  }
  testing::saveShot(img, "store/icons");
}

TEST_F(iconTest, DimmingFadesShapesAndFrameButNotTheBackground) {
  const Image on = icon("vision_orb", false, 64), off = icon("vision_orb", true, 64);
  EXPECT_EQ(off.at(32, 32), kIconGoldDim) << "the shapes at 32 %";
  EXPECT_EQ(off.at(0, 32), kIconBorderDim) << "the frame at 60 %";
  EXPECT_EQ(off.at(4, 60), kIconBack);
  EXPECT_EQ(on.at(4, 60), kIconBack);
  // The label fades with the icon.
  const Image clock = icon("speedup_1h", true, 64);
  int bright = 0;
  for (int y = 2; y < 20; ++y)
    for (int x = 2; x < 30; ++x)
      if (clock.at(x, y).r > 80) ++bright;
  EXPECT_EQ(bright, 0);
}

TEST_F(iconTest, LabelsOnlyOnSpeedUpsAndSmallerPastThreeCharacters) {
  // The label's right end in the rows above the clock's ring.
  auto labelRight = [](const Image& img) {
    int right = -1;
    for (int y = 0; y < 12; ++y)
      for (int x = 2; x < 46; ++x)
        if (testing::near(img.at(x, y), kIconGold, 60)) right = std::max(right, x);
    return right;
  };
  const Image tenMin = icon("speedup_10m", false, 64);
  EXPECT_TRUE(same(tenMin, icon("speedup_10m", false, 64, "10m"))) << "drawItemIcon names the duration";
  EXPECT_NEAR(labelRight(tenMin), 4 + textWidth("10m", 13), 3);
  EXPECT_NEAR(labelRight(icon("speedup_10m", false, 64, "7.5m")), 4 + textWidth("7.5m", 10), 3)
      << "four characters are drawn at 10 units";
  EXPECT_FALSE(same(icon("speedup_10m", false, 64, ""), tenMin));
  EXPECT_TRUE(same(icon("vision_orb", false, 64, "1h"), icon("vision_orb", false, 64))) << "a label on another id";
}

}  // namespace
}  // namespace qm::desk
