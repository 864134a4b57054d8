// The frame list: a frame's draws, kept until the frame ends, so that a frame
// that repeats the last one costs neither rasterising nor a present, one that
// changes in a few draws (a caret's blink, a clock's second) is rasterised
// only where those draws were or are, and runs of quads from one texture
// reach SDL as one call.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "engine/bigblocks.h"
#include "engine/engine_testing.h"
#include "engine/keptlayer.h"
#include "engine/sdl_internal.h"

namespace qm::engine::detail {

namespace {

enum class Kind : uint8_t { geometry, fill, fillRect };

// One waiting draw. Laid out without padding, so that the list hashes as bytes.
struct Cmd {
  ImageData* dst = nullptr;
  SDL_Texture* tex = nullptr;  // the source, null for colour
  // The source's version when listed; 0 for a source the list itself drew
  // into, whose content then follows from the list.
  uint64_t srcVersion = 0;
  int32_t clip[4] = {0, 0, 0, 0};
  float rect[4] = {0, 0, 0, 0};  // fillRect: x, y, w, h
  uint32_t v0 = 0, nv = 0, i0 = 0, ni = 0;
  uint8_t color[4] = {0, 0, 0, 0};
  Kind kind = Kind::geometry;
  uint8_t blend = 0, scale = 0, quads = 0;
};
static_assert(sizeof(Cmd) == 8 * 3 + 16 * 3 + 4 + 4, "Cmd must have no padding");

// A kept stretch of the list (keptlayer.h): its commands [c0, c1).
struct Span {
  const void* key = nullptr;
  size_t c0 = 0, c1 = SIZE_MAX;
};

// What the engine keeps of one stretch: the hash it was last seen with, and
// the pixels it left over box of dst when it had the hash held, as straight
// RGBA in memory: copied back in the run of the engine's own copies that
// follows it (no read back of the target), or uploaded where there is none.
struct Kept {
  const void* key = nullptr;
  uint64_t seen = 0, held = 0;
  uint64_t usedIn = 0;  // the last list that had the stretch
  IntRect box;
  std::vector<uint8_t> px;
};

// How a stretch goes out this frame.
enum class SpanUse : uint8_t { plain, copy, capture };

struct List {
  std::vector<Cmd> cmds;
  std::vector<SDL_Vertex> verts;
  std::vector<int> idx;
  std::vector<ImageData*> written;  // the images the list draws into, once each
  // False when dropping the frame could leave a picture other than the one
  // its list makes: an image it draws into did not start with a whole fill,
  // was changed since the last list, or was made during the frame.
  bool droppable = true;
  // The last frame's list, by its hash.
  bool haveLast = false;
  uint64_t lastHash = 0;
  // This frame's commands, each by its own hash, and where each can write.
  std::vector<uint64_t> hashes;
  std::vector<IntRect> bounds;
  // The last drawn list's, when all of it drew into lastDst alone: what a
  // frame that changes only part of it compares with.
  std::vector<uint64_t> lastHashes;
  std::vector<IntRect> lastBounds;
  std::vector<Cmd> lastCmds;
  std::vector<SDL_Vertex> lastVerts;
  ImageData* lastDst = nullptr;
  // Scratch of a partial frame: the boxes that changed, the rectangles
  // drawn again, and each quad's box of the runs of quads (from quadsAt[n]
  // for command n), worked out once for all the rectangles' passes.
  std::vector<IntRect> changed, rects, quadBoxes;
  std::vector<uint32_t> quadsAt;
  int64_t lastArea = 0;  // pixels rasterised by the last frame drawn
  ImageData* partOf = nullptr;  // the image the last drawn frame drew only in rects, or null
  // Kept stretches: this frame's, whether one is open, and the first command
  // that may take more quads (none across a stretch's edge).
  std::vector<Span> spans;
  bool spanOpen = false;
  size_t mergeFloor = 0;
  std::vector<Kept> kept;
  // Per span of this frame when sent: its entry in kept, its hash and its use.
  struct Plan {
    size_t kept = 0;
    uint64_t hash = 0;
    IntRect box;  // every pixel the stretch's commands can write
    SpanUse use = SpanUse::plain;
  };
  std::vector<Plan> plans;
};

List& list() {
  static List l;
  return l;
}

bool partialOn = true;
bool partialFrames() { return partialOn; }
bool renewedOn = true;

// A 64-bit hash of bytes, four words a step in independent lanes.
uint64_t hashBytes(const void* p, size_t n, uint64_t seed) {
  constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
  auto mix = [](uint64_t h, uint64_t w) {
    h ^= w * k2;
    h = (h << 31) | (h >> 33);
    return h * k1;
  };
  const auto* b = static_cast<const unsigned char*>(p);
  uint64_t h0 = seed ^ n, h1 = seed + k1, h2 = seed + k2, h3 = ~seed;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint64_t w[4];
    std::memcpy(w, b + i, 32);
    h0 = mix(h0, w[0]);
    h1 = mix(h1, w[1]);
    h2 = mix(h2, w[2]);
    h3 = mix(h3, w[3]);
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    h0 = mix(h0, w);
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, b + i, n - i);
    h1 = mix(h1, w);
  }
  uint64_t h = mix(mix(mix(h0, h1), h2), h3);
  h ^= h >> 29;
  return h * k2;
}

// Each command's hash (its corners and indices with it, wherever in the list
// they lie), and the list's as the hash of those.
uint64_t hashList(List& l) {
  l.hashes.resize(l.cmds.size());
  for (size_t i = 0; i < l.cmds.size(); i++) {
    Cmd c = l.cmds[i];
    const uint32_t v0 = c.v0, i0 = c.i0;
    c.v0 = c.i0 = 0;
    uint64_t h = hashBytes(&c, sizeof c, 0x51ED);
    if (c.kind == Kind::geometry) {
      h = hashBytes(l.verts.data() + v0, c.nv * sizeof(SDL_Vertex), h);
      h = hashBytes(l.idx.data() + i0, c.ni * sizeof(int), h);
    }
    l.hashes[i] = h;
  }
  return hashBytes(l.hashes.data(), l.hashes.size() * sizeof(uint64_t), 0x51ED);
}

IntRect clipOf(const Cmd& c) { return IntRect{c.clip[0], c.clip[1], c.clip[2], c.clip[3]}; }

