// Vector shapes, flattened and cut into triangles here, drawn by drawTriangles.
// Anti-aliasing is geometry: a band one pixel wide around each edge whose alpha
// falls from the shape's to zero, centred on the true edge.
#include "engine/vector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/sdl_internal.h"
#include "engine/tiles.h"

namespace qm::engine {

namespace {

constexpr float flatTolerance = 0.25f;  // largest distance of a flattened curve from the true one, px
constexpr float maxMiterScale = 4.0f;   // an anti-aliasing offset at a sharp corner goes no further

using Pt = Path::Point;

Pt sub(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
Pt add(Pt a, Pt b) { return {a.x + b.x, a.y + b.y}; }
Pt mul(Pt a, float k) { return {a.x * k, a.y * k}; }
float dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
float cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
float len(Pt a) { return std::sqrt(dot(a, a)); }
Pt norm(Pt a) {
  const float l = len(a);
  return l > 0 ? Pt{a.x / l, a.y / l} : Pt{0, 0};
}
bool same(Pt a, Pt b) { return std::abs(a.x - b.x) < 1e-4f && std::abs(a.y - b.y) < 1e-4f; }

// A step count from a float, clamped before the conversion (NaN gives lo).
int steps(float v, int lo, int hi) {
  if (!(v >= float(lo))) return lo;
  if (v >= float(hi)) return hi;
  return int(v);
}

int arcSteps(float r, float sweep) {
  if (r <= flatTolerance) return steps(std::ceil(std::abs(sweep) / (std::numbers::pi_v<float> / 2)), 1, 4);
  const float da = 2 * std::acos(std::max(-1.0f, 1 - flatTolerance / r));
  return steps(std::ceil(std::abs(sweep) / da), 1, 1024);
}

// Collects triangles of one shape and hands them to drawTriangles once.
struct Builder {
  std::vector<Vertex>& v;
  std::vector<uint32_t>& ix;
  float r, g, b, a;

  Builder(std::vector<Vertex>& vv, std::vector<uint32_t>& ii, Color c)
      : v(vv), ix(ii), r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {
    v.clear();
    ix.clear();
  }
  uint32_t vert(Pt p, float alpha) {
    v.push_back(Vertex{p.x, p.y, 0, 0, r, g, b, a * alpha});
    return uint32_t(v.size() - 1);
  }
  void tri(uint32_t p, uint32_t q, uint32_t s) {
    ix.push_back(p);
    ix.push_back(q);
    ix.push_back(s);
  }
  void quad(uint32_t p, uint32_t q, uint32_t s, uint32_t t) {
    tri(p, q, s);
    tri(p, s, t);
  }
  // With out, the key the shape's tile was drawn under (see tiles.h).
  void draw(Image& dst, detail::ShapeKey* out = nullptr) {
    if (ix.empty()) return;
    if (detail::shapeTilesApply() && drawTiled(dst, out)) return;
    dst.drawTriangles(v, ix, nullptr);
  }
  // The shape as a copy of its tile (see tiles.h); false: draw it as triangles.
  bool drawTiled(Image& dst, detail::ShapeKey* out) {
    if (!dst || dst.bounds().empty() || !dst.data()->alive() || ix.size() < 3) return false;
    const size_t n = v.size();
    thread_local std::vector<SDL_Vertex> sv;
    thread_local std::vector<int> si;
    sv.resize(n);
    for (size_t i = 0; i < n; i++) {
      const Vertex& q = v[i];
      sv[i] = SDL_Vertex{{q.dstX, q.dstY},
                         {detail::toByte(q.r), detail::toByte(q.g), detail::toByte(q.b), detail::toByte(q.a)},
                         {0, 0}};
    }
    const size_t ni = ix.size() / 3 * 3;
    si.resize(ni);
    for (size_t i = 0; i < ni; i++) {
      if (ix[i] >= n) return false;
      si[i] = int(ix[i]);
    }
    return detail::drawShapeTiled(*dst.data(), dst.bounds(), sv.data(), int(n), si.data(), int(ni), out);
  }
};

// The immediate shapes of a frame (icons, badges, dots, outlines) mostly come
// back the next frame with the same parameters. Each one drawn from a tile is
// kept by its parameters with the tile's key and place, so that a repeat
// copies the tile without building its triangles and key again: the
// triangles are a function of the shape's kind and parameters alone, and
// the key and place a function of the triangles.
bool memoOn = true;  // test hook
int64_t memoHits = 0;

struct MemoSlot {
  uint8_t kind = 0;  // 0: empty
  bool aa = false;
  float p[5] = {};
  Color c{};
  detail::ShapeKey k;
};

struct ShapeMemo {
  static constexpr size_t slots = 512;
  std::vector<MemoSlot> at = std::vector<MemoSlot>(slots);
};

enum MemoKind : uint8_t { memoLine = 1, memoCircle, memoRect, memoRectStroke };

// The slot a shape's parameters map to; an entry that is another shape's is
// overwritten when this one is drawn.
MemoSlot& memoSlot(uint8_t kind, const float (&p)[5], Color c, bool aa) {
  thread_local ShapeMemo memo;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* d, size_t n) {
    const auto* b = static_cast<const unsigned char*>(d);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  mix(&kind, 1);
  mix(p, sizeof p);
  mix(&c, sizeof c);
  mix(&aa, 1);
  return memo.at[size_t(h ^ (h >> 29)) % ShapeMemo::slots];
}

bool memoMatches(const MemoSlot& m, uint8_t kind, const float (&p)[5], Color c, bool aa) {
  return m.kind == kind && m.aa == aa && std::memcmp(m.p, p, sizeof p) == 0 && m.c.r == c.r && m.c.g == c.g &&
         m.c.b == c.b && m.c.a == c.a && !m.k.key.empty();
}

// Draws the kept shape of these parameters; false: build and draw it (with
// the slot to keep it in, or null).
bool drawMemo(Image& dst, uint8_t kind, const float (&p)[5], Color c, bool aa, MemoSlot*& slot) {
  slot = nullptr;
  if (!memoOn || !detail::shapeTilesApply() || !dst.data()->alive() || dst.bounds().empty()) return false;
  MemoSlot& m = memoSlot(kind, p, c, aa);
  if (memoMatches(m, kind, p, c, aa) && detail::drawKeptShape(*dst.data(), dst.bounds(), m.k)) {
    memoHits++;
    return true;
  }
  slot = &m;
  return false;
}

// Draws the built shape, keeping it in slot when it went out as a tile.
void drawKeeping(Builder& bld, Image& dst, MemoSlot* slot, uint8_t kind, const float (&p)[5], Color c, bool aa) {
  if (!slot) {
    bld.draw(dst);
    return;
  }
  thread_local detail::ShapeKey k;
  bld.draw(dst, &k);
  if (k.key.empty()) return;  // not a tile, or outside the target: nothing to keep
  slot->kind = kind;
  slot->aa = aa;
  std::memcpy(slot->p, p, sizeof p);
  slot->c = c;
  slot->k = k;
}

struct Scratch {
  std::vector<Vertex> v;
  std::vector<uint32_t> ix;
  std::vector<Pt> poly, inner;
  std::vector<int> order;
  std::vector<Pt> dirs;
  std::vector<float> lens;
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

float signedArea(const std::vector<Pt>& p) {
  double s = 0;
  for (size_t i = 0, n = p.size(); i < n; i++) {
    const Pt a = p[i], b = p[(i + 1) % n];
    s += double(a.x) * b.y - double(b.x) * a.y;
  }
  return float(s / 2);
}

bool isConvex(const std::vector<Pt>& p, float sign) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; i++) {
    const Pt a = p[(i + n - 1) % n], b = p[i], c = p[(i + 1) % n];
    if (cross(sub(b, a), sub(c, b)) * sign < -1e-6f) return false;
  }
  return true;
}

bool inTriangle(Pt p, Pt a, Pt b, Pt c, float sign) {
  return cross(sub(b, a), sub(p, a)) * sign > 0 && cross(sub(c, b), sub(p, b)) * sign > 0 &&
         cross(sub(a, c), sub(p, c)) * sign > 0;
}

// Triangulates a simple polygon by ear clipping (a fan when convex). A
// self-overlapping outline has no clean ears: a vertex is cut anyway, so the
// loop always ends, and the picture is merely approximate.
void triangulate(Builder& bld, const std::vector<Pt>& p, float alpha) {
  const size_t n = p.size();
  if (n < 3) return;
  const float area = signedArea(p);
  if (std::abs(area) < 1e-6f) return;
  const float sign = area > 0 ? 1.0f : -1.0f;
  const uint32_t base = uint32_t(bld.v.size());
  for (const Pt& q : p) bld.vert(q, alpha);
  if (n == 3 || isConvex(p, sign)) {
    for (size_t i = 1; i + 1 < n; i++) bld.tri(base, base + uint32_t(i), base + uint32_t(i + 1));
    return;
  }
  auto& order = scratch().order;
  order.resize(n);
  for (size_t i = 0; i < n; i++) order[i] = int(i);
  size_t i = 0;
  while (order.size() > 3) {
    const size_t m = order.size();
    bool cut = false;
    for (size_t k = 0; k < m; k++) {
      const size_t ia = (i + m - 1) % m, ib = i, ic = (i + 1) % m;
      const Pt a = p[order[ia]], b = p[order[ib]], c = p[order[ic]];
      bool ear = cross(sub(b, a), sub(c, b)) * sign > 0;
      for (size_t j = 0; ear && j < m; j++) {
        if (j == ia || j == ib || j == ic) continue;
        const Pt q = p[order[j]];
        if (!same(q, a) && !same(q, b) && !same(q, c) && inTriangle(q, a, b, c, sign)) ear = false;
      }
      if (ear) {
        bld.tri(base + order[ia], base + order[ib], base + order[ic]);
        order.erase(order.begin() + long(ib));
        if (i >= order.size()) i = 0;
        cut = true;
        break;
      }
      i = (i + 1) % m;
    }
    if (!cut) {
      const size_t ia = (i + m - 1) % m, ic = (i + 1) % m;
      bld.tri(base + order[ia], base + order[i], base + order[ic]);
      order.erase(order.begin() + long(i));
      if (i >= order.size()) i = 0;
    }
  }
  bld.tri(base + order[0], base + order[1], base + order[2]);
}

// Copies a polyline without repeated points (and without a last point equal to the first).
void clean(const std::vector<Pt>& in, std::vector<Pt>& out, bool closed) {
  out.clear();
  for (const Pt& q : in) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    if (out.empty() || !same(out.back(), q)) out.push_back(q);
  }
  if (closed) {
    while (out.size() > 1 && same(out.front(), out.back())) out.pop_back();
  }
}

// A simple outline: a fan or ear clipping, the fill shrunk by half a pixel
// inside its fringe when anti-aliased.
void fillSimple(Builder& bld, const std::vector<Pt>& poly, bool aa);

// Whether any two edges that do not share a corner cross: then ear clipping
// does not apply and the scanline fill below takes over.
bool selfIntersects(const std::vector<Pt>& p) {
  const size_t n = p.size();
  for (size_t i = 0; i < n; i++) {
    const Pt a = p[i], b = p[(i + 1) % n];
    for (size_t j = i + 2; j < n; j++) {
      if (i == 0 && j == n - 1) continue;
      const Pt c = p[j], d = p[(j + 1) % n];
      const float d1 = cross(sub(b, a), sub(c, a)), d2 = cross(sub(b, a), sub(d, a));
      const float d3 = cross(sub(d, c), sub(a, c)), d4 = cross(sub(d, c), sub(b, c));
      if (((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0) return true;
    }
  }
  return false;
}

// The non-zero (or even-odd) fill of any set of closed outlines: cut at
// every corner's and every crossing's height into bands, and in each band
// emit the trapezoids where the winding number is not zero (is odd).
void fillBands(Builder& bld, const std::vector<std::vector<Pt>>& polys, size_t count, bool evenOdd) {
  struct Edge {
    Pt a, b;  // a above b
    int dir;
  };
  thread_local std::vector<Edge> edges;
  thread_local std::vector<float> ys;
  struct Cut {
    float xm, x0, x1;
    int dir;
  };
  thread_local std::vector<Cut> cuts;
  edges.clear();
  ys.clear();
  for (size_t pi = 0; pi < count; pi++) {
    const auto& p = polys[pi];
    for (size_t i = 0, n = p.size(); i < n; i++) {
      Pt a = p[i], b = p[(i + 1) % n];
      if (a.y == b.y) continue;
      int dir = 1;
      if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
      }
      edges.push_back(Edge{a, b, dir});
      ys.push_back(a.y);
      ys.push_back(b.y);
    }
  }
  for (size_t i = 0; i < edges.size(); i++) {
    for (size_t j = i + 1; j < edges.size(); j++) {
      const Edge &e = edges[i], &f = edges[j];
      if (e.b.y <= f.a.y || f.b.y <= e.a.y) continue;
      const Pt r = sub(e.b, e.a), q = sub(f.b, f.a);
      const float den = cross(r, q);
      if (std::abs(den) < 1e-9f) continue;
      const float t = cross(sub(f.a, e.a), q) / den, u = cross(sub(f.a, e.a), r) / den;
      if (t > 0 && t < 1 && u > 0 && u < 1) ys.push_back(e.a.y + t * r.y);
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end(), [](float a, float b) { return b - a < 1e-4f; }), ys.end());
  auto xAt = [](const Edge& e, float y) { return e.a.x + (e.b.x - e.a.x) * (y - e.a.y) / (e.b.y - e.a.y); };
  for (size_t k = 0; k + 1 < ys.size(); k++) {
    const float y0 = ys[k], y1 = ys[k + 1], ym = (y0 + y1) / 2;
    cuts.clear();
    for (const Edge& e : edges) {
      if (e.a.y < ym && e.b.y > ym) cuts.push_back(Cut{xAt(e, ym), xAt(e, y0), xAt(e, y1), e.dir});
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.xm < b.xm; });
    int w = 0;
    const Cut* start = nullptr;
    // Inside where the winding number is not zero, or with the even-odd
    // rule where it is odd (the direction of an edge then does not matter).
    auto inside = [evenOdd](int n) { return evenOdd ? (n & 1) != 0 : n != 0; };
    for (const Cut& c : cuts) {
      const bool before = inside(w);
      w += c.dir;
      if (!before && inside(w)) start = &c;
      if (before && !inside(w) && start) {
        const uint32_t a = bld.vert(Pt{start->x0, y0}, 1), b = bld.vert(Pt{c.x0, y0}, 1);
        const uint32_t d = bld.vert(Pt{c.x1, y1}, 1), e = bld.vert(Pt{start->x1, y1}, 1);
        bld.quad(a, b, d, e);
      }
    }
  }
}

// The anti-aliasing ring of one outline: from half a pixel inside (full alpha)
// to half a pixel outside (none); for a hole the other way round. Writes the
// inner outline to inner.
void fringe(Builder& bld, const std::vector<Pt>& poly, std::vector<Pt>& inner, bool hole = false) {
  const size_t n = poly.size();
  const float area = signedArea(poly);
  // Outward normal of an edge with direction d: (d.y, −d.x) when the area is positive.
  const float s = (area >= 0) != hole ? 1.0f : -1.0f;
  inner.resize(n);
  const uint32_t ringBase = uint32_t(bld.v.size());
  for (size_t i = 0; i < n; i++) {
    const Pt a = poly[(i + n - 1) % n], b = poly[i], c = poly[(i + 1) % n];
    const Pt d0 = norm(sub(b, a)), d1 = norm(sub(c, b));
    const Pt n0{d0.y * s, -d0.x * s}, n1{d1.y * s, -d1.x * s};
    const float k = 1 + dot(n0, n1);
    Pt m = k > 1e-3f ? mul(add(n0, n1), 1 / k) : n0;
    const float ml = len(m);
    if (ml > maxMiterScale) m = mul(m, maxMiterScale / ml);
    inner[i] = sub(b, mul(m, 0.5f));
    bld.vert(inner[i], 1);
    bld.vert(add(b, mul(m, 0.5f)), 0);
  }
  for (size_t i = 0; i < n; i++) {
    const uint32_t j = uint32_t((i + 1) % n);
    bld.quad(ringBase + 2 * uint32_t(i), ringBase + 2 * j, ringBase + 2 * j + 1, ringBase + 2 * uint32_t(i) + 1);
  }
}

void fillSimple(Builder& bld, const std::vector<Pt>& poly, bool aa) {
  if (poly.size() < 3 || std::abs(signedArea(poly)) < 1e-6f) return;
  if (!aa) {
    triangulate(bld, poly, 1);
    return;
  }
  auto& inner = scratch().inner;
  fringe(bld, poly, inner);
  triangulate(bld, inner, 1);
}

// ---- strokes ----

// The profile across a stroke: full alpha within ±core, falling to zero at ±outer.
struct Profile {
  bool aa = false;
  float core = 0, outer = 0, peak = 1;
};

Profile profileFor(float width, bool aa) {
  Profile p;
  p.aa = aa;
  if (aa) {
    if (width >= 1) {
      p.core = width / 2 - 0.5f;
      p.outer = width / 2 + 0.5f;
    } else {
      // A hairline keeps one pixel of footprint and carries its width as alpha.
      p.core = 0;
      p.outer = 1;
      p.peak = width;
    }
  } else {
    p.outer = p.core = std::max(width, 1.0f) / 2;
    p.peak = std::min(width, 1.0f);
  }
  return p;
}

// One cut across the stroke: a point on the line and the vectors that lead one
// unit to its left and right edges (not unit length at a miter).
struct Section {
  Pt p, l, r;
  float fade = 1;
};

std::vector<Section>& sectionScratch() {
  thread_local std::vector<Section> s;
  return s;
}

struct Stroker {
  Builder& bld;
  Profile pf;
  std::vector<Section>& secs = sectionScratch();

