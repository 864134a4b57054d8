/*
 * Draws the person icon, level badge and fact chips from vector strokes and text. Both
 * drawLevelBadge and drawFact return what the matching width function gives, so a caller can
 * measure a row first or advance x while drawing.
 */
#include "internal/desk/buildings/chips.h"

#include <string>

namespace qm::desk {

// Every measure is a fraction of h, so the icon scales as a whole. With h = 30 at (200, 40) the
// head's centre is (215, 48.1).
void drawPopIcon(Image& dst, RGBA c, double x, double y, double h) {
  vecDrawFilledCircle(dst, float(x + 0.5 * h), float(y + 0.27 * h), float(0.22 * h), c, true);
  vecStrokeLine(dst, float(x + 0.5 * h), float(y + 0.5 * h), float(x + 0.5 * h), float(y + 0.78 * h), float(0.36 * h),
                c, true);
  vecStrokeLine(dst, float(x + 0.22 * h), float(y + 0.98 * h), float(x + 0.78 * h), float(y + 0.98 * h),
                float(0.2 * h), c, true);
}

double levelBadgeWidth(int level, double size) {
  if (level <= 0) return 0;
  // Must match the offsets in drawLevelBadge: at size 18 the digits start 14.4 + 4 = 18.4 pixels
  // in.
  return 4 + 0.8 * size + textWidth(std::to_string(level), size);
}

double drawLevelBadge(Image& dst, int level, RGBA c, double x, double y, double size) {
  if (level <= 0) return 0;
  const double a = 0.8 * size;
  vecStrokeLine(dst, float(x), float(y + 0.78 * size), float(x + a / 2), float(y + 0.28 * size), 2, c, true);
  vecStrokeLine(dst, float(x + a / 2), float(y + 0.28 * size), float(x + a), float(y + 0.78 * size), 2, c, true);
  drawText(dst, std::to_string(level), x + a + 4, y, size, c);
  return levelBadgeWidth(level, size);
}

double factWidth(std::string_view kind, std::string_view label, std::string_view value, double size) {
  // The icon takes a square of size and a gap of 4, and the label is ignored.
  if (kind == "workers") return textWidth(value, size) + size + 4;
  return textWidth(std::string(label) + " " + std::string(value), size);
}

double drawFact(Image& dst, std::string_view kind, std::string_view label, std::string_view value, RGBA c, double x,
                double y, double size) {
  if (kind == "workers") {
    drawPopIcon(dst, c, x, y, size);
    drawText(dst, value, x + size + 4, y, size, c);
  } else {
    drawText(dst, std::string(label) + " " + std::string(value), x, y, size, c);
  }
  return factWidth(kind, label, value, size);
}

}  // namespace qm::desk