IntRect wholeOf(const ImageData& d) { return IntRect{0, 0, d.w, d.h}; }

IntRect unite(const IntRect& a, const IntRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return IntRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int64_t areaOf(const IntRect& r) { return r.empty() ? 0 : int64_t(r.width()) * r.height(); }

bool holds(const IntRect& outer, const IntRect& r) {
  return r.x0 >= outer.x0 && r.y0 >= outer.y0 && r.x1 <= outer.x1 && r.y1 <= outer.y1;
}

// The box of n corners from v, pad pixels wider each way, inside the
// command's clip and target.
IntRect cornersBox(const Cmd& c, const SDL_Vertex* v, uint32_t n, int pad) {
  float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
  for (uint32_t i = 1; i < n; i++) {
    const SDL_FPoint p = v[i].position;
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  // Far-off corners would overflow the integers: the clip bounds them anyway.
  auto lo = [pad](float f) { return int(std::clamp(std::floor(f), -1e8f, 1e8f)) - pad; };
  auto hi = [pad](float f) { return int(std::clamp(std::ceil(f), -1e8f, 1e8f)) + pad; };
  const IntRect b = intersect(intersect(clipOf(c), wholeOf(*c.dst)), IntRect{lo(x0), lo(y0), hi(x1), hi(y1)});
  return b.empty() ? IntRect{} : b;
}

// The pixels a command can change: its clip, cut to its rectangle or to its
// corners' box (a pixel wider each way, for the rasteriser's rounding).
IntRect boundsOf(const List& l, const Cmd& c) {
  IntRect b = intersect(clipOf(c), wholeOf(*c.dst));
  switch (c.kind) {
    case Kind::fill: break;
    case Kind::fillRect:
      b = intersect(b, IntRect{int(std::floor(c.rect[0])) - 1, int(std::floor(c.rect[1])) - 1,
                               int(std::ceil(c.rect[0] + c.rect[2])) + 1, int(std::ceil(c.rect[1] + c.rect[3])) + 1});
      break;
    case Kind::geometry:
      if (c.nv == 0) return IntRect{};
      return cornersBox(c, l.verts.data() + c.v0, c.nv, 1);
  }
  return b.empty() ? IntRect{} : b;
}

// Whether the quad of corners q (TL, TR, BL, BR) is copied texel for texel:
// upright, its source rectangle (as the renderer truncates texture
// coordinates) the size of its target rectangle (as submitNow rounds corners).
bool copiedUnscaled(const SDL_Vertex* q, int tw, int th) {
  auto snap = [](float f) { return std::floor(f + 0.5f); };
  const float x0 = snap(q[0].position.x), y0 = snap(q[0].position.y);
  const float x1 = snap(q[3].position.x), y1 = snap(q[3].position.y);
  if (snap(q[1].position.x) != x1 || snap(q[1].position.y) != y0 || snap(q[2].position.x) != x0 ||
      snap(q[2].position.y) != y1)
    return false;
  const int sw = int(q[3].tex_coord.x * float(tw)) - int(q[0].tex_coord.x * float(tw));
  const int sh = int(q[3].tex_coord.y * float(th)) - int(q[0].tex_coord.y * float(th));
  return float(sw) == x1 - x0 && float(sh) == y1 - y0;
}

// The box of the pieces of a command that area cuts and that must be drawn
// whole. The software renderer stretches a scaled copy from the source part
// that the clipped target rectangle gives, so a stretched sprite cut by the
// area would come out otherwise than drawn whole; only upright unscaled
// copies, fills and rectangles are cut pixel for pixel. Flipped and turned
// copies and untextured triangles count as stretched, to be safe.
IntRect cutPieces(const List& l, const Cmd& c, const IntRect& area) {
  if (c.kind != Kind::geometry) return IntRect{};
  const SDL_Vertex* v = l.verts.data() + c.v0;
  int tw = 0, th = 0;
  if (!c.tex || !c.quads || c.nv % 4 != 0 || SDL_QueryTexture(c.tex, nullptr, nullptr, &tw, &th) != 0) {
    return cornersBox(c, v, c.nv, 1);
  }
  // A layer the engine stretches as it blends (ownStretchOf) comes out of
  // any part the same as of the whole.
  const ImageData* from = ownerOf(c.tex);
  const bool ownStretch = c.scale && c.blend == uint8_t(SDL_BLENDMODE_BLEND) && ownCopiesOn() && from &&
                          stretchedSource(*from);
  IntRect need;
  for (uint32_t q = 0; q < c.nv; q += 4) {
    // An upright quad's corners round to whole pixels within its box.
    const IntRect b = cornersBox(c, v + q, 4, 0);
    if (intersect(b, area).empty() || holds(area, b) || copiedUnscaled(v + q, tw, th)) continue;
    if (ownStretch && (v[q].color.r & v[q].color.g & v[q].color.b & v[q].color.a) == 255) continue;
    need = unite(need, b);
  }
  return need;
}

// Grows area until no draw that it cuts would come out otherwise than drawn
// whole (cutPieces), or until it reaches most pixels.
IntRect widenForCuts(const List& l, IntRect area, int64_t most) {
  for (bool grew = true; grew && areaOf(area) < most;) {
    grew = false;
    for (size_t n = 0; n < l.cmds.size(); n++) {
      const IntRect& b = l.bounds[n];
      if (intersect(b, area).empty() || holds(area, b)) continue;
      const IntRect need = cutPieces(l, l.cmds[n], area);
      if (need.empty() || holds(area, need)) continue;
      area = unite(area, need);
      grew = true;
    }
  }
  return area;
}

// Widens each of l.rects for the draws it cuts (widenForCuts); rectangles
// that then overlap become one where that draws no more than both, and the
// one is widened again.
void widenRects(List& l, int64_t most) {
  std::vector<IntRect>& rs = l.rects;
  for (bool merged = true; merged;) {
    merged = false;
    for (IntRect& r : rs) r = widenForCuts(l, r, most);
    for (size_t a = 0; a < rs.size(); a++) {
      for (size_t b = a + 1; b < rs.size(); b++) {
        if (intersect(rs[a], rs[b]).empty()) continue;
        const IntRect u = unite(rs[a], rs[b]);
        if (areaOf(u) > areaOf(rs[a]) + areaOf(rs[b])) continue;
        rs[a] = u;
        rs.erase(rs.begin() + std::ptrdiff_t(b));
        b = a;  // rs[a] grew: look at the rest again
        merged = true;
      }
    }
  }
}

// The one image every command draws into, none of them reading it; or null.
ImageData* onlyTarget(const List& l) {
  if (l.written.size() != 1) return nullptr;
  ImageData* d = l.written[0];
  for (const Cmd& c : l.cmds) {
    if (c.dst != d || (c.tex && ownerOf(c.tex) == d)) return nullptr;
  }
  return d;
}

// Whether two listed quad runs differ only in their corners: the same call
// but for where its quads lie or what part of the source each copies.
bool sameRun(const Cmd& a, const Cmd& b) {
  return a.kind == Kind::geometry && b.kind == Kind::geometry && a.quads && b.quads && a.nv == b.nv &&
         a.ni == b.ni && a.dst == b.dst && a.tex == b.tex && a.srcVersion == b.srcVersion && a.blend == b.blend &&
         a.scale == b.scale && std::memcmp(a.clip, b.clip, sizeof a.clip) == 0 &&
         std::memcmp(a.color, b.color, sizeof a.color) == 0;
}

// The picture a listed run of quads draws from when it is the last list's
// run b but for its source's version, and that source went from b's version
// to this one by a rewrite that changed only some boxes (rewritePixels);
// null otherwise.
const ImageData* renewedSourceOf(const List& l, const Cmd& a, const Cmd& b) {
  if (!renewedOn || a.kind != Kind::geometry || b.kind != Kind::geometry || !a.quads || !b.quads || !a.tex ||
      a.tex != b.tex || a.nv != b.nv || a.ni != b.ni || a.dst != b.dst || a.blend != b.blend || a.scale != b.scale ||
      a.srcVersion == 0 || b.srcVersion == 0 || a.srcVersion == b.srcVersion ||
      std::memcmp(a.clip, b.clip, sizeof a.clip) != 0 || std::memcmp(a.color, b.color, sizeof a.color) != 0)
    return nullptr;
  const ImageData* from = ownerOf(a.tex);
  if (!from || from->tiles.size() != 1 || from->renewedFrom != b.srcVersion || from->renewedTo != a.srcVersion)
    return nullptr;
  if (std::memcmp(l.verts.data() + a.v0, l.lastVerts.data() + b.v0, size_t(a.nv) * sizeof(SDL_Vertex)) != 0)
    return nullptr;
  return from;
}

// Where a run of quads from a renewed picture changes the target: each
// changed box of the source a texel wider each way (a filtered pixel reads
// its neighbours), through each quad's corners, a pixel wider for the
// rasteriser's rounding, within the quad.
template <class Add>
void renewedBoxesOf(const List& l, const Cmd& c, const ImageData& from, Add add) {
  const SDL_Vertex* v = l.verts.data() + c.v0;
  const IntRect& t = from.tiles[0].r;
  for (uint32_t q = 0; q < c.nv; q += 4) {
    const SDL_Vertex* k = v + q;
    float x0 = k[0].position.x, x1 = x0, y0 = k[0].position.y, y1 = y0;
    float u0 = k[0].tex_coord.x, u1 = u0, w0 = k[0].tex_coord.y, w1 = w0;
    for (int i = 1; i < 4; i++) {
      x0 = std::min(x0, k[i].position.x), x1 = std::max(x1, k[i].position.x);
      y0 = std::min(y0, k[i].position.y), y1 = std::max(y1, k[i].position.y);
      u0 = std::min(u0, k[i].tex_coord.x), u1 = std::max(u1, k[i].tex_coord.x);
      w0 = std::min(w0, k[i].tex_coord.y), w1 = std::max(w1, k[i].tex_coord.y);
    }
    const IntRect whole = cornersBox(c, k, 4, 1);
    // Texels: the corners' texture coordinates over the tile.
    const double sx0 = double(u0) * t.width(), sx1 = double(u1) * t.width();
    const double sy0 = double(w0) * t.height(), sy1 = double(w1) * t.height();
    if (!(sx1 > sx0) || !(sy1 > sy0) || whole.empty()) {
      add(whole);
      continue;
    }
    const double fx = (double(x1) - x0) / (sx1 - sx0), fy = (double(y1) - y0) / (sy1 - sy0);
    for (const IntRect& b : from.renewed) {
      const double bx0 = b.x0 - t.x0 - 1, bx1 = b.x1 - t.x0 + 1, by0 = b.y0 - t.y0 - 1, by1 = b.y1 - t.y0 + 1;
      const IntRect r{int(std::floor(x0 + (bx0 - sx0) * fx)) - 1, int(std::floor(y0 + (by0 - sy0) * fy)) - 1,
                      int(std::ceil(x0 + (bx1 - sx0) * fx)) + 1, int(std::ceil(y0 + (by1 - sy0) * fy)) + 1};
      add(intersect(whole, r));
    }
  }
}

// What differs between the last drawn list and this one, into l.changed: the
// commands between their common start and common end, each where it writes,
// in both. A run of quads there that changed only in some of its quads (the
// water's pieces at their turn) counts only those, where they were and are,
// when it pairs with the last list's command in its place, counted from the
// start of what differs or from its end.
void changedBoxes(List& l) {
  l.changed.clear();
  const size_t n = l.hashes.size(), m = l.lastHashes.size();
  size_t p = 0;
  while (p < n && p < m && l.hashes[p] == l.lastHashes[p]) p++;
  size_t e = 0;
  while (e < n - p && e < m - p && l.hashes[n - 1 - e] == l.lastHashes[m - 1 - e]) e++;
  auto add = [&](const IntRect& r) {
    if (!r.empty()) l.changed.push_back(r);
  };
  auto quads = [&](size_t i, size_t j) {
    const Cmd& c = l.cmds[i];
    const SDL_Vertex* v = l.verts.data() + c.v0;
    const SDL_Vertex* w = l.lastVerts.data() + l.lastCmds[j].v0;
    for (uint32_t q = 0; q < c.nv; q += 4) {
      if (std::memcmp(v + q, w + q, 4 * sizeof(SDL_Vertex)) == 0) continue;
      add(cornersBox(c, v + q, 4, 1));
      add(cornersBox(c, w + q, 4, 1));  // the same clip and target as c's
    }
  };
  // A pair the same but for the source, renewed in a few boxes since: only
  // where those land.
  auto pair = [&](size_t i, size_t j) {
    if (sameRun(l.cmds[i], l.lastCmds[j])) {
      quads(i, j);
      return true;
    }
    const ImageData* from = renewedSourceOf(l, l.cmds[i], l.lastCmds[j]);
    if (!from) return false;
    renewedBoxesOf(l, l.cmds[i], *from, add);
    return true;
  };
  size_t i = p, j = p, ie = n - e, je = m - e;
  for (; i < ie && j < je && pair(i, j); i++, j++) {
  }
  for (; ie > i && je > j && pair(ie - 1, je - 1); ie--, je--) {
  }
  for (; i < ie; i++) add(l.bounds[i]);
  for (; j < je; j++) add(l.lastBounds[j]);
}

// Rectangles apart from one another out of a grid of cells, the cells
// marked in marks (gw × gh, row by row) between the lines xs and ys: each
// row's runs of marked cells, a run joined to the one above it where their
// ends are the same.
void rectsOfCells(const std::vector<uint8_t>& marks, const std::vector<int>& xs, const std::vector<int>& ys,
                  std::vector<IntRect>& out) {
  thread_local std::vector<size_t> open, next;  // out's rects of the row above, of this row
  const size_t gw = xs.size() - 1, gh = ys.size() - 1;
  out.clear();
  open.clear();
  for (size_t y = 0; y < gh; y++) {
    next.clear();
    for (size_t x = 0; x < gw;) {
      if (!marks[y * gw + x]) {
        x++;
        continue;
      }
      size_t x1 = x + 1;
      while (x1 < gw && marks[y * gw + x1]) x1++;
      const IntRect run{xs[x], ys[y], xs[x1], ys[y + 1]};
      const auto above =
          std::find_if(open.begin(), open.end(), [&](size_t k) { return out[k].x0 == run.x0 && out[k].x1 == run.x1; });
      if (above != open.end()) {
        out[*above].y1 = run.y1;
        next.push_back(*above);
      } else {
        next.push_back(out.size());
        out.push_back(run);
      }
      x = x1;
    }
    std::swap(open, next);
  }
}

// The rectangles, apart, that hold every box of l.changed (each inside
// whole), into l.rects. The boxes' own edges make the grid, so that the
// rectangles hold no more than the boxes do; where that gives too many
// (each is a pass over the list), a grid of square cells does, coarser
// until it gives few enough.
void regionOf(List& l, const IntRect& whole) {
  constexpr size_t mostRects = 32, mostCells = size_t(1) << 18;
  thread_local std::vector<uint8_t> marks;
  thread_local std::vector<int> xs, ys;
  auto mark = [&](auto cellOf) {
    const size_t gw = xs.size() - 1;
    marks.assign(gw * (ys.size() - 1), 0);
    for (const IntRect& b : l.changed) {
      const auto [x0, y0] = cellOf(b.x0, b.y0, false);
      const auto [x1, y1] = cellOf(b.x1, b.y1, true);
      for (size_t y = y0; y < y1; y++) std::fill(marks.begin() + y * gw + x0, marks.begin() + y * gw + x1, uint8_t(1));
    }
    rectsOfCells(marks, xs, ys, l.rects);
  };
  xs.clear(), ys.clear();
  for (const IntRect& b : l.changed) xs.push_back(b.x0), xs.push_back(b.x1), ys.push_back(b.y0), ys.push_back(b.y1);
  std::sort(xs.begin(), xs.end()), std::sort(ys.begin(), ys.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end()), ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  l.rects.clear();
  if (xs.size() < 2 || ys.size() < 2) return;
  if ((xs.size() - 1) * (ys.size() - 1) <= mostCells) {
    mark([&](int x, int y, bool) {
      return std::pair{size_t(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin()),
                       size_t(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin())};
    });
    if (l.rects.size() <= mostRects) return;
  }
  for (int cellPx = 8;; cellPx *= 2) {
    auto lines = [&](std::vector<int>& v, int lo, int hi) {
      v.clear();
      for (int p = lo; p < hi; p += cellPx) v.push_back(p);
      v.push_back(hi);
    };
    lines(xs, whole.x0, whole.x1), lines(ys, whole.y0, whole.y1);
    mark([&](int x, int y, bool up) {
      const int r = up ? cellPx - 1 : 0;
      return std::pair{size_t((x - whole.x0 + r) / cellPx), size_t((y - whole.y0 + r) / cellPx)};
    });
    if (l.rects.size() <= mostRects || cellPx >= std::max(whole.width(), whole.height())) return;
  }
}

void setClipOf(Cmd& c, const IntRect& r) {
  c.clip[0] = r.x0;
  c.clip[1] = r.y0;
  c.clip[2] = r.x1;
  c.clip[3] = r.y1;
}

void setColorOf(Cmd& c, Color col) {
  c.color[0] = col.r;
  c.color[1] = col.g;
  c.color[2] = col.b;
  c.color[3] = col.a;
}

// Notes that the list draws into d; whole: the draw replaces all of d.
void noteWrite(ImageData& d, bool whole) {
  auto& s = state();
  auto& l = list();
  d.listedIn = s.listSerial;
  if (d.writtenIn == s.listSerial) return;
  d.writtenIn = s.listSerial;
  l.written.push_back(&d);
  // A frame can only be dropped when each image it draws into holds what the
  // last list left there, and the list's result does not depend on what the
  // image held before it.
  if (!whole || d.version != d.listEndVersion) l.droppable = false;
}

void clearList(List& l) {
  l.cmds.clear();
  l.verts.clear();
  l.idx.clear();
  l.written.clear();
  l.droppable = true;
  l.spans.clear();
  l.plans.clear();
  l.spanOpen = false;
  l.mergeFloor = 0;
}

// The images drawn into keep what the list made: a fresh version each, noted as the list's own.
void markWritten(List& l) {
  for (ImageData* d : l.written) {
    touched(*d);
    d->listEndVersion = d->version;
  }
}

bool keptOn = true;  // test hook
int64_t keptCopies = 0;  // kept stretches copied back so far, for tests

// On the software renderer: the run of commands from n on that are upright
// unscaled copies and fills into one single-texture image, blended by the
// engine in one pass when that pays (ownCopiesPay). A kept stretch planned as
// a copy (planSpans) that the run reaches goes in it as its kept pixels
// copied over its box. The count of commands carried out, 0 when none was;
// end: where the run ends, so that a run that does not pay is not looked at
// again from each of its commands.
size_t sendOwnCopies(const List& l, size_t n, const IntRect* area, size_t& end, size_t stop) {
  thread_local std::vector<OwnCopy> copies;
  copies.clear();
  ImageData& dst = *l.cmds[n].dst;
  if (dst.tiles.size() != 1) return 0;
  Tile& t = dst.tiles[0];
  IntRect box;
  int64_t px = 0, stretched = 0;
  // The spans the run may meet: from the first that starts at n or later,
  // only those planned as copies (the others end a run before them).
  const bool planned = !l.spans.empty() && l.plans.size() == l.spans.size();
  size_t span = 0;
  while (planned && span < l.spans.size() && l.spans[span].c0 < n) span++;
  if (planned && span < l.spans.size() && l.spans[span].c0 == n && l.plans[span].use != SpanUse::copy) span++;
  int64_t kept = 0;
  size_t e = n;
  for (; e < stop; e++) {
    const Cmd& c = l.cmds[e];
    if (c.dst != &dst) break;
    if (planned && span < l.spans.size() && l.spans[span].c0 == e) {
      const List::Plan& pl = l.plans[span];
      const Span& sp = l.spans[span++];
      if (pl.use != SpanUse::copy || sp.c1 > stop) break;
      const IntRect to = area ? intersect(pl.box, *area) : pl.box;
      e = sp.c1 - 1;
      if (to.empty()) continue;
      const Kept& kp = l.kept[pl.kept];
      OwnCopy k;
      k.srcPitch = pl.box.width() * 4;
      k.src = kp.px.data() + size_t(to.y0 - pl.box.y0) * size_t(k.srcPitch) + size_t(to.x0 - pl.box.x0) * 4;
      k.to = to;
      k.blend = false;
      copies.push_back(k);
      box = unite(box, to);
      // What it saves: the renderer's copy, and the read back of what it replaces.
      px += 2 * areaOf(to);
      kept++;
      continue;
    }
    if (c.kind == Kind::geometry && !c.quads) break;
    IntRect clip = clipOf(c);
    if (area) {
      if (intersect(l.bounds[e], *area).empty()) continue;
      clip = intersect(clip, *area);
    }
    if (c.kind != Kind::geometry) {
      // Fills in the run share its read back and write.
      const Color col{c.color[0], c.color[1], c.color[2], c.color[3]};
      const SDL_FRect r{c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
      ownFillOf(t, clip, c.kind == Kind::fillRect ? &r : nullptr, col, copies, box, px);
      continue;
    }
    // Corners as submitNow rounds them for this renderer.
    thread_local std::vector<SDL_Vertex> snapped;
    snapToPixels(snapped, l.verts.data() + c.v0, int(c.nv));
    if (!ownCopiesOf(dst, t, clip, c.tex, snapped.data(), int(c.nv), l.idx.data() + c.i0, int(c.ni),
                     SDL_BlendMode(c.blend), copies, box, px) &&
        !(c.scale && ownStretchOf(dst, t, clip, c.tex, snapped.data(), int(c.nv), l.idx.data() + c.i0, int(c.ni),
                                  SDL_BlendMode(c.blend), copies, box, stretched)))
      break;
  }
  end = std::max(e, n + 1);
  // A stretch blended here saves SDL's stretch into a surface of its own and
  // the blend of that, more than the read back and write of the box; and
  // it was listed cut to where its source shows, which SDL would stretch
  // from that part of the source alone.
  if (e == n || !(stretched > 0 || ownCopiesPay(copies.size(), px, box))) return 0;
  if (copies.empty()) return e - n;  // all of them outside the area
  if (!blendCopiesHere(t, box, copies)) return 0;
  keptCopies += kept;
  return e - n;
}

// Whether what a command reads is named by its hash: no picture, or one
// whose version was listed (not one the list itself draws into).
bool readsKnown(const Cmd& c) { return !c.tex || (c.srcVersion != 0 && ownerOf(c.tex)); }

// Works out how each kept stretch of this frame goes out: copied back when
// its picture holds this very stretch (its commands, the versions they read,
// and what lay under it since its target's last fill over its box), kept
// after it is drawn when the last frame had it the same, else drawn alone.
// Needs each command's hash and bounds.
void planSpans(List& l) {
  auto& s = state();
  l.plans.assign(l.spans.size(), List::Plan{});
  // A stretch not seen for a while gives its picture back.
  for (Kept& k : l.kept)
    if (s.listSerial - k.usedIn > 120) k = Kept{};
  for (size_t n = 0; n < l.spans.size(); n++) {
    const Span& sp = l.spans[n];
    List::Plan& pl = l.plans[n];
    if (!s.software || !keptOn || s.skipGeometry || sp.c1 == SIZE_MAX || sp.c1 <= sp.c0) continue;
    ImageData* d = l.cmds[sp.c0].dst;
    if (d->tiles.size() != 1) continue;
    bool ok = true;
    IntRect box;
    for (size_t i = sp.c0; i < sp.c1 && ok; i++) {
      ok = l.cmds[i].dst == d && readsKnown(l.cmds[i]);
      box = unite(box, l.bounds[i]);
    }
    if (!ok || box.empty()) continue;
    uint64_t h = hashBytes(l.hashes.data() + sp.c0, (sp.c1 - sp.c0) * sizeof(uint64_t), 0x4B3E);
    // What lay under it: the commands into d that reach box, back to a fill
    // of d over all of box (without one, what d held before the frame).
    bool base = false;
    for (size_t k = sp.c0; k-- > 0;) {
      const Cmd& c = l.cmds[k];
      if (c.dst != d || intersect(l.bounds[k], box).empty()) continue;
      if (!readsKnown(c)) break;
      h = hashBytes(&l.hashes[k], sizeof(uint64_t), h);
      if (c.kind == Kind::fill && holds(intersect(clipOf(c), wholeOf(*d)), box)) {
        base = true;
        break;
      }
    }
    if (!base) continue;
    const int32_t corners[4] = {box.x0, box.y0, box.x1, box.y1};
    h = hashBytes(corners, sizeof corners, h);
    // Its entry: the key's, else a free one or the longest unused (a few at most).
    size_t e = l.kept.size();
    for (size_t k = 0; k < l.kept.size(); k++)
      if (l.kept[k].key == sp.key) e = k;
    if (e == l.kept.size()) {
      if (l.kept.size() < 4) {
        l.kept.emplace_back();
      } else {
        e = 0;
        for (size_t k = 1; k < l.kept.size(); k++)
          if (l.kept[k].usedIn < l.kept[e].usedIn) e = k;
        l.kept[e] = Kept{};
      }
      l.kept[e].key = sp.key;
    }
    Kept& kp = l.kept[e];
    kp.usedIn = s.listSerial;
    pl.kept = e, pl.hash = h, pl.box = box;
    const bool held = kp.held == h && !kp.px.empty() && kp.box == box;
    pl.use = held ? SpanUse::copy : kp.seen == h ? SpanUse::capture : SpanUse::plain;
    kp.seen = h;
  }
}

// The pixels a stretch left over its box, into its kept picture.
void captureSpan(List& l, size_t n) {
  const List::Plan& pl = l.plans[n];
  Kept& kp = l.kept[pl.kept];
  ImageData& d = *l.cmds[l.spans[n].c0].dst;
  const IntRect& b = pl.box;
  kp.held = 0;
  kp.px.resize(size_t(b.width()) * size_t(b.height()) * 4);
  syncDrawn(d);
  setTarget(d.tiles[0].tex);
  const SDL_Rect r{b.x0, b.y0, b.width(), b.height()};
  if (SDL_RenderReadPixels(state().renderer, &r, SDL_PIXELFORMAT_RGBA32, kp.px.data(), b.width() * 4) != 0) {
    kp.px.clear();
    kp.px.shrink_to_fit();
    return;
  }
  kp.held = pl.hash;
  kp.box = b;
}

// A stretch's kept picture copied back over its box (cut to area) by the renderer.
void copyKept(List& l, size_t n, const IntRect* area) {
  const List::Plan& pl = l.plans[n];
  const Kept& kp = l.kept[pl.kept];
  ImageData& d = *l.cmds[l.spans[n].c0].dst;
  const IntRect& b = pl.box;
  const IntRect to = area ? intersect(b, *area) : b;
  if (to.empty()) return;
  forgetDrawn(d);
  // What waits in SDL's queue for the target goes first: the upload replaces its pixels.
  SDL_RenderFlush(state().renderer);
  const SDL_Rect r{to.x0, to.y0, to.width(), to.height()};
  const size_t pitch = size_t(b.width()) * 4;
  SDL_UpdateTexture(d.tiles[0].tex, &r, kp.px.data() + size_t(to.y0 - b.y0) * pitch + size_t(to.x0 - b.x0) * 4,
                    int(pitch));
  keptCopies++;
}

// The quads of a run that can reach area, as the corners and indices of a
// call of their own (quadIndexOrder); false when all of them can.
bool quadsIn(const List& l, size_t n, const IntRect& area, std::vector<SDL_Vertex>& vs, std::vector<int>& is) {
  vs.clear();
  is.clear();
  const Cmd& c = l.cmds[n];
  const SDL_Vertex* v = l.verts.data() + c.v0;
  const IntRect* box = l.quadBoxes.data() + l.quadsAt[n];
  bool cut = false;
  for (uint32_t q = 0; q < c.nv; q += 4) {
    if (intersect(box[q / 4], area).empty()) {
      cut = true;
      continue;
    }
    const int base = int(vs.size());
    vs.insert(vs.end(), v + q, v + q + 4);
    for (int k : quadIndexOrder) is.push_back(base + k);
  }
  return cut;
}

// Each quad's box of the list's runs of quads, for quadsIn.
void boxQuads(List& l) {
  l.quadBoxes.clear();
  l.quadsAt.resize(l.cmds.size());
  for (size_t n = 0; n < l.cmds.size(); n++) {
    const Cmd& c = l.cmds[n];
    l.quadsAt[n] = uint32_t(l.quadBoxes.size());
    if (c.kind != Kind::geometry || !c.quads || c.nv * 3 != c.ni * 2) continue;
    const SDL_Vertex* v = l.verts.data() + c.v0;
    for (uint32_t q = 0; q < c.nv; q += 4) l.quadBoxes.push_back(cornersBox(c, v + q, 4, 1));
  }
}

// Sends the list; with an area, only what falls in it (bounds holding each
// command's), each draw clipped to it: of a run of quads only those that
// reach it, since a quad outside the clip draws nothing. A kept stretch
// planned (planSpans) goes as its picture, or is drawn and then kept.
void send(List& l, const IntRect* area = nullptr) {
  thread_local std::vector<SDL_Vertex> vs;
  thread_local std::vector<int> is;
  const bool own = ownCopiesOn();
  const bool planned = !l.spans.empty() && l.plans.size() == l.spans.size();
  size_t plainUntil = 0;
  size_t next = 0;                // the first span not yet started
  size_t capturing = SIZE_MAX;    // the span kept once its commands are sent
  // Where a run of own copies from the spans k on must end: at the end of
  // the span being kept, or at the first span not copied back (those that
  // are go in the run).
  auto runStop = [&](size_t k) {
    size_t stop = l.cmds.size();
    if (capturing != SIZE_MAX) stop = std::min(stop, l.spans[capturing].c1);
    while (k < l.spans.size() && l.plans[k].use == SpanUse::copy) k++;
    if (k < l.spans.size()) stop = std::min(stop, l.spans[k].c0);
    return stop;
  };
  for (size_t n = 0; n < l.cmds.size(); n++) {
    size_t stop = l.cmds.size();  // where a run of own copies must end
    if (planned) {
      if (capturing != SIZE_MAX && n == l.spans[capturing].c1) {
        captureSpan(l, capturing);
        capturing = SIZE_MAX;
      }
      while (next < l.spans.size() && l.spans[next].c0 < n) next++;
      if (next < l.spans.size() && l.spans[next].c0 == n) {
        const List::Plan& pl = l.plans[next];
        if (pl.use == SpanUse::copy) {
          // In a run of the engine's own from here, else by the renderer.
          if (own && n >= plainUntil) {
            if (const size_t done = sendOwnCopies(l, n, area, plainUntil, runStop(next))) {
              n += done - 1;
              continue;
            }
          }
          copyKept(l, next, area);
          n = l.spans[next].c1 - 1;
          next++;
          continue;
        }
        if (pl.use == SpanUse::capture && (!area || holds(*area, pl.box))) capturing = next;
        next++;
      }
      stop = runStop(next);
    }
    const Cmd& c = l.cmds[n];
    if (own && n >= plainUntil && (c.kind != Kind::geometry || c.quads)) {
      if (const size_t done = sendOwnCopies(l, n, area, plainUntil, stop)) {
        n += done - 1;
        continue;
      }
    }
    IntRect clip = clipOf(c);
    if (area) {
      if (intersect(l.bounds[n], *area).empty()) continue;
      clip = intersect(clip, *area);
    }
    const Color col{c.color[0], c.color[1], c.color[2], c.color[3]};
    switch (c.kind) {
      case Kind::fill: fillNow(*c.dst, clip, col); break;
      case Kind::fillRect:
        fillRectNow(*c.dst, clip, SDL_FRect{c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, col);
        break;
      case Kind::geometry:
        if (ImageData* from = ownerOf(c.tex)) {
          // A queued draw reads its texture's filter when it runs: set the one it was listed with.
          for (auto& t : from->tiles) {
            if (t.tex == c.tex) setTileScale(t, c.scale ? Filter::linear : Filter::nearest);
          }
        }
        if (area && c.quads && c.nv * 3 == c.ni * 2 && !holds(*area, l.bounds[n]) && quadsIn(l, n, *area, vs, is)) {
          if (!vs.empty())
            submitNow(*c.dst, clip, c.tex, vs.data(), int(vs.size()), is.data(), int(is.size()),
                      SDL_BlendMode(c.blend));
          break;
        }
        submitNow(*c.dst, clip, c.tex, l.verts.data() + c.v0, int(c.nv), l.idx.data() + c.i0, int(c.ni),
                  SDL_BlendMode(c.blend));
        break;
    }
  }
  if (capturing != SIZE_MAX) captureSpan(l, capturing);
}

}  // namespace

// The list's buffers at a busy frame's size from the start (the play map at
// its smallest zoom over a 1600 × 900 screen lists some 13,000 draws of
// 60,000 corners), the first half of their pages made resident by a thread
// aside (a played session's busiest frames list up to 7,500 draws of 30,000
// corners; the rest is touched only by a frame that needs it): grown in the
// frame that first needed them, each doubling copied them into fresh memory,
// whose first touches were most of what listing cost the session's first map
// frame, and the frame after paid again for the buffers its list took over
// from the last one. A larger frame still grows them.
void prepareFrameList() {
  static bool done = false;
  if (done) return;
  done = true;
  List& l = list();
  constexpr size_t cmds = 16384, verts = 65536, indices = 98304;
  std::vector<std::pair<void*, size_t>> spans;
  auto reserve = [&spans](auto& v, size_t n) {
    v.reserve(n);
    spans.emplace_back(v.data(), n / 2 * sizeof(*v.data()));
  };
  reserve(l.cmds, cmds), reserve(l.lastCmds, cmds);
  reserve(l.verts, verts), reserve(l.lastVerts, verts);
  reserve(l.idx, indices);
  reserve(l.hashes, cmds), reserve(l.lastHashes, cmds);
  reserve(l.bounds, cmds), reserve(l.lastBounds, cmds);
  // Made after the list, so gone (joined) before it at exit.
  static struct Aside {
    std::thread t;
    ~Aside() {
      if (t.joinable()) t.join();
    }
  } aside;
  aside.t = std::thread([spans] {
    for (const auto& [p, n] : spans) makeResident(p, n);
  });
}

void beginFrameList() {
  auto& s = state();
  clearList(list());
  forgetUnseenPixels();
  forgetUnseenTiles();
  s.listSerial++;
  s.listActive = true;
}

bool endFrameList(bool force) {
  auto& s = state();
  auto& l = list();
  if (!s.listActive) {
    // Sent part-way: the frame was drawn, and there is no list to compare next time.
    l.haveLast = false;
    l.lastDst = nullptr;
    l.partOf = nullptr;
    clearList(l);
    frameListEnded();
    return true;
  }
  s.listActive = false;
  uploadPendingGlyphs();
  uploadPendingPictures();
  const uint64_t h = hashList(l);
  const bool same = !force && l.droppable && l.haveLast && l.lastHash == h;
  if (!same) {
    ImageData* only = onlyTarget(l);
    l.bounds.resize(l.cmds.size());
    for (size_t i = 0; i < l.cmds.size(); i++) l.bounds[i] = boundsOf(l, l.cmds[i]);
    planSpans(l);
    // An image that holds the last list's picture and gets the same list but
    // for a few draws changes only where those draws were or are: the rest
    // is left as it is, unless that saves too little to be worth the compare.
    // The changed places go as a few rectangles apart, each a pass over the
    // list clipped to it, so that draws spread over the view (the water's
    // turn) do not make one box of all of it.
    bool part = false;
    int64_t drawn = 0;
    if (only && !force && l.droppable && l.haveLast && only == l.lastDst && partialFrames()) {
      const int64_t most = areaOf(wholeOf(*only)) * 3 / 4;
      changedBoxes(l);
      regionOf(l, wholeOf(*only));
      widenRects(l, most);
      IntRect box;
      for (const IntRect& r : l.rects) drawn += areaOf(r), box = unite(box, r);
      // Each rectangle is a pass over the list: where they save less than
      // half of their box, the box goes as one.
      if (l.rects.size() > 1 && areaOf(box) < 2 * drawn) {
        l.rects.assign(1, widenForCuts(l, box, most));
        drawn = areaOf(l.rects[0]);
      }
      part = drawn < most;
    }
    if (part) {
      boxQuads(l);
      for (const IntRect& r : l.rects) send(l, &r);
      l.lastArea = drawn;
      l.partOf = only;
    } else {
      send(l);
      l.partOf = nullptr;
      l.lastArea = 0;
      for (const ImageData* d : l.written) l.lastArea += areaOf(wholeOf(*d));
    }
    markWritten(l);
    l.lastDst = only;
    std::swap(l.lastHashes, l.hashes);
    std::swap(l.lastBounds, l.bounds);
    std::swap(l.lastCmds, l.cmds);
    std::swap(l.lastVerts, l.verts);
  }
  l.haveLast = true;
  l.lastHash = h;
  clearList(l);
  frameListEnded();
  return !same;
}

bool lastFrameParts(const ImageData& dst, std::vector<IntRect>& out) {
  const auto& l = list();
  if (l.partOf != &dst) return false;
  out = l.rects;
  return true;
}

void flushFrameList() {
  auto& s = state();
  auto& l = list();
  if (!s.listActive) return;
  s.listActive = false;  // the rest of the frame goes straight to SDL
  uploadPendingGlyphs();
  uploadPendingPictures();
  send(l);
  markWritten(l);
  clearList(l);
}

void listSawNewImage() { list().droppable = false; }

void listSourceRenewed(const ImageData& d, uint64_t was) {
  // No command before the first that drew from d reads it: a glyph page
  // renewed for each glyph placed late in a frame does not walk the map's
  // thousands of sprites before its first text.
  auto& cmds = list().cmds;
  const size_t first = d.firstReadIn == state().listSerial ? std::min(d.firstReadCmd, cmds.size()) : 0;
  for (size_t i = first; i < cmds.size(); ++i) {
    Cmd& c = cmds[i];
    if (c.tex && c.srcVersion == was && ownerOf(c.tex) == &d) c.srcVersion = d.version;
  }
}

void listGeometry(ImageData& dst, const IntRect& clip, SDL_Texture* tex, const SDL_Vertex* v, int nv,
                  const int* idx, int ni, SDL_BlendMode bm, bool quads) {
  auto& s = state();
  auto& l = list();
  ImageData* from = ownerOf(tex);
  if (from == &dst) {
    // An image drawn onto itself: only SDL's own order serves.
    flushFrameList();
    touched(dst);
    submitNow(dst, clip, tex, v, nv, idx, ni, bm);
    return;
  }
  noteWrite(dst, false);
  SDL_ScaleMode sm = SDL_ScaleModeNearest;
  if (tex) SDL_GetTextureScaleMode(tex, &sm);
  const uint8_t scale = sm == SDL_ScaleModeNearest ? 0 : 1;
  uint64_t version = 0;
  if (from) {
    if (from->writtenIn != s.listSerial) version = from->version;
    from->listedIn = s.listSerial;
    // Merged into the last command or the next one: either is at or after this.
    if (from->firstReadIn != s.listSerial) {
      from->firstReadIn = s.listSerial;
      from->firstReadCmd = l.cmds.empty() ? 0 : l.cmds.size() - 1;
    }
  }
  const uint32_t base = uint32_t(l.verts.size());
  l.verts.insert(l.verts.end(), v, v + nv);
  if (quads && l.cmds.size() > l.mergeFloor) {
    Cmd& last = l.cmds.back();
    const IntRect lc = clipOf(last);
    if (last.kind == Kind::geometry && last.quads && last.dst == &dst && last.tex == tex &&
        last.srcVersion == version && last.blend == uint8_t(bm) && last.scale == scale && lc.x0 == clip.x0 &&
        lc.y0 == clip.y0 && lc.x1 == clip.x1 && lc.y1 == clip.y1) {
      // More quads from the texture of the last draw: the same call, their corners after its own.
      const int shift = int(base - last.v0);
      for (int i = 0; i < ni; i++) l.idx.push_back(idx[i] + shift);
      last.nv += uint32_t(nv);
      last.ni += uint32_t(ni);
      return;
    }
  }
  Cmd c;
  c.kind = Kind::geometry;
  c.dst = &dst;
  c.tex = tex;
  c.srcVersion = version;
  setClipOf(c, clip);
  c.v0 = base;
  c.nv = uint32_t(nv);
  c.i0 = uint32_t(l.idx.size());
  c.ni = uint32_t(ni);
  c.blend = uint8_t(bm);
  c.scale = scale;
  c.quads = quads ? 1 : 0;
  l.idx.insert(l.idx.end(), idx, idx + ni);
  l.cmds.push_back(c);
}

void listFill(ImageData& dst, const IntRect& area, Color col) {
  noteWrite(dst, area.x0 == 0 && area.y0 == 0 && area.x1 == dst.w && area.y1 == dst.h);
  Cmd c;
  c.kind = Kind::fill;
  c.dst = &dst;
  setClipOf(c, area);
  setColorOf(c, col);
  list().cmds.push_back(c);
}

void listFillRect(ImageData& dst, const IntRect& clip, const SDL_FRect& r, Color col) {
  noteWrite(dst, false);
  Cmd c;
  c.kind = Kind::fillRect;
  c.dst = &dst;
  setClipOf(c, clip);
  c.rect[0] = r.x;
  c.rect[1] = r.y;
  c.rect[2] = r.w;
  c.rect[3] = r.h;
  setColorOf(c, col);
  list().cmds.push_back(c);
}

}  // namespace qm::engine::detail

namespace qm::engine {

void beginKeptLayer(const void* key) {
  auto& l = detail::list();
  if (!detail::state().listActive || l.spanOpen) return;
  l.spanOpen = true;
  l.spans.push_back(detail::Span{key, l.cmds.size(), SIZE_MAX});
  l.mergeFloor = l.cmds.size();
}

void endKeptLayer() {
  auto& l = detail::list();
  if (!detail::state().listActive || !l.spanOpen) return;
  l.spanOpen = false;
  l.spans.back().c1 = l.cmds.size();
  l.mergeFloor = l.cmds.size();
}

}  // namespace qm::engine

namespace qm::engine::testing {
void setKeptLayers(bool on) { detail::keptOn = on; }
std::int64_t keptLayerCopies() { return detail::keptCopies; }
void setPartialFrames(bool on) { detail::partialOn = on; }
void setRenewedParts(bool on) { detail::renewedOn = on; }
void beginListedFrame() { detail::beginFrameList(); }
void endListedFrame() { detail::endFrameList(true); }
std::int64_t lastDrawnArea() { return detail::list().lastArea; }
}  // namespace qm::engine::testing