  void section(Pt p, Pt l, Pt r, float fade = 1) { secs.push_back(Section{p, l, r, fade}); }

  // Emits the bands between consecutive sections (and from the last to the first when closed).
  void bands(bool closed) {
    const size_t n = secs.size();
    if (n < 2) return;
    const bool thin = pf.aa && pf.core <= 0;
    const int cols = !pf.aa ? 2 : thin ? 3 : 4;
    const uint32_t base = uint32_t(bld.v.size());
    for (const Section& s : secs) {
      const float pk = pf.peak * s.fade;
      if (!pf.aa) {
        bld.vert(add(s.p, mul(s.l, pf.outer)), pk);
        bld.vert(add(s.p, mul(s.r, pf.outer)), pk);
      } else if (thin) {
        bld.vert(add(s.p, mul(s.l, pf.outer)), 0);
        bld.vert(s.p, pk);
        bld.vert(add(s.p, mul(s.r, pf.outer)), 0);
      } else {
        bld.vert(add(s.p, mul(s.l, pf.outer)), 0);
        bld.vert(add(s.p, mul(s.l, pf.core)), pk);
        bld.vert(add(s.p, mul(s.r, pf.core)), pk);
        bld.vert(add(s.p, mul(s.r, pf.outer)), 0);
      }
    }
    const size_t steps = closed ? n : n - 1;
    for (size_t i = 0; i < steps; i++) {
      const uint32_t a = base + uint32_t(i * cols), b = base + uint32_t(((i + 1) % n) * cols);
      for (int c = 0; c + 1 < cols; c++) bld.quad(a + c, b + c, b + c + 1, a + c + 1);
    }
  }

