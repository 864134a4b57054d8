/*
 * Turns a tech into a glyph name and paints that name as a small picture. glyphOf looks the name
 * up in two fixed tables, and drawGlyph first tries a code-art picture and falls back to
 * drawShapes, which composes lines, polygons and discs through a glyphCtx. The shapes are layered,
 * so paint order matters: ink goes down first and the cut colour is laid over it. The badge is
 * drawn apart from the glyphs, straight from its own centre and size. The lookup tables are built
 * on first use and only read afterwards.
 */
#include "internal/desk/buildings/techicons.h"

#include <cmath>
#include <map>

#include "core/game/catalog.h"
#include "engine/vector.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"

namespace qm::desk {

namespace {

using pts = std::vector<std::pair<double, double>>;

// The drawing context of one glyph: unit coordinates in a square of side s at (x, y).
struct glyphCtx {
  // drawGlyph fills this struct by position, so the order of the fields is part of its contract.
  Image& dst;
  double x, y, s;
  RGBA col, cutCo;

  // Maps a unit coordinate to logical pixels: with x = 100 and s = 40, u = 0.5 gives 120. Stroke
  // widths and radii are scaled by s alone, since they are lengths and not places.
  float px(double u) const { return float(x + u * s); }
  float py(double v) const { return float(y + v * s); }
  void line(double x1, double y1, double x2, double y2, double w) const {
    vecStrokeLine(dst, px(x1), py(y1), px(x2), py(y2), float(w * s), col, true);
  }
  // Draws each pair of neighbouring points as its own line. A list of fewer than two points draws
  // nothing, and the path is not closed back to its start.
  void stroked(const pts& p, double w) const {
    for (size_t i = 1; i < p.size(); ++i) line(p[i - 1].first, p[i - 1].second, p[i].first, p[i].second, w);
  }
  // The polygon is built in device pixels: the vector layer takes the
  // target's own pixels, so every corner is scaled by uk here.
  void poly(RGBA c, const pts& p) const {
    // Fewer than three corners enclose no area, so there is nothing to fill.
    if (p.size() < 3) return;
    engine::Path path;
    const float k = float(uk);
    for (size_t i = 0; i < p.size(); ++i) {
      const float dx = px(p[i].first) * k, dy = py(p[i].second) * k;
      if (i == 0) path.moveTo(dx, dy);
      else path.lineTo(dx, dy);
    }
    path.close();
    engine::fillPath(dst, path, c, true);
  }
  void disc(RGBA c, double cx, double cy, double r) const {
    vecDrawFilledCircle(dst, px(cx), py(cy), float(r * s), c, true);
  }
  void rect(RGBA c, double x0, double y0, double x1, double y1) const {
    poly(c, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  }
};

// Built once, on the first call. Ids start at 1 and the array at 0, so names[0] belongs to tech 1
// and names[30], "tree", to tech 31.
const std::map<int64_t, std::string>& techGlyph() {
  static const std::map<int64_t, std::string> t = [] {
    static const char* names[36] = {"flame",  "coin",   "axe",    "wheat",  "lockopen", "flame",     "coin",
                                    "axe",    "wheat",  "users",  "home",   "store",    "barn",      "home",
                                    "store",  "barn",   "swords", "swords", "swords",   "crown",     "shield",
                                    "bow",    "horseshoe", "shield", "bow", "horseshoe", "hammer",   "flask",
                                    "hammer", "flask",  "tree",   "shovel", "droplet",  "lockopen",  "home",
                                    "crown"};
    std::map<int64_t, std::string> m;
    // The bound must equal the number of names: an array slot without a name would be a null
    // pointer, which a std::string cannot be made from.
    for (int i = 0; i < 36; ++i) m[i + 1] = names[i];
    return m;
  }();
  return t;
}

// Used for techs whose id is not in techGlyph. The values must be names that drawShapes knows, or
// the plain disc is drawn.
const std::map<std::string, std::string>& categoryGlyph() {
  static const std::map<std::string, std::string> t = {
      {"military", "swords"}, {"production", "coin"}, {"housing", "home"}, {"land", "tree"}, {"logistics", "users"}};
  return t;
}

// Holes are not transparent: they are painted in the cut colour, so they look open only when that
// colour matches what lies behind the glyph. Within a branch, moving a cut shape before its ink
// shape would hide it.
void drawShapes(const glyphCtx& g, const std::string& name) {
  const RGBA ink = g.col, cut = g.cutCo;
  if (name == "axe") {
    g.line(0.30, 0.90, 0.62, 0.24, 0.09);
    g.poly(ink, {{0.52, 0.20}, {0.88, 0.14}, {0.88, 0.52}, {0.60, 0.44}});
  } else if (name == "barn") {
    g.poly(ink, {{0.14, 0.90}, {0.14, 0.40}, {0.50, 0.14}, {0.86, 0.40}, {0.86, 0.90}});
    g.rect(cut, 0.32, 0.50, 0.68, 0.90);
    g.line(0.32, 0.50, 0.68, 0.90, 0.04);
    g.line(0.68, 0.50, 0.32, 0.90, 0.04);
  } else if (name == "bow") {
    g.stroked({{0.62, 0.12}, {0.42, 0.22}, {0.32, 0.50}, {0.42, 0.78}, {0.62, 0.88}}, 0.08);
    g.line(0.62, 0.12, 0.62, 0.88, 0.03);
    g.line(0.20, 0.50, 0.85, 0.50, 0.05);
    g.poly(ink, {{0.90, 0.50}, {0.74, 0.40}, {0.74, 0.60}});
  } else if (name == "coin") {
    // Three discs on one centre leave a rim 0.09 wide (0.38 to 0.29), a gap of 0.07 and a solid
    // middle of radius 0.22.
    g.disc(ink, 0.5, 0.5, 0.38);
    g.disc(cut, 0.5, 0.5, 0.29);
    g.disc(ink, 0.5, 0.5, 0.22);
  } else if (name == "crown") {
    g.poly(ink, {{0.14, 0.76}, {0.14, 0.30}, {0.33, 0.52}, {0.50, 0.20}, {0.67, 0.52}, {0.86, 0.30}, {0.86, 0.76}});
    g.rect(ink, 0.14, 0.80, 0.86, 0.90);
    g.disc(cut, 0.50, 0.62, 0.06);
  } else if (name == "droplet") {
    // The triangle's base corners, 0.23 either side of the middle at height 0.50, lie on the edge
    // of the disc below, so the two shapes join without a step.
    g.poly(ink, {{0.50, 0.08}, {0.27, 0.50}, {0.73, 0.50}});
    g.disc(ink, 0.50, 0.62, 0.26);
    g.disc(cut, 0.42, 0.62, 0.05);
  } else if (name == "flame") {
    g.poly(ink, {{0.50, 0.08}, {0.70, 0.38}, {0.80, 0.60}, {0.72, 0.82}, {0.50, 0.92}, {0.28, 0.82}, {0.20, 0.60},
                 {0.34, 0.42}, {0.42, 0.55}});
    g.poly(cut, {{0.50, 0.52}, {0.62, 0.70}, {0.50, 0.84}, {0.38, 0.70}});
  } else if (name == "flask") {
    g.rect(ink, 0.42, 0.12, 0.58, 0.40);
    g.poly(ink, {{0.42, 0.38}, {0.58, 0.38}, {0.84, 0.86}, {0.16, 0.86}});
    g.poly(cut, {{0.30, 0.66}, {0.70, 0.66}, {0.77, 0.78}, {0.23, 0.78}});
    g.line(0.36, 0.12, 0.64, 0.12, 0.06);
  } else if (name == "hammer") {
    g.line(0.53, 0.36, 0.45, 0.88, 0.10);
    g.rect(ink, 0.24, 0.14, 0.80, 0.40);
  } else if (name == "home") {
    g.poly(ink, {{0.50, 0.10}, {0.92, 0.50}, {0.08, 0.50}});
    g.rect(ink, 0.20, 0.50, 0.80, 0.90);
    g.rect(cut, 0.42, 0.64, 0.58, 0.90);
  } else if (name == "horseshoe") {
    // Angles grow clockwise on screen, so running from -20 to 200 degrees passes through the
    // bottom and leaves the gap at the top.
    g.stroked(arc(14, 0.50, 0.48, 0.30, -20, 200), 0.12);
    // The holes use the centre and radius of the arc above, which keeps them in the middle of its
    // 0.12 stroke. Change both together.
    for (double a : {0.0, 45.0, 90.0, 135.0, 180.0}) {
      const double r = a * M_PI / 180;
      g.disc(cut, 0.50 + 0.30 * std::cos(r), 0.48 + 0.30 * std::sin(r), 0.032);
    }
  } else if (name == "lockopen") {
    g.rect(ink, 0.24, 0.46, 0.76, 0.90);
    g.disc(cut, 0.50, 0.64, 0.07);
    g.rect(cut, 0.48, 0.66, 0.52, 0.78);
    // The left leg reaches the body at 0.46 while the right one stops at 0.34, and that gap is
    // what makes the lock read as open.
    g.stroked({{0.38, 0.46}, {0.38, 0.30}, {0.42, 0.18}, {0.50, 0.12}, {0.58, 0.18}, {0.62, 0.30}, {0.62, 0.34}}, 0.07);
  } else if (name == "shield") {
    g.poly(ink, {{0.20, 0.18}, {0.80, 0.18}, {0.80, 0.52}, {0.50, 0.88}, {0.20, 0.52}});
    g.poly(cut, {{0.30, 0.28}, {0.70, 0.28}, {0.70, 0.50}, {0.50, 0.74}, {0.30, 0.50}});
    g.rect(ink, 0.46, 0.30, 0.54, 0.62);
  } else if (name == "shovel") {
    g.line(0.50, 0.14, 0.50, 0.60, 0.08);
    g.line(0.36, 0.14, 0.64, 0.14, 0.07);
    g.poly(ink, {{0.35, 0.56}, {0.65, 0.56}, {0.61, 0.86}, {0.50, 0.93}, {0.39, 0.86}});
  } else if (name == "store") {
    g.rect(ink, 0.18, 0.28, 0.82, 0.90);
    g.rect(ink, 0.10, 0.16, 0.90, 0.30);
    // Each pair is a window's top left corner; the size, 0.12, is the same for all four.
    for (auto [wx, wy] : pts{{0.28, 0.42}, {0.60, 0.42}, {0.28, 0.60}, {0.60, 0.60}})
      g.rect(cut, wx, wy, wx + 0.12, wy + 0.12);
    g.rect(cut, 0.45, 0.72, 0.55, 0.90);
  } else if (name == "swords") {
    g.line(0.20, 0.80, 0.80, 0.20, 0.09);
    g.line(0.20, 0.20, 0.80, 0.80, 0.09);
    g.line(0.10, 0.70, 0.30, 0.90, 0.07);
    g.line(0.70, 0.90, 0.90, 0.70, 0.07);
  } else if (name == "tree") {
    g.disc(ink, 0.50, 0.30, 0.20);
    g.disc(ink, 0.32, 0.46, 0.18);
    g.disc(ink, 0.68, 0.46, 0.18);
    g.rect(ink, 0.44, 0.52, 0.56, 0.90);
  } else if (name == "users") {
    g.disc(ink, 0.34, 0.34, 0.14);
    g.disc(ink, 0.66, 0.34, 0.14);
    g.poly(ink, {{0.10, 0.88}, {0.10, 0.70}, {0.34, 0.56}, {0.58, 0.70}, {0.58, 0.88}});
    g.poly(ink, {{0.42, 0.88}, {0.42, 0.70}, {0.66, 0.56}, {0.90, 0.70}, {0.90, 0.88}});
  } else if (name == "wheat") {
    g.line(0.50, 0.92, 0.50, 0.16, 0.05);
    g.disc(ink, 0.50, 0.13, 0.06);
    // One pair of leaves for each height v on the stalk, mirrored about x = 0.50. For v = 0.50 the
    // left leaf's tip is at (0.28, 0.38).
    for (double v : {0.32, 0.50, 0.68}) {
      g.poly(ink, {{0.50, v}, {0.28, v - 0.12}, {0.32, v + 0.04}});
      g.poly(ink, {{0.50, v}, {0.72, v - 0.12}, {0.68, v + 0.04}});
    }
  } else {
    // A name without a shape still gets a visible mark.
    g.disc(ink, 0.50, 0.50, 0.30);
  }
}

}  // namespace

std::vector<std::pair<double, double>> arc(int n, double cx, double cy, double r, double a0, double a1) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i <= n; ++i) {
    // Both ends are included: n = 4 from 0 to 180 gives 0, 45, 90, 135 and 180 degrees. The max
    // keeps n = 0 from dividing zero by zero, so it yields the single point at a0.
    const double a = (a0 + (a1 - a0) * i / std::max(n, 1)) * M_PI / 180;
    out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return out;
}

std::string glyphOf(const game::Tech& t) {
  // The id wins over the category, so a new tech with an id above 36 takes its category's glyph
  // until it gets an entry of its own.
  if (auto it = techGlyph().find(t.ID); it != techGlyph().end()) return it->second;
  if (auto it = categoryGlyph().find(t.Category); it != categoryGlyph().end()) return it->second;
  return "coin";
}

void drawGlyph(Image& dst, const std::string& name, RGBA ink, RGBA cut, double x, double y, double s) {
  // Only the fallback shapes receive ink and cut; a code-art picture is drawn without them.
  if (drawCodeArt(dst, "glyphs/" + name, false, x, y, s)) return;
  drawShapes(glyphCtx{dst, x, y, s, ink, cut}, name);
}

void drawCompleteBadge(Image& dst, double cx, double cy, double tile) {
  constexpr RGBA green{47, 154, 69, 255};
  // The badge is half a tile across. For tile = 64, h is 32 and r is 16.
  const double h = tile / 2, r = h / 2;
  vecDrawFilledCircle(dst, float(cx), float(cy), float(r), RGBA{255, 255, 255, 255}, true);
  const double wr = std::max(2.0, 0.09 * h);
  engine::Path ring;
  const float k = float(uk);
  // The stroke is centred on its path, so the radius is pulled in by half the width to keep the
  // ring's outer edge on the disc's edge. With tile = 64 the width is 2.88 and the path radius
  // 14.56. Path coordinates are device pixels, hence k.
  ring.arc(float(cx * k), float(cy * k), float((r - wr / 2) * k), 0, float(2 * M_PI));
  ring.close();
  engine::StrokeOptions so;
  so.width = float(wr * k);
  engine::strokePath(dst, ring, so, green, true);
  const double lw = std::max(3.0, 0.15 * h);
  const std::pair<double, double> p0{cx - 0.8 * r, cy + 0.02 * r}, p1{cx - 0.26 * r, cy + 0.58 * r},
      p2{cx + 0.78 * r, cy - 0.48 * r};
  vecStrokeLine(dst, float(p0.first), float(p0.second), float(p1.first), float(p1.second), float(lw), green, true);
  vecStrokeLine(dst, float(p1.first), float(p1.second), float(p2.first), float(p2.second), float(lw), green, true);
  // Discs as wide as the stroke round the tick's ends and fill the notch where its two lines meet.
  for (auto [px, py] : {p0, p1, p2}) vecDrawFilledCircle(dst, float(px), float(py), float(lw / 2), green, true);
}

}  // namespace qm::desk
