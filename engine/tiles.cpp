// Shape tiles: on the software renderer, an anti-aliased shape that is drawn
// again and again (a ring on every unit, a panel's rounded outline every
// frame) is rasterised once into a small texture and then copied unscaled.
// SDL's software triangle filler makes a temporary surface per triangle and
// spends most of a frame on the empty fringe triangles; an unscaled blended
// copy of a prepared picture costs a fraction of that. The triangles of one
// colour blended one after the other over a destination give, up to rounding,
// that colour at the combined coverage of all of them over the destination,
// which is what the tile holds: so a copy of it gives the same pixels.
#include "engine/tiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/engine_testing.h"

namespace qm::engine::detail {

// SDL's software renderer fills a blended triangle through a scratch surface
// the size of the triangle's bounding box, made, filled and blended over the
// target for each triangle, every pixel of the box walked: for the long thin
// sides of a wide outline each triangle's box is about half the side's, and
// their first tiles were a quarter of the map's first frames. Here the same
// coverage is worked out row by row over the pixels inside only, by SDL's
// own rules, so that the tile's bytes are the ones SDL gives: corners on the
// whole pixels the renderer snaps them to, edge functions in half pixels at
// pixel centres, the top-left rule for pixels on an edge, the box clipped to
// the area worked out, the corners' alphas interpolated with truncation, and each
// triangle's pixels blended over the tile's in turn (alpha over alpha as its
// blitter does it). Only the alpha is kept: the colour goes back straight
// after. The rules are those of the SDL the engine is built with, and a
// pixel test holds the two together. False: SDL's own fill is needed.
bool coverLikeSdl(uint8_t* alpha, size_t step, int w, int h, int ox, int oy, const SDL_Vertex* v, int nv,
                  const int* idx, int ni, bool rects) {
  struct P {
    int64_t x, y;
  };
  thread_local std::vector<P> at;
  at.resize(size_t(nv));
  for (int i = 0; i < nv; i++) {
    const float fx = std::floor(v[i].position.x + 0.5f), fy = std::floor(v[i].position.y + 0.5f);
    if (!(std::fabs(fx) < 1e6f) || !(std::fabs(fy) < 1e6f)) return false;
    at[size_t(i)] = P{(int64_t(fx) - ox) * 2, (int64_t(fy) - oy) * 2};  // half pixels
  }
  for (int i = 0; i < ni; i++)
    if (idx[i] < 0 || idx[i] >= nv) return false;
  // Which triangles SDL fills, and in what order: it takes each triangle
  // with the one before it, and where the two share two corners, their
  // corners are of one colour and it finds them an upright rectangle (by a
  // test that a pair not quite one can pass: the earlier triangle is then
  // lost), it fills that rectangle instead of both. A rectangle with any
  // coverage is filled by other rules than a triangle's: its pixels from its
  // top-left corner to its bottom-right one, blended at the corners' alpha
  // with the exact division; without rects such lists stay SDL's own. One
  // with no coverage or no width changes nothing.
  auto colourOf = [&](int i) {
    const SDL_Color c = v[i].color;
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
  };
  thread_local std::vector<int> tris;
  tris.clear();
  // Each rectangle as its place in tris (before the triangles from there on) and its corners.
  struct Rect {
    size_t at;
    P a, b;
    int64_t alpha;
  };
  thread_local std::vector<Rect> filled;
  filled.clear();
  int prev[3] = {-1, -1, -1};
  for (int t = 0; t + 2 < ni; t += 3) {
    const int k[3] = {idx[t], idx[t + 1], idx[t + 2]};
    if (prev[0] == -1) {
      std::copy(k, k + 3, prev);
      continue;
    }
    int shared = 0;
    for (int p : prev)
      if (p == k[0] || p == k[1] || p == k[2]) shared++;
    bool quad = shared == 2;
    if (quad) {
      const P p0 = at[size_t(k[0])], p1 = at[size_t(k[1])], p2 = at[size_t(k[2])];
      int A, B;
      if (p0.x <= p1.x && p0.y <= p1.y) {
        A = p0.x <= p2.x && p0.y <= p2.y ? k[0] : k[2];
      } else {
        A = p1.x <= p2.x && p1.y <= p2.y ? k[1] : k[2];
      }
      if (p0.x >= p1.x && p0.y >= p1.y) {
        B = p0.x >= p2.x && p0.y >= p2.y ? k[0] : k[2];
      } else {
        B = p1.x >= p2.x && p1.y >= p2.y ? k[1] : k[2];
      }
      auto third = [A, B](const int* q) {
        return q[0] != A && q[0] != B ? q[0] : q[1] != A && q[1] != B ? q[1] : q[2];
      };
      const int C = third(k), C2 = third(prev);
      const P a = at[size_t(A)], b = at[size_t(B)];
      auto corner = [&](int c) {
        const P q = at[size_t(c)];
        return (a.x == q.x && b.y == q.y) || (a.y == q.y && b.x == q.x);
      };
      quad = corner(C) && corner(C2) && colourOf(A) == colourOf(B) && colourOf(A) == colourOf(C) &&
             colourOf(A) == colourOf(C2);
      if (quad) {
        if (v[k[0]].color.a != 0 && a.x != b.x && a.y != b.y) {
          if (!rects) return false;
          filled.push_back(Rect{tris.size(), a, b, v[k[0]].color.a});
        }
        prev[0] = -1;
        continue;
      }
    }
    tris.insert(tris.end(), prev, prev + 3);
    std::copy(k, k + 3, prev);
  }
  if (prev[0] != -1) tris.insert(tris.end(), prev, prev + 3);
  idx = tris.data();
  ni = int(tris.size());
  auto cross = [](P a, P b, int64_t cx, int64_t cy) { return (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x); };
  auto topLeft = [](P a, P b, bool cw) {
    if (cw) return (a.y == b.y && a.x < b.x) || b.y < a.y;
    return (a.y == b.y && b.x < a.x) || a.y < b.y;
  };
  // The first x of a row where e + k * s >= 0, and the last (k from 0).
  auto span = [](int64_t e, int64_t s, int64_t& lo, int64_t& hi) {
    if (s == 0) {
      if (e < 0) hi = -1;
    } else if (s > 0) {
      if (e < 0) lo = std::max(lo, (-e + s - 1) / s);
    } else {
      if (e < 0) {
        hi = -1;
      } else {
        hi = std::min(hi, e / -s);
      }
    }
  };
  size_t nextRect = 0;
  auto fillRects = [&](size_t upTo) {
    for (; nextRect < filled.size() && filled[nextRect].at <= upTo; nextRect++) {
      const Rect& r = filled[nextRect];
      const int64_t x0 = std::max<int64_t>(r.a.x >> 1, 0), x1 = std::min<int64_t>(r.b.x >> 1, w);
      const int64_t y0 = std::max<int64_t>(r.a.y >> 1, 0), y1 = std::min<int64_t>(r.b.y >> 1, h);
      const int64_t a = r.alpha;
      for (int64_t y = y0; y < y1; y++) {
        uint8_t* px = alpha + (size_t(y) * size_t(w) + size_t(x0)) * step;
        for (int64_t x = x0; x < x1; x++, px += step) *px = uint8_t(a + int64_t(*px) * (255 - a) / 255);
      }
    }
  };
  for (int t = 0; t + 2 < ni; t += 3) {
    fillRects(size_t(t));
    const int i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
    const P d0 = at[size_t(i0)], d1 = at[size_t(i1)], d2 = at[size_t(i2)];
    int64_t area = cross(d0, d1, d2.x, d2.y);
    if (area == 0) continue;
    const int64_t bx0 = std::min({d0.x, d1.x, d2.x}), bx1 = std::max({d0.x, d1.x, d2.x});
    const int64_t by0 = std::min({d0.y, d1.y, d2.y}), by1 = std::max({d0.y, d1.y, d2.y});
    const int64_t rx = bx0 >> 1, ry = by0 >> 1, rw = (bx1 - bx0) >> 1, rh = (by1 - by0) >> 1;
    if (rw <= 0 || rh <= 0) continue;
    const int64_t x0 = std::max<int64_t>(rx, 0), y0 = std::max<int64_t>(ry, 0);
    const int64_t x1 = std::min<int64_t>(rx + rw, w), y1 = std::min<int64_t>(ry + rh, h);
    if (x1 <= x0 || y1 <= y0) continue;
    const bool cw = area > 0;
    area = std::abs(area);
    const int64_t sg = cw ? 1 : -1;
    // Steps of the three edge functions a pixel right and a pixel down.
    const int64_t sx0 = sg * (d1.y - d2.y) * 2, sx1 = sg * (d2.y - d0.y) * 2, sx2 = sg * (d0.y - d1.y) * 2;
    const int64_t sy0 = sg * (d2.x - d1.x) * 2, sy1 = sg * (d0.x - d2.x) * 2, sy2 = sg * (d1.x - d0.x) * 2;
    const int64_t px0 = x0 * 2 + 1, py0 = y0 * 2 + 1;
    int64_t r0 = sg * cross(d1, d2, px0, py0), r1 = sg * cross(d2, d0, px0, py0), r2 = sg * cross(d0, d1, px0, py0);
    const int64_t b0 = topLeft(d1, d2, cw) ? 0 : -1, b1 = topLeft(d2, d0, cw) ? 0 : -1;
    const int64_t b2 = topLeft(d0, d1, cw) ? 0 : -1;
    const SDL_Color c0 = v[i0].color, c1 = v[i1].color, c2 = v[i2].color;
    const bool uniform = c0.r == c1.r && c0.g == c1.g && c0.b == c1.b && c0.a == c1.a && c1.r == c2.r &&
                         c1.g == c2.g && c1.b == c2.b && c1.a == c2.a;
    const int64_t a0 = c0.a, a1 = c1.a, a2 = c2.a;
    for (int64_t y = y0; y < y1; y++, r0 += sy0, r1 += sy1, r2 += sy2) {
      int64_t lo = 0, hi = x1 - x0 - 1;
      span(r0 + b0, sx0, lo, hi);
      span(r1 + b1, sx1, lo, hi);
      span(r2 + b2, sx2, lo, hi);
      uint8_t* row = alpha + (size_t(y) * size_t(w) + size_t(x0)) * step;
      for (int64_t k = lo; k <= hi; k++) {
        int64_t a = a0;
        if (!uniform) a = ((r0 + k * sx0) * a0 + (r1 + k * sx1) * a1 + (r2 + k * sx2) * a2) / area;
        if (a == 0) continue;
        uint8_t& dA = row[size_t(k) * step];
        dA = a == 255 ? uint8_t(255) : uint8_t(((a * 255) >> 8) + ((int64_t(dA) * (255 - a)) >> 8));
      }
    }
  }
  fillRects(SIZE_MAX);
  return true;
}


namespace {

bool tilesOn = true;  // test hook
bool ownFill = true;  // test hook
int64_t ownFills = 0;
// The cache's bounds: tiles kept, their pixels together, and the largest side
// of one (a bigger shape is drawn as triangles, as it is seldom repeated).
// A town's crowd alone draws over a thousand small tiles a frame (each part
// of a person by stride step and colour); fewer kept made most of them anew
// every frame, each a flush of the renderer's queue. The bytes bound them.
constexpr size_t defaultMaxTiles = 4096;
size_t maxTiles = defaultMaxTiles;
constexpr int64_t tileBudget = int64_t(8) << 20;
// Tiles no frame list drew in this many (about a second of drawing) are let go of.
constexpr uint64_t unseenTileLists = 60;
// Tiles up to this many texels keep their pixels for the engine's own copies.
constexpr int64_t maxKeptTile = int64_t(128) * 128;
int64_t bakes = 0;

// A transparent hash, so that the cache is searched by a view of the key.
struct TileKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view k) const { return std::hash<std::string_view>{}(k); }
};

