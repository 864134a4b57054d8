#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/metal.h"

namespace qm::desk {

namespace {

// Every filled rectangle goes to the engine's solid fill, which the renderer
// draws as a rectangle (far cheaper than a stretched picture in software).
void drawPixel(Image& dst, double x, double y, double w, double h, RGBA c) {
  if (!dst) return;
  dst.fillRect(x, y, w, h, c);
}

}  // namespace

void fillRect(Image& dst, double x, double y, double w, double h, RGBA c) {
  if (c == colPanel) {
    if (deskFrames && w >= 200 && h >= 120) {
      drawIronPanel(dst, {x, y, w, h});
      return;
    }
    if (phoneStyle && w >= 60 && h >= 30) {
      drawTex(dst, {x, y, w, h}, texIronFlat);
      return;
    }
  }
  if (uk == 1) {
    if (w <= 0 || h <= 0) return;
    drawPixel(dst, x, y, w, h, c);
    return;
  }
  // Rounding the edges, not the size, makes neighbours meet without gaps.
  fillNative(dst, std::round(uk * x), std::round(uk * y), std::round(uk * (x + w)), std::round(uk * (y + h)), c);
}

void fillNative(Image& dst, double x0, double y0, double x1, double y1, RGBA c) {
  if (x0 >= x1 || y0 >= y1) return;
  drawPixel(dst, x0, y0, x1 - x0, y1 - y0, c);
}

void strokeRect(Image& dst, double x, double y, double w, double h, double t, RGBA c) {
  if (uk == 1) {
    fillRect(dst, x, y, w, t, c);
    fillRect(dst, x, y + h - t, w, t, c);
    fillRect(dst, x, y, t, h, c);
    fillRect(dst, x + w - t, y, t, h, c);
    return;
  }
  double x0 = std::round(uk * x), y0 = std::round(uk * y);
  double x1 = std::round(uk * (x + w)), y1 = std::round(uk * (y + h));
  double tp = std::max(1.0, std::round(uk * t));
  fillNative(dst, x0, y0, x1, y0 + tp, c);
  fillNative(dst, x0, y1 - tp, x1, y1, c);
  fillNative(dst, x0, y0, x0 + tp, y1, c);
  fillNative(dst, x1 - tp, y0, x1, y1, c);
}

}  // namespace qm::desk