  // A half disc beyond an open end at e, facing along d.
  void roundCap(Pt e, Pt d) {
    const Pt nrm{-d.y, d.x};
    const float radius = pf.outer;
    const int steps = std::max(2, arcSteps(radius, std::numbers::pi_v<float>));
    const uint32_t centre = bld.vert(e, pf.peak);
    const bool ring = pf.aa && pf.core > 0;
    uint32_t prevCore = 0, prevOuter = 0;
    for (int i = 0; i <= steps; i++) {
      const float t = std::numbers::pi_v<float> * float(i) / float(steps);
      const Pt dir = add(mul(nrm, std::cos(t)), mul(d, std::sin(t)));
      const uint32_t outer = bld.vert(add(e, mul(dir, radius)), pf.aa ? 0 : pf.peak);
      uint32_t core = centre;
      if (ring) core = bld.vert(add(e, mul(dir, pf.core)), pf.peak);
      if (i > 0) {
        if (ring) {
          bld.tri(centre, prevCore, core);
          bld.quad(prevCore, prevOuter, outer, core);
        } else {
          bld.tri(centre, prevOuter, outer);
        }
      }
      prevCore = core;
      prevOuter = outer;
    }
  }

  void join(Pt p, Pt d0, Pt d1, float len0, float len1, const StrokeOptions& so) {
    const Pt n0{-d0.y, d0.x}, n1{-d1.y, d1.x};
    const float turn = cross(d0, d1);
    if (std::abs(turn) < 1e-4f && dot(d0, d1) > 0) {
      section(p, n0, mul(n0, -1));
      return;
    }
    const float k = 1 + dot(n0, n1);
    Pt m = k > 1e-4f ? mul(add(n0, n1), 1 / k) : n0;
    const float ml = len(m);
    // The inner corner may not reach past either neighbouring segment.
    Pt mi = m;
    const float reach = std::min(len0, len1);
    if (ml * pf.outer > reach && ml > 0) mi = mul(m, reach / (ml * pf.outer));
    // turn > 0: the right side is outside; the left side takes the inner corner.
    const bool rightOut = turn > 0;
    auto put = [&](Pt outerVec) {
      if (rightOut) {
        section(p, mi, outerVec);
      } else {
        section(p, outerVec, mul(mi, -1));
      }
    };
    const float o = rightOut ? -1.0f : 1.0f;  // outer side's sign on the normals
    const Pt a = mul(n0, o), b = mul(n1, o);
    if (so.join == LineJoin::miter && ml <= so.miterLimit && k > 1e-4f) {
      put(mul(m, o));
    } else if (so.join == LineJoin::round) {
      const float ang = std::acos(std::clamp(dot(a, b), -1.0f, 1.0f));
      const int steps = arcSteps(pf.outer, ang);
      const float sgn = cross(a, b) >= 0 ? 1.0f : -1.0f;
      for (int i = 0; i <= steps; i++) {
        const float t = sgn * ang * float(i) / float(steps);
        const float cs = std::cos(t), sn = std::sin(t);
        put(Pt{a.x * cs - a.y * sn, a.x * sn + a.y * cs});
      }
    } else {
      put(a);
      put(b);
    }
  }