struct Entry {
  const std::string* key = nullptr;  // in byKey, whose nodes stay put
  ShapeTile tile;
  int64_t bytes = 0;
};

constexpr uint32_t noTileSlot = UINT32_MAX;

// A slot's stamp and its place in the order of use, a list threaded through
// the slots by their numbers: a use checks a handle and moves its slot to the
// front by rewriting a few of these small records, kept apart from the
// entries, where a list of the entries themselves had a draw touch three of
// them scattered over the heap.
struct SlotLink {
  uint64_t stamp = 0;  // 0: a free slot
  uint32_t prev = noTileSlot, next = noTileSlot;
  uint64_t usedIn = 0;  // the frame list it was last drawn or made in
};

struct Cache {
  std::vector<Entry> slots;
  std::vector<SlotLink> links;                // per slot
  uint32_t head = noTileSlot, tail = noTileSlot;  // the most and the least recently used
  std::vector<uint32_t> freeSlots;
  std::unordered_map<std::string, uint32_t, TileKeyHash, std::equal_to<>> byKey;
  size_t count = 0;
  int64_t bytes = 0;
  uint64_t stamps = 0;  // the last stamp given
  uint32_t gen = 0;     // the renderer the tiles were made for
  uint64_t list = 0;    // the frame list being made (forgetUnseenTiles)
};

