// The small shared marks: the fold mark's two states.
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

class marksTest : public testing::kitTest {};

// Folded: a gold triangle pointing right whose column i (0..4) stands at
// x + 2 + i from y − 2 + i, 9 − 2i high; nothing else is drawn. Open: the
// kit's downward caret one pixel below y.
TEST_F(marksTest, FoldMarkColumnsAndTheOpenCaret) {
  Image img = canvas(40, 40);
  drawFoldMark(img, true, 10, 20);
  testing::saveShot(img, "kit/fold-mark-folded");
  int gold = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) gold += img.at(x, y) == colGold;
  EXPECT_EQ(gold, 9 + 7 + 5 + 3 + 1);
  for (int i = 0; i < 5; ++i) {
    const int x = 12 + i, top = 18 + i, h = 9 - 2 * i;
    EXPECT_EQ(img.at(x, top - 1), colBG) << "column " << i;
    EXPECT_EQ(img.at(x, top), colGold) << "column " << i;
    EXPECT_EQ(img.at(x, top + h - 1), colGold) << "column " << i;
    EXPECT_EQ(img.at(x, top + h), colBG) << "column " << i;
  }

  Image open = canvas(40, 40), want = canvas(40, 40);
  drawFoldMark(open, false, 10, 20);
  caret(want, 10, 21, false);
  EXPECT_EQ(open.readPixels(), want.readPixels());
}

}  // namespace
}  // namespace qm::desk
