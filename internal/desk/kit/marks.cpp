#include "internal/desk/kit/marks.h"

#include "internal/desk/kit/attention.h"

#include "internal/desk/kit/select.h"

namespace qm::desk {

void attnWashBar(Image& dst, double x, double y, double w, double h) {
  attnReport("wash");
  fillRect(dst, x, y, w, h, attnWash);
  fillRect(dst, x, y, 3, h, attnBar);
}

void drawFoldMark(Image& dst, bool folded, double x, double y) {
  if (!folded) {
    caret(dst, x, y + 1, false);
    return;
  }
  // Columns of heights 9, 7, 5, 3, 1, the first from two pixels above y, each
  // centred on the row y + 2.
  for (int i = 0; i < 5; ++i) fillRect(dst, x + 2 + i, y - 2 + i, 1, 9 - 2 * i, colGold);
}

void drawUpArrow(Image& dst, RGBA c, double x, double y) {
  // Rows of widths 1, 3, 5, 7, 9, 11 for the head, then the 5 × 5 stem.
  for (int i = 0; i < 6; ++i) fillRect(dst, x + 5 - i, y + i, 1 + 2 * i, 1, c);
  fillRect(dst, x + 3, y + 6, 5, 5, c);
}

}  // namespace qm::desk
