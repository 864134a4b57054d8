/*
 * Paints a filled triangle, 0.9 times as high as it is wide, with an exclamation mark made of two
 * colPanel rectangles.
 */
#include "internal/desk/kit/warn_mark.h"

#include "engine/vector.h"
#include "internal/desk/kit/frame.h"

namespace qm::desk {

void drawWarnTriangle(Image& dst, RGBA c, double x, double y, double size) {
  double h = 0.9 * size;
  // Path points are multiplied by uk here, while fillRect is given the unscaled coordinates.
  float k = static_cast<float>(uk);
  engine::Path p;
  p.moveTo(static_cast<float>(x + size / 2) * k, static_cast<float>(y) * k);
  p.lineTo(static_cast<float>(x + size) * k, static_cast<float>(y + h) * k);
  p.lineTo(static_cast<float>(x) * k, static_cast<float>(y + h) * k);
  p.close();
  engine::fillPath(dst, p, c, true);
  double mid = x + size / 2 - 1;
  fillRect(dst, mid, y + 0.38 * h, 2, 0.32 * h, colPanel);
  fillRect(dst, mid, y + 0.78 * h, 2, 2, colPanel);
}

}  // namespace qm::desk
