/*
 * Draws item icons from strokes and filled shapes, with no image files. An id is mapped to a shape
 * family, and drawItemIconL paints the tile, the frame, the family's shapes and, on a clock, the
 * label, in that order. Shape coordinates are in units of 1/64 of the side, so one set of numbers
 * serves all sizes. The membership card and the crown have their own layouts and bypass that grid.
 */
#include "internal/desk/kit/item_icon.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "internal/desk/kit/utf8.h"

namespace qm::desk {

namespace {

// The icon test repeats the background, border, gold and blue values, so a change here has to be
// made there too.
constexpr RGBA kBack{36, 31, 22, 255};
constexpr RGBA kBorder{138, 111, 46, 255};
constexpr RGBA kGold{217, 178, 79, 255};
constexpr RGBA kLight{238, 227, 200, 255};
constexpr RGBA kBlue{127, 180, 232, 255};

// Darkens towards black and stays opaque, whatever alpha c had. Fractions are cut off: gold's 217
// at 0.32 is 69.44 and becomes 69. The factor must lie within 0 to 1, or a channel can leave the
// range of a byte.
RGBA faded(RGBA c, double f) {
  auto ch = [f](uint8_t v) { return static_cast<uint8_t>(v * f); };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

// Lines on a grid of 64 units centred in the square.
struct grid {
  Image& dst;
  // The pixel position of the grid's origin, and the pixels per unit.
  double cx, cy, u;
  // The width is in units as well: 3 gives 3 px on a 64 px icon and 1.5 px on a 32 px one.
  void line(double x0, double y0, double x1, double y1, double w, RGBA c) const {
    vecStrokeLine(dst, static_cast<float>(cx + x0 * u), static_cast<float>(cy + y0 * u),
                  static_cast<float>(cx + x1 * u), static_cast<float>(cy + y1 * u), static_cast<float>(w * u), c,
                  true);
  }
  // Approximates the circle by 32 chords. At radius 19 a chord strays less than 0.1 unit from the
  // true circle.
  void ring(double x, double y, double r, double w, RGBA c) const {
    constexpr int kSeg = 32;
    for (int i = 0; i < kSeg; ++i) {
      double a0 = 2 * M_PI * i / kSeg, a1 = 2 * M_PI * (i + 1) / kSeg;
      line(x + r * std::cos(a0), y + r * std::sin(a0), x + r * std::cos(a1), y + r * std::sin(a1), w, c);
    }
  }
  // A closed outline through the points.
  void poly(std::initializer_list<std::pair<double, double>> pts, double w, RGBA c) const {
    const auto* p = pts.begin();
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto& a = p[i];
      // The modulo leads the last point back to the first, which closes the outline.
      const auto& b = p[(i + 1) % pts.size()];
      line(a.first, a.second, b.first, b.second, w, c);
    }
  }
};

}  // namespace

void drawWorldMembershipIcon(Image& dst, bool dim, double x, double y, double size) {
  auto c = [dim](uint8_t r, uint8_t g, uint8_t b) { return dim ? faded({r, g, b, 255}, 0.4) : RGBA{r, g, b, 255}; };
  double s = size;
  fillRect(dst, x + 0.06 * s, y + 0.1 * s, 0.88 * s, 0.84 * s, c(238, 227, 200));
  // Painted over the top of the card, so it must follow the body and precede the outline.
  fillRect(dst, x + 0.06 * s, y + 0.1 * s, 0.88 * s, 0.24 * s, c(176, 58, 46));
  strokeRect(dst, x + 0.06 * s, y + 0.1 * s, 0.88 * s, 0.84 * s, 1, c(107, 85, 42));
  RGBA gold = c(230, 194, 78);
  double bx = x + 0.24 * s, bw = 0.52 * s;
  fillRect(dst, bx, y + 0.7 * s, bw, 0.14 * s, gold);
  // Three bars of 0.28 and two gaps of 0.08 add up to the full width, so the outer bars end flush
  // with the base below. At size 100 they start at 24, 42.72 and 61.44, and the last ends at 76.
  for (int i = 0; i < 3; ++i) fillRect(dst, bx + i * 0.36 * bw, y + 0.5 * s, 0.28 * bw, 0.2 * s, gold);
}

// The views point at string literals, so they stay valid after the call.
std::string_view itemIconLabel(std::string_view id) {
  if (id == "speedup_1m") return "1m";
  if (id == "speedup_10m") return "10m";
  if (id == "speedup_30m") return "30m";
  if (id == "speedup_1h") return "1h";
  if (id == "speedup_2h") return "2h";
  return {};
}

std::string_view itemIconFamily(std::string_view id) {
  // The label table also decides what is a clock: an id added there changes its shape too, while
  // an unlisted "speedup_3h" falls through to the gem.
  if (!itemIconLabel(id).empty()) return "clock";
  if (id == "relocation") return "castle";
  if (id == "vision_orb") return "orb";
  if (id == "move_building") return "move";
  if (id == "terraform_tool") return "terraform";
  if (id == "world_membership") return "membership";
  return "gem";
}

void drawItemIcon(Image& dst, std::string_view id, bool dim, double x, double y, double size) {
  drawItemIconL(dst, id, itemIconLabel(id), dim, x, y, size);
}

void drawItemIconL(Image& dst, std::string_view id, std::string_view label, bool dim, double x, double y,
                   double size) {
  const std::string_view family = itemIconFamily(id);
  // Returns before the tile is painted, since the card brings its own background; the label is
  // ignored.
  if (family == "membership") return drawWorldMembershipIcon(dst, dim, x, y, size);
  const double f = dim ? 0.32 : 1;
  // The background keeps its strength when dimmed, so a held-none item still
  // reads as a tile; the border fades less than the shapes.
  fillRect(dst, x, y, size, size, kBack);
  strokeRect(dst, x, y, size, size, 2, faded(kBorder, std::max(f, 0.6)));
  // The origin is the centre, so the square spans -32 to 32 on both axes.
  const grid g{dst, x + size / 2, y + size / 2, size / 64};
  const RGBA gold = faded(kGold, f), light = faded(kLight, f), blue = faded(kBlue, f);
  // Corner-based positions of the castle: offsets from the top-left corner.
  const grid c{dst, x, y, size / 64};
  auto box = [&](double ux, double uy, double uw, double uh, RGBA col) {
    vecDrawFilledRect(dst, static_cast<float>(x + ux * c.u), static_cast<float>(y + uy * c.u),
                      static_cast<float>(uw * c.u), static_cast<float>(uh * c.u), col, true);
  };
  if (family == "clock") {
    // Shifted 5 units left: the ring's outer edge ends at 15.5, clear of the blue chevrons that
    // start at 17.
    g.ring(-5, 1, 19, 3, gold);
    g.line(-5, 1, -5, -11, 3, light);
    g.line(-5, 1, 5, 7, 3, light);
    for (double dx : {0.0, 6.0}) {
      g.line(17 + dx, -24, 22 + dx, -19, 3, blue);
      g.line(22 + dx, -19, 17 + dx, -14, 3, blue);
    }
  } else if (family == "orb") {
    g.ring(0, 0, 17, 3, blue);
    for (int i = 0; i < 8; ++i) {
      const double a = i * M_PI / 4;
      // The rays start at 21, leaving a gap to the ring, whose outer edge is at 18.5.
      g.line(21 * std::cos(a), 21 * std::sin(a), 27 * std::cos(a), 27 * std::sin(a), 2.5, gold);
    }
    g.poly({{-12, 0}, {0, -7}, {12, 0}, {0, 7}}, 2.5, light);
    vecDrawFilledCircle(dst, static_cast<float>(g.cx), static_cast<float>(g.cy), static_cast<float>(4 * g.u), gold,
                        true);
  } else if (family == "move") {
    g.line(-14, -8, 0, -20, 3, gold);
    g.line(0, -20, 14, -8, 3, gold);
    g.line(-10, -8, -10, 6, 3, gold);
    g.line(10, -8, 10, 6, 3, gold);
    g.line(-10, 6, 10, 6, 3, gold);
    // The door needs three strokes, as the floor line already closes it at the bottom.
    g.line(-3, 6, -3, -3, 2.5, light);
    g.line(3, 6, 3, -3, 2.5, light);
    g.line(-3, -3, 3, -3, 2.5, light);
    g.line(-22, 18, 22, 18, 3, blue);
    g.line(-22, 18, -16, 13, 3, blue);
    g.line(-22, 18, -16, 23, 3, blue);
    g.line(22, 18, 16, 13, 3, blue);
    g.line(22, 18, 16, 23, 3, blue);
  } else if (family == "castle") {
    box(10, 28, 28, 22, gold);
    // Three blocks of 8 with gaps of 2 span 10 to 38, exactly the width of the body they stand on.
    for (double bx : {10.0, 20.0, 30.0}) box(bx, 20, 8, 8, gold);
    // The door is painted over the body rather than cut out, so it must come after it and use the
    // unfaded background colour to match a dimmed tile.
    box(20, 38, 8, 12, kBack);
    c.line(38, 34, 58, 34, 3, blue);
    c.line(58, 34, 51, 28, 3, blue);
    c.line(58, 34, 51, 40, 3, blue);
  } else if (family == "terraform") {
    g.line(12, -22, -2, 2, 3.5, light);
    g.line(7, -24, 17, -18, 3.5, light);
    g.poly({{-12, 4}, {4, 10}, {-3, 22}, {-17, 14}}, 3, gold);
    g.line(-26, 25, -14, 19, 3, blue);
    g.line(-14, 19, 2, 25, 3, blue);
    g.line(-24, -18, -8, -18, 2.5, blue);
    g.line(-8, -18, -13, -23, 2.5, blue);
    g.line(-8, -18, -13, -13, 2.5, blue);
  } else {
    g.poly({{0, -20}, {18, -4}, {0, 20}, {-18, -4}}, 3, gold);
    // Joins the gem's two side points, which sit 4 units above the centre.
    g.line(-18, -4, 18, -4, 2, light);
  }
  if (!label.empty() && family == "clock") {
    // "10m" gets 13 units and "7.5m" gets 10, both scaled with the icon.
    const double ts = (utf8::starts(label).size() - 1 <= 3 ? 13 : 10) * g.u;
    drawText(dst, label, x + 4 * g.u, y + 0.5 * g.u, ts, gold);
  }
}

// The insets take 8 from the width and 10 from the height, so r must be larger than that or the
// shape turns inside out.
void drawCrownIcon(Image& dst, RGBA c, rect r) {
  const double L = r.x + 4, R = r.x + r.w - 4, w = r.w - 8, T = r.y + 5, h = r.h - 10, B = T + h;
  // Height of the band and also of the two valleys between the points, so the zigzag touches the
  // band. With h = 20 it lies 12.4 below T.
  const double M = T + 0.62 * h;
  auto line = [&](double x0, double y0, double x1, double y1, double t) {
    vecStrokeLine(dst, float(x0), float(y0), float(x1), float(y1), float(t), c, true);
  };
  line(L, B, R, B, 2);
  line(L, M, R, M, 1.6);
  line(L, B, L, T, 1.8);
  line(R, B, R, T, 1.8);
  const double px[] = {L, L + 0.3 * w, L + 0.5 * w, L + 0.7 * w, R};
  // The middle point rises 1 above the outer two, which meet the tops of the sides.
  const double py[] = {T, M, T - 1, M, T};
  for (int i = 0; i < 4; ++i) line(px[i], py[i], px[i + 1], py[i + 1], 1.8);
}

}  // namespace qm::desk
