/*
 * Strokes the star badge and places a name's badges side by side, returning the width they take.
 */
#include "internal/desk/kit/badges.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/item_icon.h"

namespace qm::desk {

void drawStarIcon(Image& dst, RGBA c, rect r) {
  // The shorter side sets the size: a 16 by 13 rectangle gives ro 5.5 and ri 2.31. With a side of
  // 2 or less nothing is drawn.
  const double ro = std::min(r.w, r.h) / 2 - 1, ri = 0.42 * ro;
  if (ro <= 0) return;
  const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  auto pt = [&](int i) {
    // Even points lie on the outer radius and odd ones on the inner; the quarter turn back puts
    // point 0 at the top.
    const double a = i * M_PI / 5 - M_PI / 2, rr = i % 2 == 0 ? ro : ri;
    return std::pair{static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cy + rr * std::sin(a))};
  };
  for (int i = 0; i < 10; ++i) {
    auto [x0, y0] = pt(i);
    auto [x1, y1] = pt((i + 1) % 10);
    vecStrokeLine(dst, x0, y0, x1, y1, 1.6f, c, true);
  }
  const float half = static_cast<float>(0.6 * ri);
  vecStrokeLine(dst, static_cast<float>(cx) - half, static_cast<float>(cy), static_cast<float>(cx) + half,
                static_cast<float>(cy), 2.2f, c, true);
}

double drawBadges(Image& dst, const nameStyle& st, double x, double y, double size) {
  double used = 0;
  if (st.star) {
    drawStarIcon(dst, st.col, {x, y - 1, 16, size + 3});
    // Moves the crown past the star when both are drawn.
    x += 17;
    used += 17;
  }
  if (st.crown) {
    drawCrownIcon(dst, colGold, {x, y - 2, 17, size + 4});
    used += 17;
  }
  return used;
}

double drawBadges(Image& dst, RGBA nameCol, bool crown, bool star, double x, double y, double size) {
  return drawBadges(dst, nameStyle{nameCol, crown, star}, x, y, size);
}

}  // namespace qm::desk
