/*
 * Draws a pane's scroll thumb, sized and placed in proportion to the content.
 */
#include "internal/desk/kit_scroll.h"

#include <algorithm>

namespace qm::desk {

void drawPaneScrollBar(Image& dst, rect r, double contentH, double viewH, double offset) {
  if (contentH <= viewH || viewH <= 0) return;
  // For content 1000, view 400 and r.h 400, the thumb is 160 high; offset 300 of 600 puts it
  // halfway, 120 down.
  double thumbH = std::max(20.0, viewH * viewH / contentH);
  thumbH = std::min(thumbH, r.h);
  double travel = r.h - thumbH;
  double t = std::clamp(offset / (contentH - viewH), 0.0, 1.0);
  fillRect(dst, r.x + r.w - 6, r.y + travel * t, 6, thumbH, colLine);
}

}  // namespace qm::desk
