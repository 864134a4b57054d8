/*
 * Builds the outline points and colour blends as plain arithmetic; both halves of the hit-point
 * ramp go through the same mix and meet at orange.
 */
#include "internal/desk/map/primitives.h"

namespace qm::desk {

void strokeDiamond(Image& dst, RGBA c, double sx, double sy, double tw, double th, double lw) {
  const float xs[5] = {float(sx), float(sx + tw / 2), float(sx), float(sx - tw / 2), float(sx)};
  const float ys[5] = {float(sy - th / 2), float(sy), float(sy + th / 2), float(sy), float(sy - th / 2)};
  for (int i = 0; i < 4; i++) vecStrokeLine(dst, xs[i], ys[i], xs[i + 1], ys[i + 1], float(lw), c, true);
}

RGBA mixRGBA(RGBA a, RGBA b, double t) {
  // Half up as the integer part of v + 0.5: every channel here is ≥ 0.
  auto ch = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(static_cast<int>(x + (y - x) * t + 0.5)); };
  return RGBA{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

RGBA hpColour(double frac) {
  if (frac >= 1) return hpGreen;
  if (frac <= 0) return hpRed;
  // At 0.75 the mix is 0.5: red 157.5, green 182.5 and blue 40 round to (158, 183, 40).
  if (frac >= 0.5) return mixRGBA(hpOrange, hpGreen, (frac - 0.5) * 2);
  return mixRGBA(hpRed, hpOrange, 2 * frac);
}

}  // namespace qm::desk