Cache& cache() {
  static Cache c;
  return c;
}

inline void unlinkSlot(SlotLink* l, Cache& c, uint32_t i) {
  const uint32_t p = l[i].prev, n = l[i].next;
  if (p != noTileSlot) {
    l[p].next = n;
  } else {
    c.head = n;
  }
  if (n != noTileSlot) {
    l[n].prev = p;
  } else {
    c.tail = p;
  }
}

inline void pushSlotFront(SlotLink* l, Cache& c, uint32_t i) {
  l[i].prev = noTileSlot;
  l[i].next = c.head;
  if (c.head != noTileSlot) {
    l[c.head].prev = i;
  } else {
    c.tail = i;
  }
  c.head = i;
}

// A use: the tile goes to the front of the order.
inline const ShapeTile* useSlot(Cache& c, uint32_t i) {
  c.links[i].usedIn = c.list;
  if (c.head != i) {
    SlotLink* l = c.links.data();
    unlinkSlot(l, c, i);
    pushSlotFront(l, c, i);
  }
  return &c.slots[i].tile;
}

void dropOldest(Cache& c) {
  const uint32_t i = c.tail;
  Entry& e = c.slots[i];
  c.bytes -= e.bytes;
  unlinkSlot(c.links.data(), c, i);
  c.links[i].stamp = 0;
  const std::string* key = e.key;
  e = Entry{};
  c.byKey.erase(*key);
  c.freeSlots.push_back(i);
  c.count--;
}

