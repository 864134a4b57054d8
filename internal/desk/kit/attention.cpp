/*
 * Draws the marks for new things: a washed row with a bar and tag, a red dot, or a red count. The
 * pane versions drop a rectangle out of view unless paneShowAll is set, then call the plain ones.
 * Those pass their kind to attnSpy before drawing, so a dropped mark is not reported.
 */
#include "internal/desk/kit/attention.h"

#include <algorithm>

#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

void attnReport(std::string_view kind) {
  if (attnSpy) attnSpy(kind);
}

void attnWashRect(Image& dst, rect r) { attnWashBar(dst, r.x, r.y, r.w, r.h); }

void attnNew(Image& dst, rect r) {
  attnReport("new");
  fillRect(dst, r.x, r.y, r.w, r.h, attnWash);
  fillRect(dst, r.x, r.y, 3, r.h, attnBar);
  attnTagAt(dst, r);
}

void attnTagAt(Image& dst, rect r) { attnTagText(dst, lang::T("attention.new_tag"), r); }

void attnTagText(Image& dst, std::string_view t, rect r) {
  const double tw = textWidth(t, 10);
  double y = r.y, h = r.h;
  // A row 30 high at y 100 gets a tag 14 high at y 108; a row under 14 gives the tag its own
  // height.
  if (r.h >= 14) {
    h = 14;
    y = r.y + (r.h - 14) / 2;
  }
  const rect tag{r.x + r.w - (8 + tw) - 2, y, 8 + tw, h};
  fillRect(dst, tag.x, tag.y, tag.w, tag.h, attnTagC);
  strokeRect(dst, tag.x, tag.y, tag.w, tag.h, 1, colGold);
  drawText(dst, t, tag.x + 4, y + h / 2 - 6.8, 10, colGold);
}

void markNew(pane& p, rect r) {
  if (!paneShowAll && !p.vis(r)) return;
  attnNew(p.dst, r);
}

void markButton(pane& p) {
  if (!paneShowAll && !p.vis(p.lastBtn)) return;
  redDot(p.dst, p.lastBtn);
}

void redDot(Image& dst, rect r) {
  attnReport("dot");
  const float cx = float(r.x + r.w - 4), cy = float(r.y + 4);
  // White goes first, so the smaller red disc leaves a 1.5 rim.
  vecDrawFilledCircle(dst, cx, cy, 7, RGBA{255, 255, 255, 255}, true);
  vecDrawFilledCircle(dst, cx, cy, 5.5f, countRed, true);
}

std::string redCountText(int n) { return n >= 100 ? "99+" : std::to_string(n); }

void redCount(Image& dst, int n, rect r) {
  if (n <= 0) return;
  attnReport("count");
  const std::string t = redCountText(n);
  const double tw = textWidth(t, 11);
  // The minimum of 20 keeps a narrow number's badge square.
  const double bw = std::max(10 + tw, 20.0);
  const double bx = r.x + r.w - bw + 6, by = r.y - 6;
  fillRect(dst, bx - 1, by - 1, bw + 2, 22, RGBA{255, 255, 255, 255});
  fillRect(dst, bx, by, bw, 20, countRed);
  drawText(dst, t, bx + (bw - tw) / 2, by + 3, 11, RGBA{255, 255, 255, 255});
}

}  // namespace qm::desk
