#include "internal/desk/buildings/chips.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

TEST_F(kitTest, BuildingChipWidths) {
  EXPECT_EQ(levelBadgeWidth(0, 18), 0);
  EXPECT_EQ(levelBadgeWidth(-2, 18), 0);
  EXPECT_DOUBLE_EQ(levelBadgeWidth(3, 18), 4 + 0.8 * 18 + textWidth("3", 18));
  // Workers: the icon (size) and 4 pixels instead of a label.
  EXPECT_DOUBLE_EQ(factWidth("workers", "Workers", "3/5", 12), textWidth("3/5", 12) + 16);
  // An empty label keeps its space before the value.
  EXPECT_DOUBLE_EQ(factWidth("hp", "", "40", 12), textWidth(" 40", 12));
  EXPECT_DOUBLE_EQ(factWidth("hp", "HP", "40", 12), textWidth("HP 40", 12));
}

TEST_F(kitTest, BuildingChipsPicture) {
  Image im = canvas(260, 90);
  im.fill(colPanel);
  Image before = canvas(260, 90);
  before.fill(colPanel);
  EXPECT_EQ(drawLevelBadge(im, 0, colGold, 10, 10, 18), 0);
  EXPECT_EQ(im.readPixels(), before.readPixels()) << "no badge at level 0";
  double x = 10;
  x += drawLevelBadge(im, 2, colGold, x, 10, 18) + 12;
  drawLevelBadge(im, 3, colGold, x, 14, 14);
  x = 10;
  x += drawFact(im, "workers", "Workers", "3/5", colDim, x, 50, 12) + 12;
  x += drawFact(im, "hp", "HP", "400/400", colDim, x, 50, 12) + 12;
  drawPopIcon(im, colText, 200, 40, 30);
  // The person's head is filled.
  EXPECT_EQ(im.at(215, 48), colText);
  testing::saveShot(im, "buildings/chips");
}

}  // namespace
}  // namespace qm::desk
