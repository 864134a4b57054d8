/*
 * Pins the arithmetic of the scale uk with small worked cases: cursor positions floored to logical
 * pixels, rectangle edges rounded to device pixels, and draw options scaled in place. Each test
 * sets uk itself before it calls the code.
 */
#include <stdexcept>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class drawTest : public kitTest {};

TEST_F(drawTest, ScaledCursorFloorsIntoLogicalPixels) {
  // With no override set, pointer() falls through to scaledCursor(), so one expected value serves
  // both.
  cursorPos = nullptr;
  struct row {
    double k, inset;
    int rx, ry;
    int x, y;
  } rows[] = {
      {2, 0, 201, 101, 100, 50}, {1.5, 0, 3, 3, 2, 2}, {1, 4, 10, 10, 6, 6}, {2, 1.25, 10, 10, 3, 3}, {2, 0, 1, 1, 0, 0},
  };
  for (const row& r : rows) {
    uk = r.k;
    uInset = r.inset;
    rawCursor = [&] { return std::pair{r.rx, r.ry}; };
    EXPECT_EQ(scaledCursor(), (std::pair{r.x, r.y})) << r.k << " " << r.rx;
    EXPECT_EQ(pointer(), (std::pair{r.x, r.y}));
  }
}

TEST_F(drawTest, SubImgRoundsToDevicePixels) {
  uk = 1.5;
  Image img = canvas(20, 20);
  Image s = subImg(img, {1, 1, 3, 3});
  EXPECT_EQ(s.bounds().x0, 2);
  EXPECT_EQ(s.bounds().y0, 2);
  EXPECT_EQ(s.bounds().x1, 5);
  EXPECT_EQ(s.bounds().y1, 5);
}

TEST_F(drawTest, DrawImgScalesFromTheOrigin) {
  uk = 2;
  Image pic = Image::create(4, 4);
  pic.fill({255, 0, 0, 255});
  Image img = canvas(20, 20);
  drawImg(img, pic, nullptr);
  EXPECT_EQ(img.at(4, 4).r, 255);  // a 4 px picture covers 8 device pixels
  // Device pixel 12 lies beyond the picture's edge at 8, so the background must still show.
  EXPECT_EQ(img.at(12, 12), colBG);
  engine::DrawImageOptions op;
  op.geoM.translate(5, 0);
  drawImg(img, pic, &op);
  EXPECT_DOUBLE_EQ(op.geoM.tx, 10);  // changed in place
  EXPECT_EQ(op.filter, engine::Filter::linear);
}

}  // namespace
}  // namespace qm::desk