void clearCache(Cache& c) {
  c.slots.clear();
  c.byKey.clear();
  c.links.clear();
  c.freeSlots.clear();
  c.head = c.tail = noTileSlot;
  c.count = 0;
  c.bytes = 0;
}

// The cache for the renderer now running: one made for another is emptied.
Cache& liveCache() {
  Cache& c = cache();
  if (c.gen != state().gen) {
    clearCache(c);
    c.gen = state().gen;
  }
  return c;
}

// The rectangles of a tile that hold every pixel with any alpha, for a tile
// mostly empty (an outline round a wide area): SDL's blend walks every pixel
// it copies, clear or not, so that a copy of the parts alone costs what the
// outline covers rather than what it encloses. Rows are cut into runs with
// ends on a grid of a few pixels, so that a slanted edge gives a rectangle
// every few rows rather than one a row; rows of the same runs make one
// rectangle. A tile too small or too full for that to pay is one part.
std::vector<IntRect> partsOf(const std::vector<uint8_t>& px, int w, int h) {
  constexpr int grid = 8, smallest = 32 * 32;
  // The alpha bytes of two pixels read as one word, whatever the byte order.
  static const uint64_t alphaBytes = [] {
    const uint8_t b[8] = {0, 0, 0, 255, 0, 0, 0, 255};
    uint64_t m;
    std::memcpy(&m, b, sizeof m);
    return m;
  }();
  std::vector<IntRect> whole{IntRect{0, 0, w, h}};
  if (w * h < smallest) return whole;
  std::vector<IntRect> done, open, next;
  std::vector<std::pair<int, int>> runs;
  int64_t area = 0;
  for (int y = 0; y <= h; y++) {
    runs.clear();
    if (y < h) {
      const uint8_t* row = px.data() + size_t(y) * w * 4;
      for (int x = 0; x < w; x++) {
        // Clear pixels four at a time: a wide outline's tile is mostly clear.
        while (x + 4 <= w) {
          uint64_t q[2];
          std::memcpy(q, row + 4 * x, sizeof q);
          if (((q[0] | q[1]) & alphaBytes) != 0) break;
          x += 4;
        }
        if (x >= w) break;
        if (row[4 * x + 3] == 0) continue;
        const int a = x / grid * grid;
        int b = x;
        while (b < w && row[4 * b + 3] != 0) b++;
        const int e = std::min(w, (b + grid - 1) / grid * grid);
        if (!runs.empty() && runs.back().second >= a) {
          runs.back().second = e;
        } else {
          runs.emplace_back(a, e);
        }
        x = e - 1;
      }
    }
    next.clear();
    for (const IntRect& r : open) {
      const bool goesOn =
          std::any_of(runs.begin(), runs.end(), [&](const auto& q) { return q.first == r.x0 && q.second == r.x1; });
      if (goesOn) {
        next.push_back(r);
      } else {
        IntRect shut = r;
        shut.y1 = y;
        area += int64_t(shut.width()) * shut.height();
        done.push_back(shut);
      }
    }
    for (const auto& q : runs) {
      const bool known =
          std::any_of(next.begin(), next.end(), [&](const IntRect& r) { return q.first == r.x0 && q.second == r.x1; });
      if (!known) next.push_back(IntRect{q.first, y, q.second, y + 1});
    }
    open.swap(next);
  }
  // Each part costs a copy's set-up: worth it only where it leaves out much.
  if (done.empty() || area * 3 > int64_t(w) * h * 2 || done.size() > 64) return whole;
  return done;
}