  void polyline(const std::vector<Pt>& pts, bool closed, const StrokeOptions& so) {
    secs.clear();
    const size_t n = pts.size();
    if (n == 1) {
      if (so.cap == LineCap::round) {
        roundCap(pts[0], Pt{1, 0});
        roundCap(pts[0], Pt{-1, 0});
      } else if (so.cap == LineCap::square) {
        const float h = pf.outer;
        const Pt c = pts[0];
        section(Pt{c.x - h, c.y}, Pt{0, -1}, Pt{0, 1});
        section(Pt{c.x + h, c.y}, Pt{0, -1}, Pt{0, 1});
        bands(false);
      }
      return;
    }
    if (closed && n < 3) closed = false;
    const size_t segs = closed ? n : n - 1;
    auto& dirs = scratch().dirs;
    auto& lens = scratch().lens;
    dirs.resize(segs);
    lens.resize(segs);
    for (size_t i = 0; i < segs; i++) {
      const Pt d = sub(pts[(i + 1) % n], pts[i]);
      lens[i] = len(d);
      dirs[i] = norm(d);
    }
    if (closed) {
      for (size_t i = 0; i < n; i++) {
        const size_t prev = (i + segs - 1) % segs;
        join(pts[i], dirs[prev], dirs[i], lens[prev], lens[i], so);
      }
      bands(true);
      return;
    }
    const float ext = so.cap == LineCap::square ? pf.outer - (pf.aa ? 0.5f : 0.0f) : 0.0f;
    const bool fadeEnds = pf.aa && so.cap != LineCap::round;
    // Start.
    {
      const Pt d = dirs[0], nr{-d.y, d.x};
      const Pt s = sub(pts[0], mul(d, ext));
      if (fadeEnds && lens[0] + ext > 1) {
        section(sub(s, mul(d, 0.5f)), nr, mul(nr, -1), 0);
        section(add(s, mul(d, 0.5f)), nr, mul(nr, -1));
      } else {
        section(s, nr, mul(nr, -1));
      }
    }
    for (size_t i = 1; i + 1 < n; i++) join(pts[i], dirs[i - 1], dirs[i], lens[i - 1], lens[i], so);
    // End.
    {
      const Pt d = dirs[segs - 1], nr{-d.y, d.x};
      const Pt e = add(pts[n - 1], mul(d, ext));
      if (fadeEnds && lens[segs - 1] + ext > 1) {
        section(sub(e, mul(d, 0.5f)), nr, mul(nr, -1));
        section(add(e, mul(d, 0.5f)), nr, mul(nr, -1), 0);
      } else {
        section(e, nr, mul(nr, -1));
      }
    }
    bands(false);
    if (so.cap == LineCap::round) {
      roundCap(pts[0], mul(dirs[0], -1));
      roundCap(pts[n - 1], dirs[segs - 1]);
    }
  }
};

}  // namespace

