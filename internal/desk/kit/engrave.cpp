/*
 * Draws the dark copy first, so the coloured text covers it where they overlap.
 */
#include "internal/desk/kit/engrave.h"

namespace qm::desk {

void forumEngrave(Image& dst, std::string_view s, double x, double y, double size, RGBA c) {
  drawText(dst, s, x, y + 1, size, forumEdge);
  drawText(dst, s, x, y, size, c);
}

}  // namespace qm::desk