// The tile's pixels as SDL fills them (see coverLikeSdl), or false: SDL's
// own fill is needed.
bool fillLikeSdl(std::vector<uint8_t>& px, int w, int h, const SDL_Vertex* v, int nv, const int* idx, int ni) {
  px.assign(size_t(w) * h * 4, 0);
  return coverLikeSdl(px.data() + 3, 4, w, h, 0, 0, v, nv, idx, ni, false);
}

// For a tile whose parts are too many to copy one by one (a slanting line
// across its box): per band of rows, the box of its pixels with any alpha.
// None when they would leave out too little to be worth it.
std::vector<IntRect> bandsOf(const std::vector<uint8_t>& px, int w, int h) {
  constexpr int band = 16;
  std::vector<IntRect> out;
  int64_t area = 0;
  for (int y0 = 0; y0 < h; y0 += band) {
    const int y1 = std::min(h, y0 + band);
    int x0 = w, x1 = 0, r0 = y1, r1 = y0;
    for (int y = y0; y < y1; y++) {
      const uint8_t* row = px.data() + size_t(y) * size_t(w) * 4;
      int a = 0;
      while (a < w && row[4 * a + 3] == 0) a++;
      if (a == w) continue;
      int b = w;
      while (b > a && row[4 * (b - 1) + 3] == 0) b--;
      x0 = std::min(x0, a), x1 = std::max(x1, b), r0 = std::min(r0, y), r1 = y + 1;
    }
    if (x1 <= x0) continue;
    out.push_back(IntRect{x0, r0, x1, r1});
    area += int64_t(x1 - x0) * (r1 - r0);
  }
  if (out.size() < 2 || area * 2 > int64_t(w) * h) out.clear();
  return out;
}

// Where each part goes in a picture that holds the parts alone (from, in
// order), in rows as wide as the widest part or the square root of their
// area, whichever is more; and that picture's size.
void packParts(const std::vector<IntRect>& parts, std::vector<IntRect>& from, int& pw, int& ph) {
  int64_t area = 0;
  int widest = 0;
  for (const IntRect& p : parts) area += int64_t(p.width()) * p.height(), widest = std::max(widest, p.width());
  const int row = std::max(widest, int(std::ceil(std::sqrt(double(area)))));
  from.clear();
  int x = 0, y = 0, tallest = 0;
  pw = 0;
  for (const IntRect& p : parts) {
    if (x + p.width() > row) y += tallest, x = 0, tallest = 0;
    from.push_back(IntRect{x, y, x + p.width(), y + p.height()});
    x += p.width();
    pw = std::max(pw, x);
    tallest = std::max(tallest, p.height());
  }
  ph = y + tallest;
}