// ---- paths ----

void Path::moveTo(float x, float y) { subpaths_.push_back(Subpath{{Point{x, y}}, false}); }

void Path::lineTo(float x, float y) {
  if (subpaths_.empty()) {
    moveTo(x, y);
    return;
  }
  if (subpaths_.back().closed) {
    // After a close the pen is back at the start of the closed subpath.
    const Point start = subpaths_.back().pts.front();
    moveTo(start.x, start.y);
  }
  subpaths_.back().pts.push_back(Point{x, y});
}

void Path::quadTo(float cx, float cy, float x, float y) {
  if (subpaths_.empty()) moveTo(cx, cy);
  if (subpaths_.back().closed) lineTo(subpaths_.back().pts.front().x, subpaths_.back().pts.front().y);
  const Point p0 = subpaths_.back().pts.back();
  // A chord of a quadratic spanning parameter h strays |p0 − 2c + p1|·h²/4 from it.
  const float ddx = p0.x - 2 * cx + x, ddy = p0.y - 2 * cy + y;
  const float dd = std::sqrt(ddx * ddx + ddy * ddy);
  const int n = steps(std::ceil(std::sqrt(dd / (4 * flatTolerance))), 1, 256);
  auto& pts = subpaths_.back().pts;
  for (int i = 1; i <= n; i++) {
    const float t = float(i) / float(n), u = 1 - t;
    pts.push_back(Point{u * u * p0.x + 2 * u * t * cx + t * t * x, u * u * p0.y + 2 * u * t * cy + t * t * y});
  }
}

void Path::arc(float cx, float cy, float r, float a0, float a1) {
  const float sweep = a1 - a0;
  const int n = arcSteps(std::abs(r), sweep);
  const Point start{cx + r * std::cos(a0), cy + r * std::sin(a0)};
  if (subpaths_.empty() || subpaths_.back().closed) {
    moveTo(start.x, start.y);
  } else {
    lineTo(start.x, start.y);
  }
  auto& pts = subpaths_.back().pts;
  for (int i = 1; i <= n; i++) {
    const float a = a0 + sweep * float(i) / float(n);
    pts.push_back(Point{cx + r * std::cos(a), cy + r * std::sin(a)});
  }
}

