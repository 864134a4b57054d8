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
#include <list>
#include <unordered_map>

#include "engine/engine_testing.h"

namespace qm::engine::detail {

namespace {

bool tilesOn = true;  // test hook
// The cache's bounds: tiles kept, their pixels together, and the largest side
// of one (a bigger shape is drawn as triangles, as it is seldom repeated).
size_t maxTiles = 512;
constexpr int64_t tileBudget = int64_t(8) << 20;
// Tiles up to this many texels keep their pixels for the engine's own copies.
constexpr int64_t maxKeptTile = int64_t(128) * 128;
constexpr int maxTileSide = 512;
int64_t bakes = 0;

struct Entry {
  std::string key;
  ShapeTile tile;
  int64_t bytes = 0;
};

struct Cache {
  std::list<Entry> lru;  // the most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> byKey;
  int64_t bytes = 0;
  uint32_t gen = 0;  // the renderer the tiles were made for
};

Cache& cache() {
  static Cache c;
  return c;
}

void dropOldest(Cache& c) {
  Entry& e = c.lru.back();
  c.byKey.erase(std::string_view(e.key));
  c.bytes -= e.bytes;
  c.lru.pop_back();
}

void clearCache(Cache& c) {
  c.byKey.clear();
  c.lru.clear();
  c.bytes = 0;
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

// Rasterises the triangles (whole-pixel corners in the tile's own pixels,
// every corner in colour c at its own alpha) into a fresh w × h tile: SDL's
// triangles blended over transparency give the combined coverage in alpha,
// and the colour is then put back straight, as the renderer blends it.
Image bake(const SDL_Vertex* v, int nv, const int* idx, int ni, int w, int h, Color c, std::vector<IntRect>& parts) {
  Image img = Image::create(w, h);
  if (!img || img.data()->tiles.size() != 1) return {};
  ImageData& d = *img.data();
  touched(d);
  // Straight to SDL, not through the frame list: the tile must hold its
  // pixels before the frame's copies of it are listed.
  submitNow(d, IntRect{0, 0, w, h}, nullptr, v, nv, idx, ni, SDL_BLENDMODE_BLEND);
  thread_local std::vector<uint8_t> px;
  px.resize(size_t(w) * h * 4);
  setTarget(d.tiles[0].tex);
  const SDL_Rect all{0, 0, w, h};
  if (SDL_RenderReadPixels(state().renderer, &all, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4) != 0) return {};
  for (size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] == 0) continue;
    px[i] = c.r;
    px[i + 1] = c.g;
    px[i + 2] = c.b;
  }
  uploadRGBA(d, IntRect{0, 0, w, h}, px.data(), w * 4);
  // The tile's pixels are at hand: its copies can be blended by the engine
  // from the frame it is made in (a turning ring's tiles are new each frame),
  // rather than by SDL one by one until a later frame reads them back.
  if (int64_t(w) * h <= maxKeptTile) keepPixels(d, px.data());
  parts = partsOf(px, w, h);
  bakes++;
  return img;
}

}  // namespace

bool shapeTilesApply() {
  const auto& s = state();
  return s.software && tilesOn;
}

const ShapeTile* findTile(std::string_view key) {
  Cache& ch = cache();
  if (ch.gen != state().gen) {
    clearCache(ch);
    ch.gen = state().gen;
    return nullptr;
  }
  auto it = ch.byKey.find(key);
  if (it == ch.byKey.end()) return nullptr;
  if (it->second != ch.lru.begin()) ch.lru.splice(ch.lru.begin(), ch.lru, it->second);
  return &ch.lru.front().tile;
}

const ShapeTile* addTile(std::string_view key, const SDL_Vertex* v, int nv, const int* idx, int ni, int w, int h,
                     Color c) {
  if (w <= 0 || h <= 0 || w > maxTileSide || h > maxTileSide) return nullptr;
  Cache& ch = cache();
  ch.gen = state().gen;
  const int64_t bytes = int64_t(w) * h * 4;
  ShapeTile t;
  t.img = bake(v, nv, idx, ni, w, h, c, t.parts);
  if (!t.img) return nullptr;
  while (!ch.lru.empty() && (ch.lru.size() >= maxTiles || ch.bytes + bytes > tileBudget)) dropOldest(ch);
  ch.lru.push_front(Entry{std::string(key), std::move(t), bytes});
  ch.byKey.emplace(std::string_view(ch.lru.front().key), ch.lru.begin());
  ch.bytes += bytes;
  return &ch.lru.front().tile;
}

void copyTile(ImageData& dst, const IntRect& clip, const ShapeTile& tile, float x, float y) {
  const Tile& t = tile.img.data()->tiles[0];
  const int w = tile.img.width(), h = tile.img.height();
  const SDL_Color white{255, 255, 255, 255};
  for (const IntRect& p : tile.parts) {
    const float u0 = texCoord(p.x0, w), v0 = texCoord(p.y0, h), u1 = texCoord(p.x1, w), v1 = texCoord(p.y1, h);
    const float x0 = x + float(p.x0), y0 = y + float(p.y0), x1 = x + float(p.x1), y1 = y + float(p.y1);
    const SDL_Vertex q[4] = {{{x0, y0}, white, {u0, v0}}, {{x1, y0}, white, {u1, v0}}, {{x0, y1}, white, {u0, v1}},
                             {{x1, y1}, white, {u1, v1}}};
    submitGeometry(dst, clip, t.tex, q, 4, quadIndexOrder, 6, SDL_BLENDMODE_BLEND, true);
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
  if (w > maxTileSide || h > maxTileSide) return false;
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
  const ShapeTile* tile = findTile(key);
  if (!tile) {
    thread_local std::vector<SDL_Vertex> local;
    local.assign(v, v + nv);
    for (int i = 0; i < nv; i++)
      local[size_t(i)].position = SDL_FPoint{float(at[size_t(2 * i)] - x0), float(at[size_t(2 * i + 1)] - y0)};
    tile = addTile(key, local.data(), nv, idx, ni, w, h, Color{c0.r, c0.g, c0.b, 255});
    if (!tile) return false;
  }
  copyTile(dst, clip, *tile, float(x0), float(y0));
  return true;
}

bool drawKeptShape(ImageData& dst, const IntRect& clip, const ShapeKey& k) {
  if (k.key.empty() || !shapeTilesApply()) return false;
  if (k.x1 < clip.x0 || k.y1 < clip.y0 || k.x0 >= clip.x1 || k.y0 >= clip.y1) return true;
  if (state().skipGeometry) {
    touched(dst);
    return true;
  }
  const ShapeTile* tile = findTile(k.key);
  if (!tile) return false;
  copyTile(dst, clip, *tile, float(k.x0), float(k.y0));
  return true;
}

}  // namespace qm::engine::detail

namespace qm::engine::testing {

void setShapeTiles(bool on) { detail::tilesOn = on; }
int64_t shapeTileBakes() { return detail::bakes; }
size_t shapeTileCount() { return detail::cache().lru.size(); }
void setShapeTileLimit(size_t n) {
  detail::maxTiles = n == 0 ? 512 : n;
  auto& c = detail::cache();
  while (c.lru.size() > detail::maxTiles) detail::dropOldest(c);
}

}  // namespace qm::engine::testing