// Rasterises the triangles (whole-pixel corners in the tile's own pixels,
// every corner in colour c at its own alpha) into a fresh w × h tile: SDL's
// triangles blended over transparency give the combined coverage in alpha,
// and the colour is then put back straight, as the renderer blends it. A
// tile mostly clear (a slanting side of a wide outline: a line across a box
// of 470 × 240 pixels) keeps only its parts, side by side in a picture of
// their own (from: where each part is in it): the whole box was a texture
// and the pixels kept to copy it, for a few hundred pixels of line.
Image bake(const SDL_Vertex* v, int nv, const int* idx, int ni, int w, int h, Color c, std::vector<IntRect>& parts,
           std::vector<IntRect>& from) {
  thread_local std::vector<uint8_t> px, packed;
  Image img;
  if (ownFill && fillLikeSdl(px, w, h, v, nv, idx, ni)) {
    ownFills++;
  } else {
    img = Image::create(w, h);
    if (!img || img.data()->tiles.size() != 1) return {};
    ImageData& d = *img.data();
    touched(d);
    // Straight to SDL, not through the frame list: the tile must hold its
    // pixels before the frame's copies of it are listed.
    submitNow(d, IntRect{0, 0, w, h}, nullptr, v, nv, idx, ni, SDL_BLENDMODE_BLEND);
    px.resize(size_t(w) * h * 4);
    setTarget(d.tiles[0].tex);
    const SDL_Rect all{0, 0, w, h};
    if (SDL_RenderReadPixels(state().renderer, &all, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4) != 0) return {};
  }
  uint8_t* p = px.data();
  for (size_t i = 0, n = px.size(); i < n; i += 4) {
    if (p[i + 3] == 0) continue;
    p[i] = c.r;
    p[i + 1] = c.g;
    p[i + 2] = c.b;
  }
  parts = partsOf(px, w, h);
  if (parts.size() == 1 && int64_t(w) * h >= maxKeptTile)
    if (std::vector<IntRect> bands = bandsOf(px, w, h); !bands.empty()) parts = std::move(bands);
  int pw = w, ph = h;
  const uint8_t* bytes = px.data();
  from = parts;
  if (parts.size() > 1) {
    packParts(parts, from, pw, ph);
    if (int64_t(pw) * ph * 2 <= int64_t(w) * h) {
      packed.assign(size_t(pw) * size_t(ph) * 4, 0);
      for (size_t k = 0; k < parts.size(); k++) {
        const IntRect& a = parts[k];
        const IntRect& b = from[k];
        for (int y = 0; y < a.height(); y++)
          std::memcpy(packed.data() + (size_t(b.y0 + y) * size_t(pw) + size_t(b.x0)) * 4,
                      px.data() + (size_t(a.y0 + y) * size_t(w) + size_t(a.x0)) * 4, size_t(a.width()) * 4);
      }
      bytes = packed.data();
      img = Image();  // SDL's fill of the whole box, if it was one, is not kept
    } else {
      pw = w, ph = h;
      from = parts;
    }
  }
  if (!img) {
    img = Image::create(pw, ph);
    if (!img || img.data()->tiles.size() != 1) return {};
    touched(*img.data());
  }
  ImageData& d = *img.data();
  uploadRGBA(d, IntRect{0, 0, pw, ph}, bytes, pw * 4);
  // The tile's pixels are at hand: its copies can be blended by the engine
  // from the frame it is made in (a turning ring's tiles are new each frame),
  // rather than by SDL one by one until a later frame reads them back.
  if (int64_t(pw) * ph <= maxKeptTile) keepPixels(d, bytes);
  bakes++;
  return img;
}

}  // namespace

bool shapeTilesApply() {
  const auto& s = state();
  return s.software && tilesOn;
}

const ShapeTile* findTile(std::string_view key, TileHandle* h) {
  Cache& ch = liveCache();
  auto it = ch.byKey.find(key);
  if (it == ch.byKey.end()) return nullptr;
  if (h) *h = TileHandle{ch.links[it->second].stamp, it->second};
  return useSlot(ch, it->second);
}

const ShapeTile* tileAt(const TileHandle& h) {
  Cache& ch = liveCache();
  if (h.slot >= ch.links.size() || ch.links[h.slot].stamp != h.stamp || h.stamp == 0) return nullptr;
  return useSlot(ch, h.slot);
}

