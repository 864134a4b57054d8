/*
 * Turns a town record into a layout and paints that layout into pixel pictures. boundTown limits a
 * record's sizes; newCityLayout derives footpaths, yards, trees, the cliff lip and the camera
 * bounds from the record and from noise. The painters then read those fields: land needs the lip,
 * and decorate paints roads and town marks over a copy of the land. Random seeds are fixed, so
 * equal records give equal pictures, but adding or reordering a random draw changes what follows
 * it.
 */
#include "internal/desk/town/layout.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <unordered_map>

#include "internal/desk/terrain/randgen.h"

namespace qm::desk {

namespace {

constexpr double pi = std::numbers::pi;

// Cuts both ends before the cast, because converting an out-of-range double to a byte is
// undefined. Fractions are dropped: 254.9 becomes 254.
uint8_t chan(double v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

double len(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Uniform integer in [0, n) for n ≥ 1.
int draw(terrain::randGen& r, int n) { return r.upTo(n - 1); }

}  // namespace

// The picture is foreshortened in y, so dy is stretched back before measuring. A ground circle of
// radius r therefore appears as an ellipse r wide and ctySquash * r high, the shape the painters
// below use.
double groundDist(double dx, double dy) {
  const double gy = dy / ctySquash;
  return std::sqrt(dx * dx + gy * gy);
}

// ---- pictures ----

void ctyPic::set(int x, int y, double r, double g, double b) {
  if (!in(x, y)) return;
  uint8_t* p = at(x, y);
  p[0] = chan(r), p[1] = chan(g), p[2] = chan(b), p[3] = 255;
}

// Mixes with the bytes already there and leaves the pixel opaque. Coordinates outside the picture
// are ignored, so painters may run over its edges.
void ctyPic::blend(int x, int y, double r, double g, double b, double a) {
  if (!in(x, y)) return;
  uint8_t* p = at(x, y);
  p[0] = chan(r * a + p[0] * (1 - a));
  p[1] = chan(g * a + p[1] * (1 - a));
  p[2] = chan(b * a + p[2] * (1 - a));
  p[3] = 255;
}

engine::Image ctyPic::image() const {
  // The engine takes straight alpha; these pictures are premultiplied.
  // Every byte is written below, so the buffer is not cleared first (a
  // town's ground is tens of megabytes).
  const auto s = std::make_unique_for_overwrite<uint8_t[]>(px.size());
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    const int a = px[i + 3];
    s[i + 3] = uint8_t(a);
    // Undoes the premultiplication with rounding: colour 64 at alpha 128 gives (16320 + 64) / 128
    // = 128. The cap handles a colour byte larger than its alpha, and alpha 0 avoids the division.
    for (int c = 0; c < 3; c++)
      s[i + c] = a == 255 ? px[i + c] : a == 0 ? 0 : uint8_t(std::min(255, (px[i + c] * 255 + a / 2) / a));
  }
  return engine::Image::fromRGBA(w, h, std::span<const uint8_t>(s.get(), px.size()));
}

// Moves the middle of the art's bottom edge to the origin before scaling, so that point lands on
// (x, y) whatever k is.
engine::GeoM ctyArt::placed(double x, double y, double k) const {
  engine::GeoM m;
  m.translate(-(minX + maxX) / 2.0, -double(maxY));
  m.scale(k, k);
  m.translate(x, y);
  return m;
}

void ctyArt::put(engine::Image& dst, double x, double y, double k) const {
  if (!img) return;
  engine::DrawImageOptions op;
  op.geoM = placed(x, y, k);
  op.filter = engine::Filter::linear;
  dst.drawImage(img, op);
}

// ---- noise ----

namespace {
// Works in unsigned arithmetic, where overflow wraps by definition and negative cell numbers are
// valid. The result lies in 0 to 1, both ends included.
double hash(int i, int j, int seed) {
  uint32_t h = uint32_t(i) * 374761393u + uint32_t(j) * 668265263u + uint32_t(seed) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h = h ^ (h >> 16);
  return double(h) / 4294967295.0;
}
}  // namespace

// Blends the hashes of the four surrounding whole-number corners. Floor, unlike a plain cast,
// keeps the fractions in 0 to 1 for negative coordinates, and the easing flattens the slope at
// cell borders so no creases show.
double ctyNoise(int seed, double x, double y) {
  const double fx0 = std::floor(x), fy0 = std::floor(y);
  const int ix = int(fx0), iy = int(fy0);
  const double fx = x - fx0, fy = y - fy0;
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  return (1 - sy) * (hash(ix, iy, seed) * (1 - sx) + hash(ix + 1, iy, seed) * sx) +
         sy * (hash(ix, iy + 1, seed) * (1 - sx) + hash(ix + 1, iy + 1, seed) * sx);
}

// The weights sum to 1, so the result stays within 0 to 1. A seed also uses the two seeds after
// it: 41 draws on 41, 42 and 43.
double ctyFbm(int seed, double x, double y) {
  return 0.55 * ctyNoise(seed, x, y) + 0.3 * ctyNoise(seed + 1, 2 * x, 2 * y) + 0.15 * ctyNoise(seed + 2, 4 * x, 4 * y);
}

// Eases from 0 at a to 1 at b; the two must differ, or the division breaks down. From 470 to 490,
// x = 475 gives t = 0.25 and a result of about 0.156.
double ctySmooth(double a, double b, double x) {
  const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

double smooth01(double x) {
  const double t = std::clamp(x, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// ---- roads ----

ctyPt ctyRoad::at(double t) const {
  // t runs over point indices, not over length: with five points, t = 0.5 is the third point
  // however unevenly they are spaced. The check on i keeps p[i + 1] in range at t = 1.
  const size_t n = p.size();
  if (n == 0) return {};
  if (n == 1) return p[0];
  t = std::clamp(t, 0.0, 1.0);
  const double ft = double(n - 1) * t;
  const size_t i = size_t(ft);
  if (i >= n - 1) return p[n - 1];
  const double f = ft - double(i);
  return {p[i].x + (p[i + 1].x - p[i].x) * f, p[i].y + (p[i + 1].y - p[i].y) * f};
}

double ctyRoad::halfAt(double t) const { return w0 + (w1 - w0) * std::clamp(t, 0.0, 1.0); }

// Gives the same width as halfAt(j / (n - 1)); the lower limit of 1 avoids dividing by zero on a
// one-point road.
double ctyRoad::halfAtPoint(size_t j) const {
  const double n = double(p.size());
  return w0 + (w1 - w0) * double(j) / std::max(n - 1, 1.0);
}

// Returns t values for at(), not distances. Each segment is cut into whole equal steps, at least
// one: length 10 with every = 4 gives two steps of 5. The closing 1.0 adds the road's end, which
// the segment loop leaves out.
std::vector<double> ctyRoad::stamps(double every) const {
  std::vector<double> out;
  const size_t n = p.size();
  if (n < 2) return {1.0};
  for (size_t i = 1; i < n; i++) {
    const double L = len(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    const int m = std::max(1, int(L / every));
    for (int k = 0; k < m; k++) out.push_back((double(i - 1) + double(k) / m) / double(n - 1));
  }
  out.push_back(1.0);
  return out;
}

// The minimum of 20 covers short and empty roads, and lets callers divide by the result.
int ctyRoad::steps(double every) const {
  double total = 0;
  for (size_t i = 1; i < p.size(); i++) total += len(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
  return std::max(20, int(total / every));
}

// ---- the record's bounds ----

namespace {
// An infinite value becomes 0 like NaN, instead of going to the far edge.
double clampTo(double v, double hi) { return std::isfinite(v) ? std::clamp(v, 0.0, hi) : 0.0; }
void clampPt(auth::TownPt& p) {
  p.X = clampTo(p.X, ctyW);
  p.Y = clampTo(p.Y, ctyH);
}
// A building or spot: its point and its outline.
template <class T>
void clampPlaced(T& v, bool& cut) {
  v.X = clampTo(v.X, ctyW);
  v.Y = clampTo(v.Y, ctyH);
  if (v.Shape.size() > ctyMaxShapePoints) v.Shape.resize(ctyMaxShapePoints), cut = true;
  for (auto& p : v.Shape) clampPt(p);
}
template <class T>
void cap(std::vector<T>& v, size_t n, bool& cut) {
  if (v.size() > n) v.resize(n), cut = true;
}
}  // namespace

// Works on a copy, so the input is unchanged. Dropped items and changed road widths put their
// group's name in cut, as in "roads, torches"; a point merely moved inside the picture is not
// reported.
auth::ExcursionTown boundTown(const auth::ExcursionTown& in, std::string* cut) {
  auth::ExcursionTown t = in;
  std::vector<std::string> what;
  bool c = false;
  cap(t.Roads, ctyMaxRoads, c);
  size_t all = 0;
  double length = 0;
  for (auto& r : t.Roads) {
    cap(r.Points, ctyMaxRoadPoints, c);
    for (auto& p : r.Points) clampPt(p);
    // The whole network is held to a point count and a length, which bound
    // the painter's stamps and the walkers' graph.
    size_t keep = 0;
    for (; keep < r.Points.size(); keep++) {
      // The count and length run across all roads, so earlier roads use up the budget first. A
      // road may end up with one point or none and still stay in the list; newCityLayout skips
      // those with fewer than two.
      if (all >= ctyMaxAllPoints) break;
      if (keep > 0) {
        const double L = len(r.Points[keep].X - r.Points[keep - 1].X, r.Points[keep].Y - r.Points[keep - 1].Y);
        if (length + L > ctyMaxRoadLength) break;
        length += L;
      }
      all++;
    }
    if (keep < r.Points.size()) r.Points.resize(keep), c = true;
    for (double* w : {&r.W0, &r.W1}) {
      const double v = std::isfinite(*w) ? std::clamp(*w, 0.0, ctyMaxHalfWidth) : 0.0;
      // NaN compares unequal to every value, so a non-finite width is reported as cut as well as
      // set to 0.
      if (v != *w) c = true;
      *w = v;
    }
  }
  if (c) what.push_back("roads");
  c = false;
  cap(t.Buildings, ctyMaxBuildings, c);
  for (auto& b : t.Buildings) clampPlaced(b, c);
  if (c) what.push_back("buildings");
  c = false;
  cap(t.Spots, ctyMaxSpots, c);
  cap(t.Locked, ctyMaxSpots, c);
  for (auto* list : {&t.Spots, &t.Locked})
    for (auto& s : *list) clampPlaced(s, c);
  if (c) what.push_back("spots");
  c = false;
  cap(t.Torches, ctyMaxTorches, c);
  for (auto& p : t.Torches) clampPt(p);
  if (c) what.push_back("torches");
  // The string is cleared even when nothing was cut, so text from an earlier call cannot remain.
  if (cut) {
    cut->clear();
    for (auto& w : what) *cut += (cut->empty() ? "" : ", ") + w;
  }
  return t;
}

// ---- feet and yards ----

ctyFootR ctyFoot(const auth::TownBuilding& b) {
  const bool small = b.Size == "small";
  double r = small ? 60 : 100;
  double er = 0;
  const auto& s = b.Shape;
  if (s.size() >= 3) {
    // Shoelace sum in ground units, twice the signed area, so the absolute value makes the winding
    // direction irrelevant. er is the radius of the circle with equal area: a sum of 62832 gives
    // 100.
    double S = 0;
    for (size_t i = 0; i < s.size(); i++) {
      const auto& a = s[i];
      const auto& c = s[(i + 1) % s.size()];
      S += (a.X * c.Y - c.X * a.Y) / ctySquash;
    }
    er = std::sqrt(0.5 * std::fabs(S) / pi);
  }
  if (small) {
    if (er > 0) r = std::min(r, er);
    return {b.X, b.Y, r};
  }
  // A larger building's foot moves up the picture by at most 60 ground units, less when its
  // outline is tight. With er = 150 and r = 100 the shift is 36, which keeps a margin of 14; at er
  // = 110 it is 0.
  double back = 60;
  if (er > 0) back = std::max(0.0, std::min(60.0, er - r - 14));
  return {b.X, b.Y - ctySquash * back, r};
}

// Makes the bare patch around a building and, if the nearest road lies clear of it, a footpath to
// that road. Nearness is measured to the road's points less its half-width, not to the lines
// between them.
yardResult yard(const std::vector<ctyRoad>& roads, const auth::TownBuilding& b) {
  yardResult out;
  auto f = ctyFoot(b);
  const ctyPt c{f.x, f.y};
  // newCityLayout repeats this 0.65 for the yard radius; the two must agree, or the road fading
  // will not match the patch.
  const double r = b.Kind == "well" ? f.r * 0.65 : f.r;
  for (int i = 0; i < 24; i++) {
    const double th = 2 * pi * i / 24;
    out.patch.push_back({c.x + r * std::cos(th), c.y + ctySquash * r * std::sin(th)});
  }
  double best = std::numeric_limits<double>::max();
  const ctyRoad* road = nullptr;
  size_t bi = 0;
  for (const auto& rd : roads)
    for (size_t j = 0; j < rd.p.size(); j++) {
      const double d = groundDist(rd.p[j], c) - rd.halfAtPoint(j);
      if (d < best) best = d, road = &rd, bi = j;
    }
  // A road that reaches the foot needs no path. With half-widths of zero or more, this also keeps
  // g above zero for the division below.
  if (!road || best <= r + 2) return out;
  // The path leaves the road some way before its nearest point, going back toward the road's
  // start. A gap of 100 gives a limit of 80, but the walk moves by whole points and can overshoot
  // it.
  const double lim = std::min(110.0, 0.8 * best);
  size_t idx = bi;
  double sum = 0;
  while (idx > 0 && sum < lim) {
    sum += groundDist(road->p[idx], road->p[idx - 1]);
    idx--;
  }
  const ctyPt J = road->p[idx], N = road->p[bi];
  const double g = groundDist(c, N);
  // Ends the path at 0.8 of the radius from the centre, inside the patch, so no gap shows between
  // them.
  const ctyPt D{c.x + (N.x - c.x) * 0.8 * r / g, c.y + (N.y - c.y) * 0.8 * r / g};
  const int n = std::max(6, int((groundDist(J, N) + groundDist(N, D)) / 10));
  out.hasPath = true;
  out.path.w0 = 14, out.path.w1 = 8, out.path.path = true;
  for (int j = 0; j <= n; j++) {
    const double s = double(j) / n, q = 1 - s;
    // A quadratic curve from J to D with N as its control point, so it sets out along the road and
    // bends toward the building. When J and N coincide it is a straight line.
    out.path.p.push_back({q * q * J.x + 2 * q * s * N.x + s * s * D.x, q * q * J.y + 2 * q * s * N.y + s * s * D.y});
  }
  return out;
}

// ---- queries ----

double ctyLayout::fogAt(double x, double y, double wob) const {
  // With wob at 0.5, fog starts 1144 ground units from the fire and reaches 0.95 at about 1745;
  // other wob values shift both limits. A second ramp is full at the picture's border and gone 160
  // pixels inside, and the denser of the two wins.
  const double d = groundDist(x - fire.x, y - fire.y);
  const double o = 0.1 * (wob - 0.5);
  const double s = ctySmooth(0.8 + o, 1.22 + o, d / 1430);
  const double e = std::min({x, ctyW - x, y, ctyH - y});
  return std::max(0.95 * s, 1 - ctySmooth(0, 160, e));
}

// Samples the roads, so the result is approximate. It is negative on a road's surface, and the
// largest double when there are no roads, which makes "closer than" tests fail as they should.
double ctyLayout::roadDist(double x, double y) const {
  double best = std::numeric_limits<double>::max();
  for (const auto& r : roads) {
    const int s = r.steps(10);
    for (int i = 0; i <= s; i++) {
      const double t = double(i) / s;
      const ctyPt p = r.at(t);
      best = std::min(best, groundDist(x - p.x, y - p.y) - r.halfAt(t));
    }
  }
  return best;
}

// Tests a circle about the average of the corners that reaches the farthest one, so points
// somewhat outside the real outline count too. Outlines of fewer than three points are ignored.
bool ctyLayout::onGround(double x, double y, double m) const {
  for (const auto& g : grounds) {
    if (g.size() < 3) continue;
    ctyPt c;
    for (auto& p : g) c.x += p.x, c.y += p.y;
    c.x /= double(g.size()), c.y /= double(g.size());
    double R = 0;
    for (auto& p : g) R = std::max(R, groundDist(p, c));
    if (groundDist(x - c.x, y - c.y) < R + m) return true;
  }
  return false;
}

ctyPt ctyLayout::clampCamera(double cx, double cy, double hw, double hh) const {
  auto axis = [](double v, double low, double high, double size, double half) {
    const double lo = std::max(low, half), hi = std::min(high, size - half);
    // std::clamp needs lo <= hi. When the view is too big for the range, the camera sits at the
    // picture's middle: size 1000, low 100, high 900 and half 600 give 600 > 400, hence 500.
    return lo > hi ? size / 2 : std::clamp(v, lo, hi);
  };
  return {axis(cx, bounds.minX, bounds.maxX, ctyW, hw), axis(cy, bounds.minY, bounds.maxY, ctyH, hh)};
}

// ---- the layout ----

namespace {
std::vector<ctyPt> pts(const std::vector<auth::TownPt>& v) {
  std::vector<ctyPt> out;
  out.reserve(v.size());
  for (auto& p : v) out.push_back({p.X, p.Y});
  return out;
}

// Places candidates without looking at roads or buildings, then drops those in the way. The random
// sequence thus does not depend on the record, and a new road removes trees without moving the
// others.
void placeTrees(ctyLayout& l) {
  terrain::randGen rng(7);
  std::vector<ctyTree> placed;
  const double near = 46.0 * 46.0;
  // The limit on tries ends the loop even if 380 trees cannot be fitted.
  for (int tries = 0; placed.size() < 380 && tries < 400000; tries++) {
    const double x = 40 + 2920 * rng.uniform();
    const double y = 60 + 1705 * rng.uniform();
    const double df = groundDist(x - l.fire.x, y - l.fire.y);
    if (df < 340 || groundDist(x - l.town.x, y - l.town.y) < 245) continue;
    bool crowded = false;
    for (const auto& t : placed) {
      const double dx = x - t.x, dy = (y - t.y) / ctySquash;
      if (dx * dx + dy * dy < near) {
        crowded = true;
        break;
      }
    }
    if (crowded) continue;
    // Thins the trees within 900 of the fire to about one candidate in twelve. The random number
    // is drawn just for those near ones, so swapping the two conditions would change the whole
    // forest.
    if (df < 900 && rng.uniform() < 0.92) continue;
    ctyTree t{x, y, 0, 0};
    t.kind = 1 + draw(rng, 8);
    t.k = 0.55 + 0.45 * rng.uniform();
    placed.push_back(t);
  }
  for (const auto& t : placed) {
    if (l.roadDist(t.x, t.y) < 40 || l.onGround(t.x, t.y, 40)) continue;
    // Tests three heights up the tree, since one standing below a building could cover it with its
    // crown. Smaller y is higher in the picture.
    if (l.onGround(t.x, t.y - 45 * t.k, 28) || l.onGround(t.x, t.y - 90 * t.k, 28) ||
        l.onGround(t.x, t.y - 135 * t.k, 28))
      continue;
    l.trees.push_back(t);
  }
  // Ascending y puts trees farther back first, and the stable sort keeps the order of equal ones.
  std::stable_sort(l.trees.begin(), l.trees.end(), [](const ctyTree& a, const ctyTree& b) { return a.y < b.y; });
}
}  // namespace

// A null town still gets its lip, trees and bounds, just no roads or buildings.
ctyLayout newCityLayout(const auth::ExcursionTown* town) {
  ctyLayout l;
  if (town) {
    for (const auto& r : town->Roads) {
      if (r.Points.size() < 2) continue;
      l.roads.push_back({pts(r.Points), r.W0, r.W1, r.Kind == "path"});
    }
    l.torches = pts(town->Torches);
    // Footpaths are appended to l.roads in the loop below. Measuring yards against this copy keeps
    // a path from leading to another building's footpath, so the order of buildings does not
    // change their paths.
    const std::vector<ctyRoad> recordRoads = l.roads;
    for (const auto& b : town->Buildings) {
      l.grounds.push_back(pts(b.Shape));
      l.lots.push_back(pts(b.Shape));
      auto y = yard(recordRoads, b);
      l.bare.push_back(std::move(y.patch));
      if (y.hasPath) l.roads.push_back(std::move(y.path));
      auto f = ctyFoot(b);
      l.yards.push_back({{f.x, f.y}, b.Kind == "well" ? f.r * 0.65 : f.r});
    }
  }
  // One height per picture column, between about 1783 and 1817; land starts the cliff there, and
  // sharedLand uses these values to recognise an equal picture.
  l.lip.resize(ctyW);
  for (int x = 0; x < ctyW; x++)
    l.lip[x] = 1800 + 28 * (ctyFbm(41, x / 150.0, 3) - 0.5) + 5 * (ctyNoise(43, x / 17.0, 9) - 0.5);
  // Has to follow the loops above, because trees are filtered against the finished roads and
  // grounds.
  placeTrees(l);
  // Starts inside out, minimum at the far corner and maximum at 0, so the first clear grid point
  // sets all four sides. Points with fog below 0.9 count as clear.
  l.bounds = {ctyW, ctyH, 0, 0};
  for (int x = 0; x <= 2980; x += 20)
    for (int y = 0; y <= 1940; y += 20)
      if (l.fogAt(x, y, 0.5) < 0.9) {
        l.bounds.minX = std::min(l.bounds.minX, double(x));
        l.bounds.minY = std::min(l.bounds.minY, double(y));
        l.bounds.maxX = std::max(l.bounds.maxX, double(x));
        l.bounds.maxY = std::max(l.bounds.maxY, double(y));
      }
  return l;
}

// ---- painters ----

void softEllipse(ctyPic& pic, double r, double g, double b, double cx, double cy, double rx, double ry,
                 double softness, double strength) {
  if (!(rx > 0) || !(ry > 0)) return;
  const int x0 = std::max(0, int(cx - rx - 2)), x1 = std::min(pic.w - 1, int(cx + rx + 2));
  const int y0 = std::max(0, int(cy - ry - 2)), y1 = std::min(pic.h - 1, int(cy + ry + 2));
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      const double d = len((x - cx) / rx, (y - cy) / ry);
      // softness is the share of the radius over which the edge fades. At 0.5 the ellipse has full
      // strength out to half its radius, and half strength at d = 0.75.
      if (d <= 1) pic.blend(x, y, r, g, b, std::min(1.0, (1 - d) / softness) * strength);
    }
}

void dottedLine(ctyPic& pic, const std::vector<ctyPt>& o, double r, double g, double b, double step, double radius,
                double opacity) {
  // A step of zero or less would keep the dot loop from ever reaching the end of an edge.
  if (o.empty() || !(step > 0)) return;
  auto dot = [&](double x, double y) {
    const int x0 = int(x - radius - 1), x1 = int(x + radius + 1);
    const int y0 = int(y - radius - 1), y1 = int(y + radius + 1);
    for (int py = y0; py <= y1; py++)
      for (int px = x0; px <= x1; px++) {
        if (!pic.in(px, py)) continue;
        const double cov = std::clamp(0.5 + radius - len(px + 0.5 - x, py + 0.5 - y), 0.0, 1.0) * opacity;
        if (cov > 0) pic.blend(px, py, r, g, b, cov);
      }
  };
  double pos = 0;  // where the next dot falls along the current edge
  for (size_t i = 0; i < o.size(); i++) {
    const ctyPt a = o[i], c = o[(i + 1) % o.size()];
    const double L = len(c.x - a.x, c.y - a.y);
    if (L <= 0) continue;
    for (; pos < L; pos += step) dot(a.x + (c.x - a.x) * pos / L, a.y + (c.y - a.y) * pos / L);
    // Carries the spacing round the corner. With step 13 on an edge of 30, dots fall at 0, 13 and
    // 26, and the next one falls 9 into the following edge.
    pos -= L;
  }
}

namespace {
// The plain distance from p to the segment a–b.
double segDist(double px, double py, ctyPt a, ctyPt b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  // An edge whose ends coincide has no direction, so the distance is taken to that point.
  double t = l2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return len(px - (a.x + t * dx), py - (a.y + t * dy));
}
bool insideEvenOdd(double x, double y, const std::vector<ctyPt>& o) {
  bool in = false;
  for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++) {
    const ctyPt a = o[j], b = o[i];
    // Flips for each edge crossed to the right of the point. The first test holds only when the
    // ends' y values differ, which keeps the division from being by zero.
    if ((y < b.y) != (y < a.y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}
}  // namespace

void clearGround(ctyPic& pic, const std::vector<ctyPt>& o) {
  if (o.size() < 3) return;
  double minX = o[0].x, maxX = o[0].x, minY = o[0].y, maxY = o[0].y;
  for (auto& p : o) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y),
                    maxY = std::max(maxY, p.y);
  const int x0 = std::max(0, int(std::floor(minX)) - 1), x1 = std::min(pic.w - 1, int(std::floor(maxX)) + 1);
  const int y0 = std::max(0, int(std::floor(minY)) - 1), y1 = std::min(pic.h - 1, int(std::floor(maxY)) + 1);
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      const double cx = x + 0.5, cy = y + 0.5;
      double s = std::numeric_limits<double>::max();
      for (size_t i = 0; i < o.size(); i++) s = std::min(s, segDist(cx, cy, o[i], o[(i + 1) % o.size()]));
      // From here s is positive inside the outline and negative outside, so the cover can fade
      // from one pixel outside to full strength five pixels inside. At s = 2 it is 0.85 * 3 / 6 =
      // 0.425.
      if (!insideEvenOdd(cx, cy, o)) s = -s;
      if (s <= -1) continue;
      const double m = ctyFbm(61, x / 16.0, y / 10.0);
      const double k = s < 4 ? 0.8 : 1.0;
      pic.blend(x, y, (112 + 30 * m) * k, (92 + 24 * m) * k, (66 + 18 * m) * k, 0.85 * std::min(1.0, (1 + s) / 6));
    }
}

// Paints meadow, then the cliff over it, then grass tufts over the lip. The lip is the only layout
// field it reads; using another would require sharedLand to compare that field too.
ctyPic ctyLayout::land() const {
  ctyPic pic(ctyW, ctyH);
  terrain::randGen rng(13);
  for (int y = 0; y < ctyH; y++)
    for (int x = 0; x < ctyW; x++) {
      const double f = ctyFbm(3, x / 90.0, y / 60.0), g = ctyFbm(9, x / 22.0, y / 14.0);
      double R = 58 + 34 * f + 14 * (g - 0.5), G = 82 + 40 * f + 18 * (g - 0.5), B = 46 + 20 * f + 10 * (g - 0.5);
      if (f < 0.38) R += 26, G -= 10, B -= 6;
      pic.set(x, y, R, G, B);
    }
  for (int x = 0; x < ctyW && size_t(x) < lip.size(); x++) {
    const int e = int(lip[x]);
    for (int y = e - 10; y < ctyH; y++) {
      if (y < e) {
        pic.blend(x, y, 132, 108, 76, 0.85 * (y - e + 10) / 10.0);
        continue;
      }
      const double d = y - e;
      const double n1 = ctyNoise(47, x / 7.0, d / 90);
      const double s = std::sin(6 * ctyNoise(49, x / 60.0, d / 40) + d / 9);
      double shade = (0.82 + 0.18 * (0.5 + 0.5 * s)) * (0.62 + 0.45 * n1) * (1 - std::min(0.6, d / 170));
      if (d < 3) shade *= 1.25;
      pic.set(x, y, 168 * shade, 146 * shade, 120 * shade);
    }
  }
  for (int i = 0; i < 220; i++) {
    const int x = draw(rng, 3000), a = draw(rng, 9);
    for (int j = -2; j <= 2; j++) {
      // Colours are drawn before the column is checked, so a skipped column does not shift the
      // random numbers of later tufts.
      const int R = 70 + draw(rng, 30);
      const int G = 110 + draw(rng, 40);
      if (x + j >= 0 && size_t(x) < lip.size()) pic.set(x + j, int(lip[x]) - a - std::abs(j), R, G, 56);
    }
  }
  return pic;
}

std::shared_ptr<const ctyPic> sharedLand(const ctyLayout& l) {
  static std::mutex mu;
  static std::vector<double> paintedLip;
  // A weak pointer, so the large picture is freed once its last user lets go and is painted again
  // on the next request.
  static std::weak_ptr<const ctyPic> painted;
  // Held while painting: a second view opened meanwhile waits for the same picture.
  std::lock_guard lock(mu);
  if (auto p = painted.lock(); p && paintedLip == l.lip) return p;
  auto p = std::make_shared<const ctyPic>(l.land());
  paintedLip = l.lip;
  painted = p;
  return p;
}

namespace {
// Road points by 80-pixel cell, for the stamps' nearness to other roads.
struct pointGrid {
  static constexpr double cell = 80;
  struct entry {
    size_t road, point;
  };
  std::unordered_map<int64_t, std::vector<entry>> cells;
  // The unsigned cast stops a negative cy from spreading its sign bits over cx in the upper half.
  static int64_t key(int cx, int cy) { return (int64_t(cx) << 32) ^ uint32_t(cy); }
  explicit pointGrid(const std::vector<ctyRoad>& roads) {
    for (size_t r = 0; r < roads.size(); r++)
      for (size_t k = 0; k < roads[r].p.size(); k++)
        cells[key(int(std::floor(roads[r].p[k].x / cell)), int(std::floor(roads[r].p[k].y / cell)))].push_back({r, k});
  }
  // Visits the cell of p and its eight neighbours, which covers points up to one cell away on
  // either axis. The 80-pixel cutoff in roadStamps relies on that and must not exceed the cell
  // size.
  template <class F>
  void near(ctyPt p, F&& f) const {
    const int cx = int(std::floor(p.x / cell)), cy = int(std::floor(p.y / cell));
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        if (auto it = cells.find(key(cx + dx, cy + dy)); it != cells.end())
          for (const auto& e : it->second) f(e);
  }
};

std::vector<wayStamp> roadStamps(const ctyLayout& l) {
  std::vector<wayStamp> out;
  const pointGrid grid(l.roads);
  for (size_t ri = 0; ri < l.roads.size(); ri++) {
    const ctyRoad& road = l.roads[ri];
    const auto ts = road.stamps(4);
    const int m = int(ts.size());
    for (int i = 0; i < m; i++) {
      const double t = ts[i];
      const ctyPt p = road.at(t);
      const double px = (p.x - l.fire.x) / 205, py = (p.y - l.fire.y) / 127.1;
      if (px * px + py * py < 1) continue;
      // Approximate distance to the nearer road end, taking four pixels per stamp.
      const double e = 4.0 * std::min(i, m - 1 - i);
      double yd = 0;
      // yd is 1 within 0.7 of a yard's radius and falls to 0 at 1.15, so road colour melts into
      // the bare patch.
      for (const auto& y : l.yards)
        yd = std::max(yd, 1 - smooth01((len((p.x - y.c.x) / y.r, (p.y - y.c.y) / (ctySquash * y.r)) - 0.7) / 0.45));
      double way = 0;
      grid.near(p, [&](const pointGrid::entry& en) {
        if (en.road == ri) return;
        const ctyRoad& other = l.roads[en.road];
        // A road ignores footpaths, so at a junction the footpath loses its rim and the road keeps
        // its own.
        if (other.path && !road.path) return;
        const ctyPt k = other.p[en.point];
        if (std::fabs(k.x - p.x) > 80 || std::fabs(k.y - p.y) > 80) return;
        const double B = other.halfAtPoint(en.point);
        // For a half-width of 20, way is 1 within 12 of the other road's point and 0 from 40 on.
        way = std::max(way, 1 - smooth01((groundDist(k, p) - 0.6 * B) / (10 + 0.9 * B)));
      });
      wayStamp s;
      s.c = p;
      s.w = road.halfAt(t);
      // The dark rim vanishes at crossings, in yards and toward road ends, where it would draw a
      // line across open ground.
      s.rim = (1 - way) * (1 - yd) * smooth01(e / 90);
      s.mix = yd;
      s.edge = road.path ? 3 : 7;
      s.k = (1 - 0.5 * yd) * (0.25 + 0.75 * smooth01(e / 45));
      out.push_back(s);
    }
  }
  return out;
}
}  // namespace

// Later steps cover earlier ones: bare patches, lot outlines, roads, the fire's clearing,
// scattered stones, then fire ring, logs and torch posts. Works on a copy, so a shared land
// picture stays unchanged.
ctyPic ctyLayout::decorate(const ctyPic& landPic) const {
  ctyPic pic = landPic;
  terrain::randGen rng(11);
  for (const auto& b : bare) clearGround(pic, b);
  if (!noLots)
    for (const auto& o : lots) dottedLine(pic, o, 236, 228, 204, 13, 1.7, 0.55);
  const auto st = roadStamps(*this);
  // All rims go down before any road surface, so one road's rim cannot cut across another's
  // surface.
  for (const auto& s : st)
    if (s.rim > 0.01)
      softEllipse(pic, 58, 44, 30, s.c.x, s.c.y, s.w + s.edge, ctySquash * (s.w + s.edge), 0.5, s.rim);
  for (const auto& s : st) {
    const double f = ctyFbm(21, s.c.x / 18, s.c.y / 12), m = ctyFbm(61, s.c.x / 16, s.c.y / 10);
    const double r = s.mix * (112 + 30 * m) + (1 - s.mix) * (128 + 40 * f);
    const double g = s.mix * (92 + 24 * m) + (1 - s.mix) * (104 + 34 * f);
    const double b = s.mix * (66 + 18 * m) + (1 - s.mix) * (76 + 26 * f);
    softEllipse(pic, r, g, b, s.c.x, s.c.y, s.w, ctySquash * s.w, 0.35, s.k);
  }
  softEllipse(pic, 58, 44, 30, fire.x, fire.y, 230, 142.6, 0.4, 1);
  softEllipse(pic, 138, 116, 86, fire.x, fire.y, 220, 136.4, 0.3, 1);
  for (int i = 0; i < 260; i++) {
    const double a = 2 * pi * rng.uniform();
    // The square root spreads the stones evenly over the area; without it they would crowd round
    // the fire.
    const double rad = 205 * std::sqrt(rng.uniform());
    const int g = draw(rng, 50);
    const double size = 6 * rng.uniform() + 7;
    softEllipse(pic, 96 + g, 88 + g, 76 + g, fire.x + rad * std::cos(a), fire.y + ctySquash * rad * std::sin(a), size,
                ctySquash * size, 0.4, 1);
  }
  // With no roads there is no index to draw from, so the loop is skipped. Picks that hit a
  // footpath are dropped without replacement, so fewer than 700 stones may appear.
  if (!roads.empty())
    for (int i = 0; i < 700; i++) {
      const ctyRoad& road = roads[size_t(draw(rng, int(roads.size())))];
      const double t = rng.uniform();
      if (road.path) continue;
      const double w = road.halfAt(t);
      const ctyPt p = road.at(t);
      const double x = p.x + (2 * rng.uniform() - 1) * 0.9 * w;
      const double y = p.y + (2 * rng.uniform() - 1) * 0.6 * w;
      const double ex = (x - fire.x) / 225, ey = (y - fire.y) / 139.5;
      if (ex * ex + ey * ey < 1) continue;
      const int d = draw(rng, 60);
      const double size = 3 * rng.uniform() + 2;
      softEllipse(pic, 90 + d, 84 + d, 74 + d, x, y, size, ctySquash * size, 0.5, 1);
    }
  for (int j = 0; j < 14; j++) {
    const double a = 2 * pi * j / 14;
    const double c = 18.0 * (j % 3);
    softEllipse(pic, 110 + c, 104 + c, 96 + c, fire.x + 38 * std::cos(a), fire.y + ctySquash * 38 * std::sin(a), 9, 6,
                0.3, 1);
  }
  for (int s = -1; s <= 1; s += 2)
    for (int t = -32; t <= 32; t++)
      for (int v = -5; v <= 5; v++)
        pic.set(int(fire.x) + t, int(fire.y) + int(0.35 * t * s) + v / 2 - 2, 86, 56, 30);
  for (const auto& tp : torches)
    for (int j = -1; j <= 1; j++)
      for (int dy = 0; dy <= 29; dy++) pic.set(int(tp.x) + j, int(tp.y) - dy, 70, 48, 28);
  return pic;
}

// Half-size, so pixel (x, y) samples the town at (2x, 2y). The grey factor is at most 1, which
// keeps colour at or below alpha, as premultiplied pixels need.
ctyPic ctyLayout::fogMask() const {
  ctyPic pic(ctyW / 2, ctyH / 2);
  for (int y = 0; y < pic.h; y++)
    for (int x = 0; x < pic.w; x++) {
      const double wob = ctyFbm(31, 2 + 2.0 * x / 140, 5 + 2.0 * y / 90);
      const double a = fogAt(2.0 * x, 2.0 * y, wob);
      const uint8_t v = chan((0.78 + 0.22 * wob) * a * 255);
      uint8_t* p = pic.at(x, y);
      p[0] = p[1] = p[2] = v;
      p[3] = chan(255 * a);
    }
  return pic;
}

ctyPic ctyGlow(int size) {
  ctyPic pic(size, size);
  const double h = size / 2.0;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      const double d = len(x + 0.5 - h, y + 0.5 - h) / h;
      if (d >= 1) continue;
      // Falls off with the square of the distance left to the rim: 63 at half the radius. Equal
      // bytes in all four channels make it premultiplied white.
      const uint8_t v = chan(255 * (1 - d) * (1 - d));
      uint8_t* p = pic.at(x, y);
      p[0] = p[1] = p[2] = p[3] = v;
    }
  return pic;
}

ctyPic ctyFlame(int h, int w, double phase) {
  ctyPic pic(2 * w + 12, h + 4);
  struct layer {
    double q;
    int r, g, b;
  };
  // The widest layer comes first, so the smaller, paler ones stay visible on top.
  for (const layer& L : {layer{1, 255, 112, 24}, layer{0.72, 255, 176, 52}, layer{0.42, 255, 236, 160}}) {
    const double qh = L.q * h;
    for (int yy = 0; yy < qh; yy++) {
      const double t = yy / qh;
      const double hw = std::sin(pi * std::pow(t, 0.6)) * L.q * w * (1 - 0.3 * t);
      // Sway is multiplied by t when placed, so the base stands still and the tip moves most.
      // Adding 2 pi to the phase gives the same flame.
      const double sway = std::sin(3 * t + phase);
      for (double xx = -hw; xx <= hw; xx += 1)
        pic.set(int(w + 6 + xx + t * 2.5 * sway * w / 12), h + 2 - yy, L.r, L.g, L.b);
    }
  }
  return pic;
}

// Minutes since midnight: full dark until 7:50, day from 8:10 to 19:50, dark again from 20:10.
// Halfway through the morning ramp, at 480, the result is 0.5.
double ctyDarkMinutes(double m) {
  if (m < 470 || m >= 1210) return 1;
  if (m < 490) return 1 - ctySmooth(470, 490, m);
  if (m < 1190) return 0;
  return ctySmooth(1190, 1210, m);
}

double ctyDark(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm lt{};
  // Uses the machine's local time zone and fills our own tm, not the shared buffer of localtime.
  localtime_r(&tt, &lt);
  return ctyDarkMinutes(lt.tm_hour * 60 + lt.tm_min + lt.tm_sec / 60.0);
}

}  // namespace qm::desk