void Path::close() {
  if (!subpaths_.empty()) subpaths_.back().closed = true;
}

// ---- drawing ----

namespace {

// The path's subpaths as closed outlines of three corners or more, cleaned,
// into the first entries of polys; how many there are.
size_t outlines(const Path& p, std::vector<std::vector<Pt>>& polys) {
  size_t count = 0;
  for (const auto& sp : p.subpaths()) {
    if (polys.size() <= count) polys.emplace_back();
    clean(sp.pts, polys[count], true);
    if (polys[count].size() >= 3) count++;
  }
  return count;
}

}  // namespace

void fillPath(Image& dst, const Path& p, Color c, bool antialias) {
  if (!dst || c.a == 0) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  thread_local std::vector<std::vector<Pt>> polys;
  const size_t count = outlines(p, polys);
  if (count == 1 && polys[0].size() <= 1024 && !selfIntersects(polys[0])) {
    fillSimple(bld, polys[0], antialias);
  } else if (count > 0) {
    // Overlapping or crossing outlines: the exact non-zero region, with each
    // outline's fringe laid over its edge.
    fillBands(bld, polys, count, false);
    if (antialias) {
      for (size_t i = 0; i < count; i++) fringe(bld, polys[i], s.inner);
    }
  }
  bld.draw(dst);
}

namespace {

// Whether p lies inside the outline (the even-odd test of a ray to the right).
bool insideOutline(Pt p, const std::vector<Pt>& poly) {
  bool in = false;
  for (size_t i = 0, n = poly.size(), j = n - 1; i < n; j = i++) {
    const Pt a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) in = !in;
  }
  return in;
}

}  // namespace

void fillPathEvenOdd(Image& dst, const Path& p, Color c, bool antialias) {
  if (!dst || c.a == 0) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  thread_local std::vector<std::vector<Pt>> polys;
  const size_t count = outlines(p, polys);
  if (count == 0) return;
  fillBands(bld, polys, count, true);
  if (antialias) {
    // An outline inside an odd number of others bounds a hole: its fringe
    // fades into the hole, not into the filled part round it.
    for (size_t i = 0; i < count; i++) {
      int around = 0;
      for (size_t j = 0; j < count; j++) around += j != i && insideOutline(polys[i][0], polys[j]);
      fringe(bld, polys[i], s.inner, (around & 1) != 0);
    }
  }
  bld.draw(dst);
}

bool evenOddCoverage(const Path& p, uint8_t a, const IntRect& box, std::vector<uint8_t>& out) {
  if (!detail::state().software) return false;
  out.assign(size_t(std::max(0, box.width())) * size_t(std::max(0, box.height())), 0);
  if (box.empty() || a == 0) return true;
  auto& s = scratch();
  Builder bld(s.v, s.ix, Color{0, 0, 0, a});
  thread_local std::vector<std::vector<Pt>> polys;
  const size_t count = outlines(p, polys);
  if (count == 0) return true;
  fillBands(bld, polys, count, true);
  for (size_t i = 0; i < count; i++) {
    int around = 0;
    for (size_t j = 0; j < count; j++) around += j != i && insideOutline(polys[i][0], polys[j]);
    fringe(bld, polys[i], s.inner, (around & 1) != 0);
  }
  if (bld.ix.empty()) return true;
  // The corners as drawTriangles hands them to the renderer.
  thread_local std::vector<SDL_Vertex> sv;
  thread_local std::vector<int> si;
  sv.resize(bld.v.size());
  for (size_t i = 0; i < bld.v.size(); i++) {
    const Vertex& q = bld.v[i];
    sv[i] = SDL_Vertex{{q.dstX, q.dstY},
                       {detail::toByte(q.r), detail::toByte(q.g), detail::toByte(q.b), detail::toByte(q.a)},
                       {0, 0}};
  }
  // A shape small enough for a tile is drawn as a copy of one, whose blend
  // over the clear picture rounds otherwise.
  if (detail::shapeTilesApply()) {
    float x0 = sv[0].position.x, x1 = x0, y0 = sv[0].position.y, y1 = y0;
    for (const SDL_Vertex& q : sv) {
      x0 = std::min(x0, q.position.x), x1 = std::max(x1, q.position.x);
      y0 = std::min(y0, q.position.y), y1 = std::max(y1, q.position.y);
    }
    const float side = float(detail::maxShapeTileSide);
    if (std::floor(x1 + 0.5f) - std::floor(x0 + 0.5f) + 1 <= side && std::floor(y1 + 0.5f) - std::floor(y0 + 0.5f) + 1 <= side)
      return false;
  }
  si.assign(bld.ix.begin(), bld.ix.begin() + ptrdiff_t(bld.ix.size() / 3 * 3));
  return detail::coverLikeSdl(out.data(), 1, box.width(), box.height(), box.x0, box.y0, sv.data(), int(sv.size()),
                              si.data(), int(si.size()), true);
}

namespace {

void strokeInto(Builder& bld, const Path& p, const StrokeOptions& so, bool antialias) {
  auto& s = scratch();
  Stroker st{bld, profileFor(so.width, antialias)};
  for (const auto& sp : p.subpaths()) {
    clean(sp.pts, s.poly, sp.closed);
    if (s.poly.empty()) continue;
    st.polyline(s.poly, sp.closed, so);
  }
}

}  // namespace

void strokePath(Image& dst, const Path& p, const StrokeOptions& so, Color c, bool antialias) {
  if (!dst || c.a == 0 || !(so.width > 0)) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  strokeInto(bld, p, so, antialias);
  bld.draw(dst);
}

