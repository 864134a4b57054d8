#include "internal/desk/map/squares.h"

#include "internal/desk/play/scene.h"

namespace qm::desk {

pt worldScreen(const playScene& s, rect r, double x, double y) { return s.screenOf(x, y, r); }

void strokeSquare(const playScene& s, Image& dst, RGBA c, rect r, double cx, double cy, double h, double lw) {
  const pt p[4] = {worldScreen(s, r, cx - h, cy - h), worldScreen(s, r, cx + h, cy - h),
                   worldScreen(s, r, cx + h, cy + h), worldScreen(s, r, cx - h, cy + h)};
  for (int i = 0; i < 4; i++) {
    const pt a = p[i], b = p[(i + 1) % 4];
    vecStrokeLine(dst, float(a.x), float(a.y), float(b.x), float(b.y), float(lw), c, true);
  }
}

}  // namespace qm::desk