const ShapeTile* addTile(std::string_view key, const SDL_Vertex* v, int nv, const int* idx, int ni, int w, int h,
                         Color c, TileHandle* handle) {
  if (w <= 0 || h <= 0 || w > maxShapeTileSide || h > maxShapeTileSide) return nullptr;
  Cache& ch = liveCache();
  if (const ShapeTile* kept = findTile(key, handle)) return kept;  // made already: one tile a key
  ShapeTile t;
  thread_local std::vector<IntRect> from;
  t.img = bake(v, nv, idx, ni, w, h, c, t.parts, from);
  if (!t.img) return nullptr;
  const int pw = t.img.width(), ph = t.img.height();
  const int64_t bytes = int64_t(pw) * ph * 4;
  const SDL_Color white{255, 255, 255, 255};
  t.quads.reserve(t.parts.size() * 4);
  for (size_t k = 0; k < t.parts.size(); k++) {
    const IntRect& p = t.parts[k];
    const IntRect& q = from[k];
    const float u0 = texCoord(q.x0, pw), v0 = texCoord(q.y0, ph), u1 = texCoord(q.x1, pw), v1 = texCoord(q.y1, ph);
    const float x0 = float(p.x0), y0 = float(p.y0), x1 = float(p.x1), y1 = float(p.y1);
    t.quads.insert(t.quads.end(), {{{x0, y0}, white, {u0, v0}},
                                   {{x1, y0}, white, {u1, v0}},
                                   {{x0, y1}, white, {u0, v1}},
                                   {{x1, y1}, white, {u1, v1}}});
  }
  while (ch.count > 0 && (ch.count >= maxTiles || ch.bytes + bytes > tileBudget)) dropOldest(ch);
  uint32_t i;
  if (!ch.freeSlots.empty()) {
    i = ch.freeSlots.back();
    ch.freeSlots.pop_back();
  } else {
    i = uint32_t(ch.slots.size());
    ch.slots.emplace_back();
    ch.links.emplace_back();
  }
  const auto placed = ch.byKey.emplace(std::string(key), i);
  Entry& e = ch.slots[i];
  e.key = &placed.first->first;
  e.tile = std::move(t);
  e.bytes = bytes;
  const uint64_t stamp = ++ch.stamps;
  ch.links[i].stamp = stamp;
  ch.links[i].usedIn = ch.list;
  pushSlotFront(ch.links.data(), ch, i);
  ch.count++;
  ch.bytes += bytes;
  if (handle) *handle = TileHandle{stamp, i};
  return &e.tile;
}

void forgetUnseenTiles() {
  Cache& c = liveCache();
  c.list = state().listSerial + 1;  // the list about to begin
  // The least recently used last: those no list drew for long go, as a
  // zoom or a place left behind leaves its shapes' tiles unused.
  while (c.count > 0 && c.links[c.tail].usedIn + unseenTileLists < c.list) dropOldest(c);
}

void copyTile(ImageData& dst, const IntRect& clip, const ShapeTile& tile, float x, float y) {
  // A recording holds the tile it copies (a tile never changes once made).
  if (recording) recordSource(tile.img.data());
  SDL_Texture* tex = tile.img.data()->tiles[0].tex;
  const SDL_Vertex* at = tile.quads.data();
  for (const SDL_Vertex* end = at + tile.quads.size(); at != end; at += 4) {
    SDL_Vertex q[4];
    for (int j = 0; j < 4; j++) {
      q[j] = at[j];
      q[j].position.x += x;
      q[j].position.y += y;
    }
    submitGeometry(dst, clip, tex, q, 4, quadIndexOrder, 6, SDL_BLENDMODE_BLEND, true);
  }
}

