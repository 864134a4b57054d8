/*
 * Answers which free spot lies under a canvas point, paints the spots' outlines and markers over
 * the view, and builds a well picture in memory. The index a hit returns is the same number the
 * drawing takes as the selected spot. For drawing, outlines are matched side by side in canvas
 * units, joined into screen polylines, then dashed, with the markers laid on top. The well goes
 * from painted pixels to measured art, and that kept art is the only state that outlives a call.
 */
#include "internal/desk/town/spots.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "engine/vector.h"

namespace qm::desk {

namespace {

// Colours given premultiplied, as the engine's straight colours.
engine::Color pm(int r, int g, int b, int a) {
  // Divides the alpha back out, rounding to nearest: 133 at alpha 140 becomes (33915 + 70) / 140 =
  // 242. Alpha 0 would divide by zero, so it gives 0.
  auto s = [a](int c) { return uint8_t(a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a)); };
  return {s(r), s(g), s(b), uint8_t(a)};
}

bool inside(const std::vector<auth::TownPt>& o, double x, double y) {
  bool in = false;
  for (size_t i = 0; i < o.size(); i++) {
    const auto& a = o[i];
    const auto& b = o[(i + 1) % o.size()];
    // The first test is half-open, so a corner's height counts for one of its two sides and a
    // level side never reaches the division. A point on the border x = 200 between two squares
    // falls in the right one alone.
    if ((y < b.Y) != (y < a.Y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) in = !in;
  }
  return in;
}

// A quarter-pixel key of a canvas coordinate, halves away from zero.
long long quarter(double v) { return std::llround(v * 4); }

}  // namespace

int spotAt(const auth::ExcursionTown* town, double x, double y) {
  if (!town) return -1;
  for (size_t i = 0; i < town->Spots.size(); i++)
    if (inside(town->Spots[i].Shape, x, y)) return int(i);
  return -1;
}

// Works in two passes, because a later outline can still raise the rank of a side already seen:
// ranks are settled for all outlines before any run is built.
std::vector<spotRun> spotRuns(const auth::ExcursionTown& town, const std::string& zones, int spot, const ctyMap& X,
                              const ctyMap& Y) {
  struct poly {
    const auth::TownSpot* s;
    int rank;
  };
  std::vector<poly> polys;
  if (zones == "none") return {};
  if (zones.empty())
    for (const auto& s : town.Locked) polys.push_back({&s, 0});
  for (size_t i = 0; i < town.Spots.size(); i++) polys.push_back({&town.Spots[i], int(i) == spot ? 2 : 1});

  using key = std::tuple<long long, long long, long long, long long>;
  std::map<key, int> sideOf;
  std::vector<int> sideRank;
  std::vector<char> drawn;
  std::vector<std::vector<int>> sidesOf(polys.size());
  for (size_t p = 0; p < polys.size(); p++) {
    const auto& sh = polys[p].s->Shape;
    for (size_t i = 0; i < sh.size(); i++) {
      const auto& a = sh[i];
      const auto& b = sh[(i + 1) % sh.size()];
      // Rounding lets nearly equal corners match: 300.1 and 300 both give 1200.
      std::pair<long long, long long> ka{quarter(a.X), quarter(a.Y)}, kb{quarter(b.X), quarter(b.Y)};
      // Neighbours may walk a shared side in opposite directions; ordering its ends gives both the
      // same key.
      if (kb < ka) std::swap(ka, kb);
      const key k{ka.first, ka.second, kb.first, kb.second};
      auto [it, fresh] = sideOf.try_emplace(k, int(sideRank.size()));
      if (fresh) sideRank.push_back(polys[p].rank);
      else sideRank[it->second] = std::max(sideRank[it->second], polys[p].rank);
      sidesOf[p].push_back(it->second);
    }
  }
  drawn.assign(sideRank.size(), 0);
  std::vector<spotRun> runs;
  for (size_t p = 0; p < polys.size(); p++) {
    const auto& sh = polys[p].s->Shape;
    const auto& sides = sidesOf[p];
    const size_t n = sides.size();
    if (n == 0) continue;
    size_t start = 0;
    // Starts where a run must break anyway, so none is split at the outline's first point. With
    // only side 1 of four already drawn and equal ranks, start is 2 and sides 2, 3, 0 form one
    // run. With no break, start stays 0 and the run closes on itself.
    for (size_t i = 0; i < n; i++) {
      const int prev = sides[(i + n - 1) % n];
      if (drawn[prev] || sideRank[prev] != sideRank[sides[i]]) {
        start = i;
        break;
      }
    }
    spotRun* cur = nullptr;
    for (size_t e = 0; e < n; e++) {
      const size_t i = (start + e) % n;
      const int sd = sides[i];
      if (drawn[sd]) {
        cur = nullptr;
        continue;
      }
      drawn[sd] = 1;
      if (!cur || cur->rank != sideRank[sd]) {
        runs.push_back({{{X(sh[i].X), Y(sh[i].Y)}}, sideRank[sd]});
        // A push may move the vector's elements, so the pointer is taken anew after each one.
        cur = &runs.back();
      }
      const auto& b = sh[(i + 1) % n];
      cur->pts.push_back({X(b.X), Y(b.Y)});
    }
  }
  // Higher ranks come last and so paint over lower ones where they meet.
  std::stable_sort(runs.begin(), runs.end(), [](const spotRun& a, const spotRun& b) { return a.rank < b.rank; });
  return runs;
}

namespace {
// Dashes along a run, the pattern carried across its corners.
void dashRun(engine::Image& dst, const spotRun& r, double dash, double gap, float w, engine::Color c) {
  // Both variables outlive a segment: with dash 13 and gap 8, a 100-long side ends 3 into a gap,
  // and the next side begins with the remaining 5.
  bool on = true;
  double left = dash;  // of the current dash or gap
  for (size_t i = 1; i < r.pts.size(); i++) {
    const ctyPt a = r.pts[i - 1], b = r.pts[i];
    const double L = std::hypot(b.x - a.x, b.y - a.y);
    double pos = 0;
    while (pos < L) {
      const double take = std::min(left, L - pos);
      if (on) {
        const double t0 = pos / L, t1 = (pos + take) / L;
        engine::strokeLine(dst, float(a.x + (b.x - a.x) * t0), float(a.y + (b.y - a.y) * t0),
                           float(a.x + (b.x - a.x) * t1), float(a.y + (b.y - a.y) * t1), w, c, true);
      }
      pos += take;
      left -= take;
      // The tolerance keeps a rounding remainder from becoming a sliver of a dash.
      if (left <= 1e-9) {
        on = !on;
        left = on ? dash : gap;
      }
    }
  }
}
}  // namespace

void drawSpots(engine::Image& dst, const auth::ExcursionTown* town, bool busy, const std::string& zones, int spot,
               double z, const ctyMap& X, const ctyMap& Y) {
  if (!town || busy || zones == "none") return;
  // The minimums keep the marks legible when zoomed out: at z = 0.5 the dash would be 6.5 and is
  // held at 8.
  const double lw = std::max(3.0, 4.5 * z), dash = std::max(8.0, 13 * z), gap = std::max(5.0, 8 * z);
  const double o = std::max(11.0, 15 * z);
  const auto runs = spotRuns(*town, zones, spot, X, Y);
  const engine::Color shadow[3] = {pm(12, 9, 6, 80), pm(26, 20, 14, 176), pm(26, 20, 14, 176)};
  const engine::Color line[3] = {pm(133, 128, 116, 140), {242, 234, 212, 255}, {230, 192, 90, 255}};
  // All shadows go down before any line, so no run's shadow darkens another's line.
  for (int pass = 0; pass < 2; pass++)
    for (const auto& r : runs) {
      const double w = r.rank == 0 ? 0.75 * lw : lw;
      dashRun(dst, r, dash, gap, float(pass == 0 ? 2.5 * w : w), pass == 0 ? shadow[r.rank] : line[r.rank]);
    }
  for (size_t i = 0; i < town->Spots.size(); i++) {
    const auto& sp = town->Spots[i];
    // The hammer's offsets are in units of a radius-15 marker, so s scales them with the disc.
    const float cx = float(X(sp.X)), cy = float(Y(sp.Y)), s = float(o / 15);
    const engine::Color mark = int(i) == spot ? engine::Color{230, 192, 90, 255} : engine::Color{242, 234, 212, 255};
    engine::fillCircle(dst, cx, cy, float(o + 1.5), pm(26, 20, 14, 176), true);
    engine::fillCircle(dst, cx, cy, float(o), pm(58, 48, 36, 232), true);
    engine::Path ring;
    ring.arc(cx, cy, float(o), 0, float(2 * std::numbers::pi));
    ring.close();
    engine::strokePath(dst, ring, {1.5f}, mark, true);
    engine::strokeLine(dst, cx - 6 * s, cy + 7 * s, cx + 4 * s, cy - 3 * s, 3 * s, {200, 154, 92, 255}, true);
    engine::strokeLine(dst, cx - s, cy - 8 * s, cx + 8 * s, cy + s, 5 * s, mark, true);
  }
}

ctyArt artFromRGBA(const ctyPic& pic) {
  ctyArt a;
  a.img = pic.image();
  // Starting the maximum at −1 keeps the bounds inverted for a picture with no visible pixel, even
  // one of zero width.
  a.minX = pic.w, a.minY = pic.h, a.maxX = -1, a.maxY = -1;
  for (int y = 0; y < pic.h; y++)
    for (int x = 0; x < pic.w; x++)
      if (pic.at(x, y)[3] > 12) {
        a.minX = std::min(a.minX, x), a.maxX = std::max(a.maxX, x);
        a.minY = std::min(a.minY, y), a.maxY = std::max(a.maxY, y);
      }
  return a;
}

// Painted back to front, later shapes overwriting earlier ones: the roof comes last, over the post
// tops.
ctyPic drawWell() {
  ctyPic p(120, 130);
  auto put = [&](int x, int y, double r, double g, double b) { p.set(x, y, r, g, b); };
  for (int y = 112; y <= 129; y++)
    for (int x = 0; x <= 119; x++) {
      const double d = std::hypot((x - 66) / 54.0, (y - 118) / 23.0);
      if (d < 1) {
        uint8_t* q = p.at(x, y);
        q[0] = q[1] = q[2] = 0;
        q[3] = uint8_t(70 * (1 - d));
      }
    }
  for (int x = 16; x <= 104; x++) {
    // e is how far the rim's ellipse drops at this column, 0 at the sides and 19 in the middle, so
    // the wall's top follows the curve.
    const double b = (x - 60) / 44.0, e = 19 * std::sqrt(std::max(0.0, 1 - b * b)), light = 1.08 - 0.21 * (b + 1);
    for (int y = int(86 + e); y <= int(116 + e); y++) {
      // The middle columns run down to row 135, past the picture's last row, 129.
      if (!p.in(x, y)) continue;
      const double q = y - 86 - e;
      const int c = int(q / 8);
      double g = 128 + 18 * ctyNoise(71, x / 5.0, c);
      // Courses are 8 rows high and bricks 14 wide; odd courses shift by 7, half a brick.
      if (int(q) % 8 == 0 || ((c % 2 ? x + 7 : x) % 14) == 0) g = 82;
      put(x, y, g * light, (g - 6) * light, (g - 16) * light);
    }
  }
  for (int y = 66; y <= 106; y++)
    for (int x = 16; x <= 104; x++) {
      const double d = std::hypot((x - 60) / 44.0, (y - 86) / 19.0);
      if (d <= 0.8) {
        const double m = 1 - 0.5 * d;
        put(x, y, 22 * m, 34 * m, 50 * m);
      } else if (d <= 1) {
        const double v = 150 + 20 * ctyNoise(73, x / 4.0, y / 3.0);
        put(x, y, v, v - 6, v - 16);
      }
    }
  for (int px : {23, 97})
    for (int y = 24; y <= 90; y++)
      for (int i = -2; i <= 2; i++) {
        const double m = 1 - 0.08 * (i + 2);
        put(px + i, y, 98 * m, 64 * m, 36 * m);
      }
  for (int y = 36; y <= 39; y++)
    for (int x = 23; x <= 97; x++) put(x, y, 88, 57, 32);
  for (int y = 40; y <= 64; y++) put(60, y, 190, 170, 120);
  for (int y = 64; y <= 74; y++) {
    const int k = (74 - y) / 4;
    for (int x = 55 - k; x <= 65 + k; x++) put(x, y, 107, 70, 39);
  }
  for (int y = 4; y <= 32; y++) {
    const int t = y - 4;
    // The roof widens from a point at row 4 to 54 on either side at row 32.
    const double half = 54.0 * t / 28;
    for (int x = int(60 - half); x <= int(60 + half); x++) {
      double a = (t % 5 == 0 || (x + 4 * (t / 5)) % 9 == 0) ? 0.72 : 1;
      if (x > 60) a *= 0.82;
      put(x, y, 136 * a, 70 * a, 42 * a);
    }
  }
  return p;
}

const ctyArt& wellArt() {
  static const ctyArt a = artFromRGBA(drawWell());
  return a;
}

}  // namespace qm::desk
