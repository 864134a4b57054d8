#include "internal/desk/orders/shade.h"

#include <cmath>

#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {

void lineTo(engine::Path& p, pt q, bool first) {
  const float x = float(q.x * uk), y = float(q.y * uk);
  if (first) p.moveTo(x, y);
  else p.lineTo(x, y);
}

}  // namespace

void mapRectPath(engine::Path& p, rect r) {
  lineTo(p, {r.x, r.y}, true);
  lineTo(p, {r.x + r.w, r.y}, false);
  lineTo(p, {r.x + r.w, r.y + r.h}, false);
  lineTo(p, {r.x, r.y + r.h}, false);
  p.close();
}

void squarePath(const playScene& s, engine::Path& p, double x, double y, rect r, double h) {
  lineTo(p, worldScreen(s, r, x - h, y - h), true);
  lineTo(p, worldScreen(s, r, x + h, y - h), false);
  lineTo(p, worldScreen(s, r, x + h, y + h), false);
  lineTo(p, worldScreen(s, r, x - h, y + h), false);
  p.close();
}

void rectPath(const playScene& s, engine::Path& p, rect r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  lineTo(p, worldScreen(s, r, double(x0) - 0.5, double(y0) - 0.5), true);
  lineTo(p, worldScreen(s, r, double(x1) + 0.5, double(y0) - 0.5), false);
  lineTo(p, worldScreen(s, r, double(x1) + 0.5, double(y1) + 0.5), false);
  lineTo(p, worldScreen(s, r, double(x0) - 0.5, double(y1) + 0.5), false);
  p.close();
}

void fillEvenOdd(Image& dst, const engine::Path& p, RGBA c, rect r) {
  const engine::IntRect whole{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.x + r.w)),
                              int(std::ceil(r.y + r.h))};
  if (whole.empty()) return;
  Image clip = subImg(dst, whole);
  engine::fillPathEvenOdd(clip, p, c, true);
}

}  // namespace qm::desk