void Mesh::stroke(const Path& p, const StrokeOptions& so, bool antialias) {
  static uint64_t serials = 0;  // UI thread only, as all drawing
  serial_ = ++serials;
  pts_.clear();
  level_.clear();
  levels_.clear();
  ix_.clear();
  staged_.clear();
  std::fill(std::begin(kept_), std::end(kept_), KeptTile{});
  if (!(so.width > 0)) return;
  auto& s = scratch();
  // In white at full alpha each corner's alpha is its coverage, bit for bit.
  Builder bld(s.v, s.ix, Color{255, 255, 255, 255});
  strokeInto(bld, p, so, antialias);
  if (s.ix.empty()) return;
  pts_.reserve(s.v.size());
  level_.reserve(s.v.size());
  for (const Vertex& v : s.v) {
    pts_.push_back(Pt{v.dstX, v.dstY});
    size_t k = 0;
    while (k < levels_.size() && levels_[k] != v.a) k++;
    if (k == levels_.size()) levels_.push_back(v.a);
    level_.push_back(uint16_t(k));  // 0, the peak and a faded end: never near 65536 levels
  }
  ix_.assign(s.ix.begin(), s.ix.end());
  x0_ = x1_ = pts_[0].x;
  y0_ = y1_ = pts_[0].y;
  for (const Pt& q : pts_) {
    x0_ = std::min(x0_, q.x);
    x1_ = std::max(x1_, q.x);
    y0_ = std::min(y0_, q.y);
    y1_ = std::max(y1_, q.y);
  }
  tileX_ = std::floor(x0_ + 0.5f);
  tileY_ = std::floor(y0_ + 0.5f);
  tileW_ = int(std::floor(x1_ + 0.5f) - tileX_) + 1;
  tileH_ = int(std::floor(y1_ + 0.5f) - tileY_) + 1;
}

void Mesh::draw(Image& dst, float dx, float dy, Color c) const {
  static_assert(sizeof(Corner) == sizeof(SDL_Vertex) && offsetof(Corner, r) == offsetof(SDL_Vertex, color) &&
                offsetof(Corner, u) == offsetof(SDL_Vertex, tex_coord));
  if (!dst || c.a == 0 || ix_.empty() || !dst.data()->alive()) return;
  const IntRect b = dst.bounds();
  if (b.empty()) return;
  // The tile's copy leaves out what lies wholly outside by its own box: the
  // test below passes every copy that box passes.
  if (detail::shapeTilesApply() && drawTiled(dst, dx, dy, c)) return;
  // A whole pixel of slack: the software renderer moves corners to whole pixels.
  if (x1_ + dx < float(b.x0) - 1 || x0_ + dx > float(b.x1) + 1 || y1_ + dy < float(b.y0) - 1 ||
      y0_ + dy > float(b.y1) + 1)
    return;
  const size_t n = pts_.size();
  const std::vector<Corner>& corners = stagedFor(c);
  std::vector<Corner>& moved = staged_[0].corners;
  for (size_t i = 0; i < n; i++) {
    moved[i].x = pts_[i].x + dx;
    moved[i].y = pts_[i].y + dy;
  }
  detail::submitGeometry(*dst.data(), b, nullptr, reinterpret_cast<const SDL_Vertex*>(corners.data()), int(n),
                         ix_.data(), int(ix_.size()), detail::sdlBlend(Blend::normal));
}

namespace {

bool keptTilesOn = true;  // test hook
int64_t keptTileHits = 0;

// floor(v + 0.5f), as std::floor gives it, without a call into the library
// for the offsets a copy moves by.
float nearestWhole(float v) {
  const float x = v + 0.5f;
  if (!(std::fabs(x) < 8388608.0f)) return std::floor(x);  // 2^23: whole already, or not a number
  const float t = float(int32_t(x));  // exact: toward zero
  return t > x ? t - 1 : t;
}

}  // namespace

bool Mesh::drawTiled(Image& dst, float dx, float dy, Color c) const {
  // The shape is rasterised once per colour with its corners on the whole
  // pixels they take at a whole offset, and the copy moves by the offset
  // rounded: the same shape, moved as a whole by at most half a pixel where
  // the offset has a fraction, as a sprite is.
  const float tx = tileX_ + nearestWhole(dx), ty = tileY_ + nearestWhole(dy);
  const int w = tileW_, h = tileH_;
  const IntRect b = dst.bounds();
  if (tx >= float(b.x1) || ty >= float(b.y1) || tx + float(w) <= float(b.x0) || ty + float(h) <= float(b.y0)) return true;
  uint32_t rgba;
  std::memcpy(&rgba, &c, sizeof rgba);
  KeptTile& kt = kept_[(rgba * 0x9E3779B1u) >> 28];
  static_assert(keptTiles == 16);
  const detail::ShapeTile* tile = nullptr;
  if (keptTilesOn && kt.stamp != 0 && kt.c == c) {
    tile = detail::tileAt(detail::TileHandle{kt.stamp, kt.slot});
    if (tile) keptTileHits++;
  }
  if (!tile) {
    char key[1 + sizeof serial_ + 4];
    key[0] = 'M';
    std::memcpy(key + 1, &serial_, sizeof serial_);
    std::memcpy(key + 1 + sizeof serial_, &c, 4);
    const std::string_view k(key, sizeof key);
    detail::TileHandle th;
    tile = detail::findTile(k, &th);
    if (!tile) {
      if (detail::state().skipGeometry) {
        // Timing our own work: a copy is all a draw costs once its tile is made.
        detail::touched(*dst.data());
        return true;
      }
      const size_t n = pts_.size();
      const std::vector<Corner>& corners = stagedFor(c);
      std::vector<Corner>& local = staged_[0].corners;
      for (size_t i = 0; i < n; i++) {
        local[i].x = pts_[i].x - tileX_;
        local[i].y = pts_[i].y - tileY_;
      }
      tile = detail::addTile(k, reinterpret_cast<const SDL_Vertex*>(corners.data()), int(n), ix_.data(),
                             int(ix_.size()), w, h, Color{c.r, c.g, c.b, 255}, &th);
      if (!tile) return false;
    }
    kt = KeptTile{c, th.slot, th.stamp};
  }
  detail::copyTile(*dst.data(), b, *tile, tx, ty);
  return true;
}