bool drawShapeTiled(ImageData& dst, const IntRect& clip, const SDL_Vertex* v, int nv, const int* idx, int ni,
                    ShapeKey* out) {
  if (out) out->key.clear();
  if (!shapeTilesApply() || nv <= 0 || ni < 3) return false;
  // One straight colour for every corner (the alpha may differ): the tile
  // holds it, and the coverage alone varies.
  const SDL_Color c0 = v[0].color;
  for (int i = 1; i < nv; i++)
    if (v[i].color.r != c0.r || v[i].color.g != c0.g || v[i].color.b != c0.b) return false;
  // The corners as the software renderer places them: whole pixels.
  thread_local std::vector<int32_t> at;
  at.resize(size_t(nv) * 2);
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (int i = 0; i < nv; i++) {
    const float fx = std::floor(v[i].position.x + 0.5f), fy = std::floor(v[i].position.y + 0.5f);
    if (!(std::fabs(fx) < 1e7f) || !(std::fabs(fy) < 1e7f)) return false;
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    at[size_t(2 * i)] = ix;
    at[size_t(2 * i + 1)] = iy;
    x0 = std::min(x0, ix);
    y0 = std::min(y0, iy);
    x1 = std::max(x1, ix);
    y1 = std::max(y1, iy);
  }
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  if (w > maxShapeTileSide || h > maxShapeTileSide) return false;
  // Nothing of it inside the clip: nothing to make or copy.
  if (x1 < clip.x0 || y1 < clip.y0 || x0 >= clip.x1 || y0 >= clip.y1) return true;
  // The key is the whole shape, exactly: corners from the tile's corner,
  // their alphas, the triangles and the colour.
  thread_local std::string key;
  key.clear();
  key.reserve(size_t(nv) * 5 + size_t(ni) * 2 + 16);
  key.push_back('S');
  auto put = [](std::string& k, const void* p, size_t n) { k.append(static_cast<const char*>(p), n); };
  const uint8_t rgb[3] = {c0.r, c0.g, c0.b};
  put(key, rgb, 3);
  const int32_t wh[2] = {w, h};
  put(key, wh, sizeof wh);
  for (int i = 0; i < nv; i++) {
    const int16_t p[2] = {int16_t(at[size_t(2 * i)] - x0), int16_t(at[size_t(2 * i + 1)] - y0)};
    put(key, p, sizeof p);
    key.push_back(char(v[i].color.a));
  }
  for (int i = 0; i < ni; i++) {
    if (idx[i] < 0 || idx[i] >= nv) return false;
    const uint16_t k = uint16_t(idx[i]);
    put(key, &k, sizeof k);
  }
  if (out) *out = ShapeKey{key, x0, y0, x1, y1};
  if (state().skipGeometry) {
    // Timing our own work: the lookup is done, the renderer's is not.
    touched(dst);
    return true;
  }
  TileHandle handle;
  const ShapeTile* tile = findTile(key, &handle);
  if (!tile) {
    thread_local std::vector<SDL_Vertex> local;
    local.assign(v, v + nv);
    for (int i = 0; i < nv; i++)
      local[size_t(i)].position = SDL_FPoint{float(at[size_t(2 * i)] - x0), float(at[size_t(2 * i + 1)] - y0)};
    tile = addTile(key, local.data(), nv, idx, ni, w, h, Color{c0.r, c0.g, c0.b, 255}, &handle);
    if (!tile) return false;
  }
  if (out) out->tile = handle;
  copyTile(dst, clip, *tile, float(x0), float(y0));
  return true;
}

bool drawKeptShape(ImageData& dst, const IntRect& clip, ShapeKey& k) {
  if (k.key.empty() || !shapeTilesApply()) return false;
  if (k.x1 < clip.x0 || k.y1 < clip.y0 || k.x0 >= clip.x1 || k.y0 >= clip.y1) return true;
  if (state().skipGeometry) {
    touched(dst);
    return true;
  }
  const ShapeTile* tile = tileAt(k.tile);
  if (!tile) tile = findTile(k.key, &k.tile);
  if (!tile) return false;
  copyTile(dst, clip, *tile, float(k.x0), float(k.y0));
  return true;
}

}  // namespace qm::engine::detail

namespace qm::engine::testing {

void setShapeTiles(bool on) { detail::tilesOn = on; }
void setOwnTileFill(bool on) {
  detail::ownFill = on;
  detail::clearCache(detail::cache());
}
std::int64_t ownTileFills() { return detail::ownFills; }
int64_t shapeTileBakes() { return detail::bakes; }
size_t shapeTileCount() { return detail::cache().count; }
int64_t shapeTileBytes() { return detail::cache().bytes; }
void setShapeTileLimit(size_t n) {
  detail::maxTiles = n == 0 ? detail::defaultMaxTiles : n;
  auto& c = detail::cache();
  while (c.count > detail::maxTiles) detail::dropOldest(c);
}

}  // namespace qm::engine::testing
