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

void drawItemIcon(Image& dst, std::string_view id, bool dim, double x, double y, double size) {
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
