#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

constexpr RGBA kShapeRed{200, 0, 0, 255};
constexpr RGBA kShapeBlue{0, 0, 200, 255};

class shapesTest : public kitTest {};

TEST_F(shapesTest, FillRectRoundsEdgesSoNeighboursMeet) {
  uk = 1.5;
  Image img = canvas(60, 60);
  fillRect(img, 10, 10, 10, 10, kShapeRed);
  fillRect(img, 20, 10, 10, 10, kShapeBlue);
  testing::saveShot(img, "shapes_fill_uk1.5");
  EXPECT_EQ(img.at(14, 20), colBG);
  EXPECT_EQ(img.at(15, 15), kShapeRed);
  EXPECT_EQ(img.at(29, 29), kShapeRed);
  EXPECT_EQ(img.at(15, 30), colBG);  // the bottom edge lies outside
  EXPECT_EQ(img.at(30, 20), kShapeBlue);  // the neighbour starts exactly at 30
  EXPECT_EQ(img.at(44, 20), kShapeBlue);
  EXPECT_EQ(img.at(45, 20), colBG);
}

TEST_F(shapesTest, StrokeIsNeverThinnerThanOneDevicePixel) {
  uk = 1.25;
  Image img = canvas(40, 40);
  strokeRect(img, 8, 8, 16, 16, 0.25, kShapeRed);  // device 10..30
  testing::saveShot(img, "shapes_stroke_uk1.25");
  EXPECT_EQ(img.at(20, 10), kShapeRed);
  EXPECT_EQ(img.at(20, 11), colBG);
  EXPECT_EQ(img.at(10, 20), kShapeRed);
  EXPECT_EQ(img.at(11, 20), colBG);
  EXPECT_EQ(img.at(29, 20), kShapeRed);
  EXPECT_EQ(img.at(30, 20), colBG);  // never outside the rectangle
  EXPECT_EQ(img.at(20, 29), kShapeRed);
}

TEST_F(shapesTest, FillNativeDrawsNothingForEmptyCorners) {
  Image img = canvas(20, 20);
  fillNative(img, 10, 5, 10, 15, kShapeRed);
  fillNative(img, 5, 10, 15, 9, kShapeRed);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(img.at(x, y), colBG) << x << "," << y;
}

// A large panel-coloured fill becomes iron in the metal look (its edge is
// no longer the plain colour); other colours and the console stay plain.
TEST_F(shapesTest, PanelColourTurnsIronOnlyInTheMetalLook) {
  struct row {
    bool desk, phone;
    RGBA c;
    bool iron;
  } rows[] = {
      {true, true, colPanel, true},
      {false, true, colPanel, true},   // the flat iron of the phone look
      {true, true, colPanel2, false},
      {false, false, colPanel, false}, // the staff console
  };
  for (const row& r : rows) {
    deskFrames = r.desk;
    phoneStyle = r.phone;
    Image img = canvas(320, 220);
    fillRect(img, 10, 10, 300, 200, r.c);
    if (r.iron) {
      EXPECT_NE(img.at(10, 100), colPanel) << r.desk << r.phone;
    } else {
      EXPECT_EQ(img.at(10, 100), r.c);
      EXPECT_EQ(img.at(150, 100), r.c);
    }
  }
}

TEST_F(shapesTest, DisabledButtonIsGreyAndNeverClicks) {
  Image img = canvas(200, 60);
  mouse = {50, 20};
  clickAt(50, 20);
  EXPECT_FALSE(button(img, {10, 10, 120, 30}, "Send", false));
  EXPECT_EQ(img.at(12, 12), colPanel2);  // not the hover colour
  EXPECT_EQ(shieldCur.size(), 1u);       // it still shields the map
  EXPECT_TRUE(button(img, {10, 10, 120, 30}, "Send", true));
  EXPECT_EQ(img.at(12, 12), colButtonH);
  testing::saveShot(img, "shapes_button");
}

}  // namespace
}  // namespace qm::desk
