#include "internal/desk/kit/item_icon.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

constexpr RGBA kBack{36, 31, 22, 255};
constexpr RGBA kBorder{138, 111, 46, 255};
constexpr RGBA kGold{217, 178, 79, 255};
constexpr RGBA kLight{238, 227, 200, 255};
constexpr RGBA kBlue{127, 180, 232, 255};

RGBA faded(RGBA c, double f) {
  auto ch = [f](uint8_t v) { return static_cast<uint8_t>(v * f); };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

std::string_view speedLabel(std::string_view id) {
  if (id == "speedup_1m") return "1m";
  if (id == "speedup_10m") return "10m";
  if (id == "speedup_30m") return "30m";
  if (id == "speedup_1h") return "1h";
  if (id == "speedup_2h") return "2h";
  return {};
}

// Lines on a grid of 64 units centred in the square.
struct grid {
  Image& dst;
  double cx, cy, u;
  void line(double x0, double y0, double x1, double y1, double w, RGBA c) const {
    vecStrokeLine(dst, static_cast<float>(cx + x0 * u), static_cast<float>(cy + y0 * u),
                  static_cast<float>(cx + x1 * u), static_cast<float>(cy + y1 * u), static_cast<float>(w * u), c,
                  true);
  }
  void ring(double x, double y, double r, double w, RGBA c) const {
    constexpr int kSeg = 32;
    for (int i = 0; i < kSeg; ++i) {
      double a0 = 2 * M_PI * i / kSeg, a1 = 2 * M_PI * (i + 1) / kSeg;
      line(x + r * std::cos(a0), y + r * std::sin(a0), x + r * std::cos(a1), y + r * std::sin(a1), w, c);
    }
  }
};

}  // namespace

void drawWorldMembershipIcon(Image& dst, bool dim, double x, double y, double size) {
  auto c = [dim](uint8_t r, uint8_t g, uint8_t b) { return dim ? faded({r, g, b, 255}, 0.4) : RGBA{r, g, b, 255}; };
  double s = size;
  fillRect(dst, x + 0.06 * s, y + 0.1 * s, 0.88 * s, 0.84 * s, c(238, 227, 200));
  fillRect(dst, x + 0.06 * s, y + 0.1 * s, 0.88 * s, 0.24 * s, c(176, 58, 46));
  strokeRect(dst, x + 0.06 * s, y + 0.1 * s, 0.88 * s, 0.84 * s, 1, c(107, 85, 42));
  RGBA gold = c(230, 194, 78);
  double bx = x + 0.24 * s, bw = 0.52 * s;
  fillRect(dst, bx, y + 0.7 * s, bw, 0.14 * s, gold);
  for (int i = 0; i < 3; ++i) fillRect(dst, bx + i * 0.36 * bw, y + 0.5 * s, 0.28 * bw, 0.2 * s, gold);
}

void drawItemIcon(Image& dst, std::string_view id, bool dim, double x, double y, double size) {
  if (id == "world_membership") return drawWorldMembershipIcon(dst, dim, x, y, size);
  double f = dim ? 0.32 : 1;
  fillRect(dst, x, y, size, size, kBack);
  strokeRect(dst, x, y, size, size, 2, faded(kBorder, std::max(f, 0.6)));
  grid g{dst, x + size / 2, y + size / 2, size / 64};
  RGBA gold = faded(kGold, f), light = faded(kLight, f), blue = faded(kBlue, f);
  std::string_view label = speedLabel(id);
  if (!label.empty()) {
    g.ring(-5, 1, 19, 3, gold);
    g.line(-5, 1, -5, -11, 3, light);
    g.line(-5, 1, 5, 7, 3, light);
    for (double dx : {0.0, 6.0}) {
      g.line(17 + dx, -24, 22 + dx, -19, 3, blue);
      g.line(22 + dx, -19, 17 + dx, -14, 3, blue);
    }
    double ts = (utf8::starts(label).size() - 1 <= 3 ? 13 : 10) * g.u;
    drawText(dst, label, x + 4 * g.u, y + 0.5 * g.u, ts, gold);
    return;
  }
  // Every other item: the gem.
  g.line(0, -20, 18, -4, 3, gold);
  g.line(18, -4, 0, 20, 3, gold);
  g.line(0, 20, -18, -4, 3, gold);
  g.line(-18, -4, 0, -20, 3, gold);
  g.line(-18, -4, 18, -4, 2, light);
}

}  // namespace qm::desk