const std::vector<Mesh::Corner>& Mesh::stagedFor(Color c) const {
  const size_t n = pts_.size();
  size_t hit = 0;
  while (hit < staged_.size() && !(staged_[hit].c == c)) hit++;
  if (hit == staged_.size()) {
    constexpr size_t colours = 4;  // a frame's rings come in a few colours
    if (staged_.size() < colours) {
      staged_.emplace_back();
    } else {
      hit = staged_.size() - 1;
    }
    // The colour as drawTriangles makes it of a straight colour times coverage.
    const float a = c.a / 255.0f;
    uint8_t alpha[64];
    const size_t levels = std::min(levels_.size(), std::size(alpha));
    for (size_t k = 0; k < levels; k++) alpha[k] = detail::toByte(a * levels_[k]);
    const uint8_t r = detail::toByte(c.r / 255.0f), g = detail::toByte(c.g / 255.0f), bl = detail::toByte(c.b / 255.0f);
    Staged& st = staged_[hit];
    st.c = c;
    st.corners.resize(n);
    for (size_t i = 0; i < n; i++) {
      const uint16_t l = level_[i];
      st.corners[i] = Corner{0, 0, r, g, bl, l < levels ? alpha[l] : detail::toByte(a * levels_[l]), 0, 0};
    }
  }
  if (hit > 0) std::swap(staged_[0], staged_[hit]);
  return staged_[0].corners;
}

void fillRectV(Image& dst, float x, float y, float w, float h, Color c, bool antialias) {
  if (!dst || c.a == 0 || !(w > 0) || !(h > 0)) return;
  const float p[5] = {x, y, w, h, 0};
  MemoSlot* slot;
  if (drawMemo(dst, memoRect, p, c, antialias, slot)) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  s.poly.assign({Pt{x, y}, Pt{x + w, y}, Pt{x + w, y + h}, Pt{x, y + h}});
  fillSimple(bld, s.poly, antialias);
  drawKeeping(bld, dst, slot, memoRect, p, c, antialias);
}

void strokeRectV(Image& dst, float x, float y, float w, float h, float strokeW, Color c, bool antialias) {
  if (!dst || c.a == 0 || !(strokeW > 0)) return;
  const float p[5] = {x, y, w, h, strokeW};
  MemoSlot* slot;
  if (drawMemo(dst, memoRectStroke, p, c, antialias, slot)) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  Stroker st{bld, profileFor(strokeW, antialias)};
  s.poly.assign({Pt{x, y}, Pt{x + w, y}, Pt{x + w, y + h}, Pt{x, y + h}});
  StrokeOptions so;
  so.width = strokeW;
  st.polyline(s.poly, true, so);
  drawKeeping(bld, dst, slot, memoRectStroke, p, c, antialias);
}

void fillCircle(Image& dst, float cx, float cy, float r, Color c, bool antialias) {
  if (!dst || c.a == 0 || !(r > 0)) return;
  const float p[5] = {cx, cy, r, 0, 0};
  MemoSlot* slot;
  if (drawMemo(dst, memoCircle, p, c, antialias, slot)) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  const int n = std::max(8, arcSteps(r, 2 * std::numbers::pi_v<float>));
  s.poly.resize(size_t(n));
  for (int i = 0; i < n; i++) {
    const float a = 2 * std::numbers::pi_v<float> * float(i) / float(n);
    s.poly[size_t(i)] = Pt{cx + r * std::cos(a), cy + r * std::sin(a)};
  }
  fillSimple(bld, s.poly, antialias);
  drawKeeping(bld, dst, slot, memoCircle, p, c, antialias);
}

void strokeLine(Image& dst, float x0, float y0, float x1, float y1, float w, Color c, bool antialias) {
  if (!dst || c.a == 0 || !(w > 0)) return;
  const float p[5] = {x0, y0, x1, y1, w};
  MemoSlot* slot;
  if (drawMemo(dst, memoLine, p, c, antialias, slot)) return;
  auto& s = scratch();
  Builder bld(s.v, s.ix, c);
  Stroker st{bld, profileFor(w, antialias)};
  s.inner.assign({Pt{x0, y0}, Pt{x1, y1}});
  clean(s.inner, s.poly, false);
  if (s.poly.empty()) return;  // both ends not finite
  StrokeOptions so;
  so.width = w;
  st.polyline(s.poly, false, so);
  drawKeeping(bld, dst, slot, memoLine, p, c, antialias);
}

}  // namespace qm::engine

namespace qm::engine::testing {
void setShapeMemo(bool on) { memoOn = on; }
std::int64_t shapeMemoHits() { return memoHits; }
void setMeshTileHandles(bool on) { keptTilesOn = on; }
std::int64_t meshTileHandleHits() { return keptTileHits; }
}  // namespace qm::engine::testing
