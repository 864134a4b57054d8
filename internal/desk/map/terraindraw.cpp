#include "internal/desk/map/terraindraw.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

#include <zlib.h>

#include <fmt/core.h>

#include "core/game/map.h"
#include "engine/engine.h"
#include "engine/frametime.h"
#include "engine/image_write.h"
#include "engine/memory.h"
#include "engine/packed.h"
#include "engine/pixels.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/spritereg.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "platform/platform.h"

namespace qm::desk {

namespace {

constexpr int terrPieces = 161, terrVariants = 3;
constexpr int terrFlatCell = 107, terrIsoCellW = 160, terrIsoCellH = 80;

std::mutex terrainArtMu;
std::map<std::string, std::shared_ptr<terrainArt>> terrainArtCache;

// The art of the application's look, as fetched last.
struct lookArt {
  bool have = false, beta = false;
  std::string season;
  std::shared_ptr<terrainArt> art;
} lookNow;

bool inTileSet(const cellSet& s, int x, int y) { return s.contains(game::cellKey(x, y)); }

constexpr const char* flatAtlasName[2] = {"water_a.png", "water_b.png"};
constexpr const char* isoAtlasName[2] = {"water_iso_a.png", "water_iso_b.png"};

}  // namespace

// A projection's water pieces of both frames, packed from its two atlases.
// The fields up to done are set before a thread starts packing; the packed
// pieces are read only once done is set.
struct waterSheet {
  const engine::EmbeddedFS* tree = nullptr;
  std::array<std::string, 2> paths;  // the atlases of frames 0 and 1 in tree
  int w = 0, h = 0;                  // a piece's size
  std::array<std::vector<std::vector<uint8_t>>, 2> packed;  // by frame, piece + 161 · variant
  // By frame: the bytes a pixel that its pieces keep (1: indices into its
  // palette, each index's RGBA there; 4: RGBA).
  std::array<int, 2> bpp{4, 4};
  std::array<std::array<uint8_t, 1024>, 2> palette{};
  bool ok = false;  // both atlases decoded
  std::atomic<bool> done{false};
};

namespace {

// The look's file first (the Beta pack's season folder), else the standard
// one; empty when neither is there.
std::string terrainPath(bool beta, const std::string& season, const std::string& name) {
  const engine::EmbeddedFS& tree = assetFS();
  if (beta && tree.open("beta/terrain/" + season + "/" + name)) return "beta/terrain/" + season + "/" + name;
  if (tree.open("terrain/" + name)) return "terrain/" + name;
  return {};
}

// Whether the look has the file, in its own folder or the standard one.
bool haveTerrainFile(bool beta, const std::string& season, const std::string& name) {
  return !terrainPath(beta, season, name).empty();
}

// The pieces of one atlas in a w × h grid of cells (8 across, 21 rows per
// variant), each deflated on its own: decoded, the two atlases of a
// projection are some 46 MB, their pieces deflated a few hundred KB, and a
// pass inflates the one piece it needs. The atlas is decoded a row of cells
// at a time, and a paletted one's pieces keep its indices: its whole RGBA
// was most of the packing's time (the system zeroing its fresh pages on
// their first touch), and deflating RGBA rather than indices most of the
// rest.
bool packAtlas(std::span<const unsigned char> bytes, int w, int h, std::vector<std::vector<uint8_t>>& out, int& bpp,
               std::array<uint8_t, 1024>& palette) {
  out.assign(size_t(terrPieces) * terrVariants, {});
  std::vector<uint8_t> px;
  auto band = [&](const engine::Pixels& a, int y0) {
    const int row = y0 / h, v = row / 21;
    if (a.h < h || a.w <= 0 || v >= terrVariants) return;
    const int n = int(a.rgba.size() / (size_t(a.w) * size_t(a.h)));  // the bytes a pixel
    const size_t line = size_t(w) * size_t(n);
    px.resize(line * size_t(h));
    for (int p = 8 * (row % 21); p < std::min(terrPieces, 8 * (row % 21) + 8); p++) {
      const int x = w * (p % 8);
      if (x + w > a.w) continue;
      for (int r = 0; r < h; r++) std::copy_n(&a.rgba[(size_t(r) * a.w + x) * size_t(n)], line, &px[size_t(r) * line]);
      uLongf zn = compressBound(uLong(px.size()));
      std::vector<uint8_t>& z = out[size_t(p + terrPieces * v)];
      z.resize(zn);
      if (compress2(z.data(), &zn, px.data(), uLong(px.size()), Z_BEST_SPEED) != Z_OK) {
        z.clear();
        continue;
      }
      z.resize(zn);
      z.shrink_to_fit();
    }
  };
  auto done = engine::decodeIndexBands(bytes, h, palette, band);
  if (!done) return false;
  bpp = *done;
  return true;
}

void packSheet(waterSheet& sh) {
  for (int f = 0; f < 2; f++) {
    auto bytes = sh.tree->open(sh.paths[f]);
    if (!bytes || !packAtlas(*bytes, sh.w, sh.h, sh.packed[f], sh.bpp[f], sh.palette[f])) return;
  }
  sh.ok = true;
}

// Work done aside, one job after another on a thread of its own per lane
// that ends when its queue is empty. The water's lane packs one sheet at a
// time (each holding a paletted atlas of some 6 MB while it is decoded), at
// a lower priority: where cores are few the frame's own work goes first, and
// a pass draws without the water until it is ready, a few frames later. The
// other lane's work (the plain ground tiles) is waited for by a frame that
// needs a tile being painted, so it keeps the frame's priority.
struct asideLane {
  explicit asideLane(int n) : nice(n) {}
  std::mutex mu;
  std::condition_variable idle;
  std::deque<std::function<void()>> jobs;
  bool busy = false;
  const int nice;
  std::jthread thread;

  void run(std::function<void()> job) {
    std::lock_guard lk(mu);
    jobs.push_back(std::move(job));
    if (busy) return;
    busy = true;
    // A thread that ended has cleared busy as its last step under the lock.
    if (thread.joinable()) thread.join();
    thread = std::jthread([this] {
      if (nice > 0) platform::lowerThreadPriority(nice);
      for (;;) {
        std::function<void()> next;
        {
          std::lock_guard lk(mu);
          if (jobs.empty()) {
            busy = false;
            idle.notify_all();
            return;
          }
          next = std::move(jobs.front());
          jobs.pop_front();
        }
        next();
      }
    });
  }
  void await() {
    std::unique_lock lk(mu);
    idle.wait(lk, [this] { return !busy; });
  }
};
// Both below the frame's priority. At the frame's own, the ground's painter
// took the first frame's core from it for 5 to 15 ms at a time where cores
// are few; a frame that needs a tile the painter has begun waits for that
// tile alone (terrain's painted tiles), and the painter has the core then.
asideLane asideSoon(10), asideWater(10);

}  // namespace

void runAside(std::function<void()> job) { asideSoon.run(std::move(job)); }
void runWaterAside(std::function<void()> job) { asideWater.run(std::move(job)); }

namespace {

// Sheets by art tree and atlas paths: the looks that share a file (the Beta
// pack in summer and fall, and the standard look) share its pieces.
std::mutex sheetMu;
std::map<std::string, std::shared_ptr<waterSheet>> sheetCache;

// The sheet of a projection's two atlases, its packing started (aside, or
// here at once when the tree is a test's or decoding aside is off); null
// when the look lacks one of them.
std::shared_ptr<waterSheet> sheetOf(bool beta, const std::string& season, bool iso) {
  const char* const* names = iso ? isoAtlasName : flatAtlasName;
  const std::string a = terrainPath(beta, season, names[0]), b = terrainPath(beta, season, names[1]);
  if (a.empty() || b.empty()) return nullptr;
  const engine::EmbeddedFS& tree = assetFS();
  const std::string key = fmt::format("{}|{}|{}", static_cast<const void*>(&tree), a, b);
  std::lock_guard lk(sheetMu);
  if (auto it = sheetCache.find(key); it != sheetCache.end()) return it->second;
  auto sh = std::make_shared<waterSheet>();
  sh->tree = &tree;
  sh->paths = {a, b};
  sh->w = iso ? terrIsoCellW : terrFlatCell;
  sh->h = iso ? terrIsoCellH : terrFlatCell;
  // Only the program's own tree lives as long as a thread may: a test's goes away.
  if (waterAside && !assetTree) {
    runWaterAside([sh] {
      packSheet(*sh);
      sh->done.store(true, std::memory_order_release);
    });
    sheetCache[key] = sh;
    return sh;
  }
  packSheet(*sh);
  sh->done.store(true, std::memory_order_release);
  if (!assetTree) sheetCache[key] = sh;
  return sh;
}

// The pages that the ground pictures and the water pieces are packed into
// on a GPU renderer: a view draws thousands of them in a row, the ground of
// every cell and then every water cell, and pictures of one page one after
// another go to the renderer as one draw.
engine::PictureSheet& groundPages() {
  static engine::PictureSheet sheet(2048, 2048);
  return sheet;
}
engine::PictureSheet& waterPages() {
  static engine::PictureSheet sheet(2048, 2048);
  return sheet;
}

// One packed piece as an image; null when the sheet lacks it.
Image unpackPiece(const waterSheet& sh, int frame, int slot) {
  const std::vector<uint8_t>& z = sh.packed[size_t(frame)][size_t(slot)];
  if (z.empty()) return {};
  const int bpp = sh.bpp[size_t(frame)];
  std::vector<uint8_t> px(size_t(sh.w) * sh.h * size_t(bpp));
  uLongf n = uLongf(px.size());
  if (uncompress(px.data(), &n, z.data(), uLong(z.size())) != Z_OK || n != px.size()) return {};
  if (bpp == 1) {
    std::vector<uint8_t> rgba(px.size() * 4);
    const auto& pal = sh.palette[size_t(frame)];
    for (size_t i = 0; i < px.size(); i++) std::copy_n(&pal[size_t(px[i]) * 4], 4, &rgba[i * 4]);
    px = std::move(rgba);
  }
  return waterPages().add(sh.w, sh.h, px);
}

constexpr const char* terrGroundNote =
    "The ground picture of this tile's own kind. At its edges the program mixes in the ground of the neighbouring "
    "tiles, so the tile on screen is baked from several of these files.";

}  // namespace

bool isWater(const tileSets& s, int x, int y) { return inTileSet(s.water, x, y); }
bool isIron(const tileSets& s, int x, int y) { return inTileSet(s.iron, x, y); }
bool isGold(const tileSets& s, int x, int y) { return inTileSet(s.gold, x, y); }

uint8_t waterMask(const tileSets& s, int x, int y) {
  return terrain::MaskOf([&](int dx, int dy) { return isWater(s, x + dx, y - dy); });
}

terrain::Kind kindGrid::at(int x, int y) const {
  if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) return terrain::grass;
  return k[size_t(x - x0) + size_t(w) * size_t(y - y0)];
}

terrain::kindFn kindGrid::neighbours(int x, int y) const {
  return [this, x, y](int dx, int dy) { return at(x + dx, y - dy); };
}

namespace {

// The widest influence square reaches two cells beyond a cell.
constexpr int resMargin = 2;
constexpr uint8_t resWater = 1, resIron = 2, resGold = 4;

// The resources of the w × h cells from (x0, y0) and two cells around them in
// a dense table, row by row: bit 1 water, 2 iron, 4 gold.
void markResources(const tileSets& s, int x0, int y0, int w, int h, std::vector<uint8_t>& res) {
  const int m = resMargin, bw = w + 2 * m, bh = h + 2 * m;
  res.assign(size_t(bw) * bh, 0);
  auto mark = [&](const cellSet& set, uint8_t bit) {
    for (uint64_t key : set) {
      const int x = int(int32_t(uint32_t(key >> 32))) - (x0 - m), y = int(int32_t(uint32_t(key))) - (y0 - m);
      if (x >= 0 && y >= 0 && x < bw && y < bh) res[size_t(y) * bw + x] |= bit;
    }
  };
  mark(s.water, resWater);
  mark(s.iron, resIron);
  mark(s.gold, resGold);
}

// The kind of the cell (x, y) at (bx, by) of a table made by markResources,
// two cells inside its edges: terrain::KindOf's rule read straight from the
// table (gold, iron or water within the cell's square of influence).
terrain::Kind kindOfRes(const std::vector<uint8_t>& res, int bw, int bx, int by, int x, int y) {
  const int r = terrain::InfluenceReach(x, y);
  uint8_t bits = 0;
  for (int dy = -r; dy <= r; dy++) {
    const uint8_t* row = &res[size_t(by + dy) * bw + size_t(bx - r)];
    for (int d = 0; d <= 2 * r; d++) bits |= row[d];
  }
  return bits & resGold    ? terrain::gold
         : bits & resIron  ? terrain::iron
         : bits & resWater ? terrain::lush
                           : terrain::grass;
}

// Calls f(i) for each i in from..to − 1 where flags[i] is set, skipping
// eight clear flags at a time.
template <class F>
void forEachSet(const uint8_t* flags, int from, int to, F&& f) {
  int i = from;
  while (i < to) {
    if (i + 8 <= to) {
      uint64_t word;
      std::memcpy(&word, flags + i, 8);
      if (!word) {
        i += 8;
        continue;
      }
    }
    if (flags[i]) f(i);
    i++;
  }
}

// Flags eight bytes at a time (the plain loops are not vectorised at -O2): a
// flag is set where it is not zero.
uint64_t load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// out[i] set where a[i] and b[i] differ, for n bytes.
void differing(uint8_t* out, const uint8_t* a, const uint8_t* b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t v = load8(a + i) ^ load8(b + i);
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; i++) out[i] = a[i] ^ b[i];
}
// out[i] = the OR of src(k)[i] for k in 0..count − 1, for n bytes.
template <class Src>
void orOf(uint8_t* out, int n, Src src, int count) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v = 0;
    for (int k = 0; k < count; k++) v |= load8(src(size_t(k)) + i);
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; i++) {
    uint8_t v = 0;
    for (int k = 0; k < count; k++) v |= src(size_t(k))[i];
    out[i] = v;
  }
}

// The kinds of g's cells (x0, y0, w and h set) from their resource table:
// where no resource lies within two cells the cell is grass without asking
// the rule. Those cells are found as the resources along the table's rows
// (entry i of a row covers its columns i..i + 4), then down those (row j
// covers the table's rows j..j + 4), eight at a time.
void kindsFrom(const std::vector<uint8_t>& res, kindGrid& g) {
  g.k.assign(size_t(g.w) * g.h, terrain::grass);
  if (g.k.empty()) return;
  static_assert(resMargin == 2);
  const int m = resMargin, bw = g.w + 2 * m, bh = g.h + 2 * m, x0 = g.x0, y0 = g.y0;
  const size_t W = size_t(g.w);
  auto rowNear = std::make_unique_for_overwrite<uint8_t[]>(W * size_t(bh));
  auto near = std::make_unique_for_overwrite<uint8_t[]>(W * size_t(g.h));
  for (int y = 0; y < bh; y++) {
    const uint8_t* in = &res[size_t(y) * bw];
    orOf(&rowNear[size_t(y) * W], g.w, [in](size_t k) { return in + k; }, 2 * m + 1);
  }
  for (int j = 0; j < g.h; j++) {
    const uint8_t* in = &rowNear[size_t(j) * W];
    orOf(&near[size_t(j) * W], g.w, [in, W](size_t k) { return in + k * W; }, 2 * m + 1);
  }
  for (int j = 0; j < g.h; j++)
    forEachSet(&near[size_t(j) * W], 0, g.w, [&](int i) {
      g.k[size_t(i) + W * size_t(j)] = kindOfRes(res, bw, i + m, j + m, x0 + i, y0 + j);
    });
}

groundView flatView, isoView;

}  // namespace

kindGrid buildKinds(const tileSets& s, int x0, int y0, int x1, int y1) {
  kindGrid g;
  g.x0 = x0, g.y0 = y0, g.w = std::max(0, x1 - x0 + 1), g.h = std::max(0, y1 - y0 + 1);
  std::vector<uint8_t> res;
  if (g.w && g.h) markResources(s, x0, y0, g.w, g.h, res);
  kindsFrom(res, g);
  return g;
}

groundView& viewGround(bool iso) { return iso ? isoView : flatView; }

void groundView::update(const tileSets& sets, int gx0, int gy0, int gx1, int gy1, bool kinds) {
  pass_++;
  const int w = std::max(0, gx1 - gx0 + 1), h = std::max(0, gy1 - gy0 + 1);
  const bool pictured = terrain::picturedGround();  // the variants follow it
  const bool sameGrid = gx0 == x0 && gy0 == y0 && gx1 == x1 && gy1 == y1 && pictured == pictured_;
  // The same sets over the same grid: nothing to work out again.
  if (sameGrid && sets.stamp != 0 && sets.stamp == stamp_) {
    if (kinds && !kinds_) rebuildKinds_();
    return;
  }
  stamp_ = sets.stamp;
  scratch_.clear();
  if (w && h) markResources(sets, gx0, gy0, w, h, scratch_);
  if (!sameGrid || scratch_ != res_) {
    // A grid of the same size moved by less than itself keeps what the move leaves alike.
    const int ox0 = x0, oy0 = y0;
    const bool shift = groundViewShift && kinds && kinds_ && pictured == pictured_ && w > 2 && h > 2 &&
                       w == x1 - x0 + 1 && h == y1 - y0 + 1 && std::abs(int64_t(gx0) - ox0) < w &&
                       std::abs(int64_t(gy0) - oy0) < h;
    x0 = gx0, y0 = gy0, x1 = gx1, y1 = gy1;
    res_.swap(scratch_);  // scratch_ holds the old table now
    pictured_ = pictured;
    kinds_ = false;
    waters.clear();
    // The drawn cells' water, row by row: each wet cell's mask read from the
    // table's rows above, at and below it (north is the row after).
    const int bw = w + 2 * resMargin;
    for (int y = y0 + 1; y < y1; y++) {
      const uint8_t* row = &res_[size_t(y - y0 + resMargin) * bw + size_t(resMargin)];
      const uint8_t* north = row + bw;
      const uint8_t* south = row - bw;
      for (int x = x0 + 1; x < x1; x++) {
        const int i = x - x0;
        // Most of the world is dry: eight cells tested at once.
        if (x + 8 <= x1) {
          uint64_t word;
          std::memcpy(&word, row + i, 8);
          if (!(word & (0x0101010101010101ull * resWater))) {
            x += 7;
            continue;
          }
        }
        if (!(row[i] & resWater)) continue;
        auto at = [&](const uint8_t* r, int dx, uint8_t bit) { return (r[i + dx] & resWater) ? bit : uint8_t(0); };
        const uint8_t mask = at(north, 0, terrain::dirN) | at(row, 1, terrain::dirE) | at(south, 0, terrain::dirS) |
                             at(row, -1, terrain::dirW) | at(north, 1, terrain::dirNE) | at(south, 1, terrain::dirSE) |
                             at(south, -1, terrain::dirSW) | at(north, -1, terrain::dirNW);
        waters.push_back({x, y, terrain::canonIndex(mask), int(waterHash(x, y) % 3)});
      }
    }
    if (shift && shiftKinds_(ox0, oy0, scratch_)) return;
  }
  if (kinds && !kinds_) rebuildKinds_();
}

uint32_t groundView::keyIndex_(int x, int y) {
  uint32_t key = uint32_t(terrain::TileVariant(x, y, pictured_)) & 3u;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++)
      key = key << 2 | (uint32_t(kg.k[size_t(x + dx - x0) + size_t(kg.w) * size_t(y - dy - y0)]) & 3u);
  return indexOf_(key, x, y);
}

uint32_t groundView::indexOf_(uint32_t key, int x, int y) {
  const size_t mask = table_.size() - 1;
  size_t at = (key * 2654435761u) & mask;
  while (table_[at] != UINT32_MAX && keys_[table_[at]].key != key) at = (at + 1) & mask;
  if (table_[at] == UINT32_MAX) {
    if ((keys_.size() + 1) * 2 > table_.size()) return UINT32_MAX;
    terrain::hood h;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        h[dy + 1][dx + 1] = kg.k[size_t(x + dx - x0) + size_t(kg.w) * size_t(y - dy - y0)];
    table_[at] = uint32_t(keys_.size());
    keys_.push_back({key, int(key >> 18), h, 0, {}});
  }
  return table_[at];
}

void groundView::rebuildKinds_() {
  kinds_ = true;
  kindsVer_++;
  kg.x0 = x0, kg.y0 = y0, kg.w = std::max(0, x1 - x0 + 1), kg.h = std::max(0, y1 - y0 + 1);
  kindsFrom(res_, kg);
  // Each drawn cell's neighbourhood, and the distinct ones in the order of
  // their first cell (a small open-addressing table finds them).
  cellKey_.clear();
  keys_.clear();
  const int dw = std::max(0, kg.w - 2), dh = std::max(0, kg.h - 2);
  cellKey_.reserve(size_t(dw) * dh);
  size_t cap = 64;
  while (cap < size_t(dw) * dh * 2) cap *= 2;
  table_.assign(cap, UINT32_MAX);
  // The key (groundKey) of each cell of a row from its three rows of kinds
  // (north, its own, south), each two bits a kind west to east, slid east a
  // cell at a time.
  const size_t W = size_t(kg.w);
  for (int y = y0 + 1; y < y1 && dw > 0; y++) {
    const terrain::Kind* north = &kg.k[W * size_t(y + 1 - y0)];
    const terrain::Kind* row = &kg.k[W * size_t(y - y0)];
    const terrain::Kind* south = &kg.k[W * size_t(y - 1 - y0)];
    auto two = [](const terrain::Kind* r, size_t i) { return (uint32_t(r[i]) & 3u) << 2 | (uint32_t(r[i + 1]) & 3u); };
    uint32_t n = two(north, 0), c = two(row, 0), so = two(south, 0);
    for (int x = x0 + 1; x < x1; x++) {
      const size_t i = size_t(x - x0) + 1;
      n = (n << 2 | (uint32_t(north[i]) & 3u)) & 63u;
      c = (c << 2 | (uint32_t(row[i]) & 3u)) & 63u;
      so = (so << 2 | (uint32_t(south[i]) & 3u)) & 63u;
      const uint32_t v = uint32_t(terrain::TileVariant(x, y, pictured_)) & 3u;
      cellKey_.push_back(indexOf_(v << 18 | n << 12 | c << 6 | so, x, y));
    }
  }
}

bool groundView::shiftKinds_(int ox0, int oy0, const std::vector<uint8_t>& was) {
  const int m = resMargin, w = x1 - x0 + 1, h = y1 - y0 + 1, bw = w + 2 * m, bh = h + 2 * m;
  const int sx = x0 - ox0, sy = y0 - oy0;  // the move in cells; the old grid's cell (i + sx, j + sy) is (i, j)
  const int dw = w - 2, dh = h - 2;
  if (kg.w != w || kg.h != h || was.size() != res_.size() || cellKey_.size() != size_t(dw) * dh ||
      table_.size() < size_t(dw) * dh * 2)
    return false;
  // A cell's kind follows from the resources in the five by five cells
  // around it: it is worked out again where one of those differs from the
  // old table's at the same place (or lies outside it), found by marking
  // such resource cells and widening the marks two cells each way.
  dirty_.resize(size_t(bw) * bh);
  for (int by = 0; by < bh; by++) {
    const int oy = by + sy;
    uint8_t* __restrict row = &dirty_[size_t(by) * bw];
    if (oy < 0 || oy >= bh) {
      std::fill_n(row, bw, uint8_t(1));
      continue;
    }
    const uint8_t* __restrict now = &res_[size_t(by) * bw];
    const uint8_t* __restrict old = &was[size_t(oy) * bw];
    const int a = std::clamp(-sx, 0, bw), b = std::clamp(bw - sx, a, bw);  // where the old row has the cell
    std::fill_n(row, a, uint8_t(1));
    differing(row + a, old + a + sx, now + a, b - a);
    std::fill_n(row + b, bw - b, uint8_t(1));
  }
  // Widened along the rows (entry i covers i..i + 2m), then down the columns.
  static_assert(resMargin == 2);
  wide_.resize(size_t(w) * bh);
  for (int by = 0; by < bh; by++) {
    const uint8_t* __restrict in = &dirty_[size_t(by) * bw];
    uint8_t* __restrict out = &wide_[size_t(by) * w];
    orOf(out, w, [in](size_t i) { return in + i; }, 5);
  }
  stale_.resize(size_t(w) * h);
  for (int j = 0; j < h; j++) {
    const uint8_t* __restrict in = &wide_[size_t(j) * w];
    uint8_t* __restrict out = &stale_[size_t(j) * w];
    orOf(out, w, [in, w](size_t k) { return in + k * size_t(w); }, 5);
  }
  // stale_[j * w + i] now says whether the grid's cell (i, j) is worked out
  // again. A row the old grid holds is copied over, then only its stale
  // cells and those the old grid lacks are worked out; a row it lacks is
  // worked out whole. Cells worked out anew mark in changed_ whether their
  // kind differs from the old one.
  kindsNext_.resize(size_t(w) * h);
  changed_.assign(size_t(w) * h, 0);
  const int ka = std::clamp(-sx, 0, w), kb = std::clamp(w - sx, ka, w);  // the columns the old grid holds
  for (int j = 0; j < h; j++) {
    terrain::Kind* out = &kindsNext_[size_t(w) * j];
    uint8_t* ch = &changed_[size_t(w) * j];
    const int oj = j + sy;
    auto work = [&](int i) { return kindOfRes(res_, bw, i + m, j + m, x0 + i, y0 + j); };
    auto fresh = [&](int from, int to) {
      for (int i = from; i < to; i++) out[i] = work(i), ch[i] = 1;
    };
    if (oj < 0 || oj >= h) {
      fresh(0, w);
      continue;
    }
    if (kb > ka) std::copy_n(&kg.k[size_t(w) * oj + size_t(ka + sx)], size_t(kb - ka), out + ka);
    fresh(0, ka);
    fresh(kb, w);
    forEachSet(&stale_[size_t(w) * j], ka, kb, [&](int i) {
      const terrain::Kind k = work(i);
      ch[i] = out[i] != k;
      out[i] = k;
    });
  }
  kg.k.swap(kindsNext_);
  kg.x0 = x0, kg.y0 = y0;
  kinds_ = true;
  kindsVer_++;
  // A drawn cell keeps its neighbourhood while none of its nine kinds changed
  // (its variant follows from its place alone): the changes widened by a
  // cell each way, along the rows into wide_, then down the columns into stale_.
  for (int j = 0; j < h; j++) {
    const uint8_t* __restrict in = &changed_[size_t(j) * w];
    uint8_t* __restrict out = &wide_[size_t(j) * w];
    orOf(out + 1, w - 2, [in](size_t i) { return in + i; }, 3);
  }
  for (int j = 1; j <= dh; j++) {
    const uint8_t* __restrict in = &wide_[size_t(j - 1) * w];
    uint8_t* __restrict out = &stale_[size_t(j) * w];
    orOf(out + 1, dw, [in, w](size_t k) { return in + 1 + k * size_t(w); }, 3);
  }
  // The drawn cells the old grid drew too keep their neighbourhoods' keys
  // unless stale; the others are looked up.
  cellKeyNext_.resize(size_t(dw) * dh);
  const int ca = std::clamp(1 - sx, 1, dw + 1), cb = std::clamp(dw + 1 - sx, ca, dw + 1);
  for (int j = 1; j <= dh; j++) {
    uint32_t* out = &cellKeyNext_[size_t(j - 1) * dw];  // out[i - 1] for the drawn cell (i, j)
    bool full = false;
    auto look = [&](int i) {
      const uint32_t k = keyIndex_(x0 + i, y0 + j);
      full |= k == UINT32_MAX;
      out[i - 1] = k;
    };
    const int oj = j + sy;
    if (oj < 1 || oj > dh) {
      for (int i = 1; i <= dw; i++) look(i);
    } else {
      if (cb > ca) std::copy_n(&cellKey_[size_t(oj - 1) * dw + size_t(ca + sx - 1)], size_t(cb - ca), out + ca - 1);
      for (int i = 1; i < ca; i++) look(i);
      for (int i = cb; i <= dw; i++) look(i);
      forEachSet(&stale_[size_t(w) * j], ca, cb, look);
    }
    if (full) {
      kinds_ = false;  // the keys of far travels fill the table: start afresh
      return false;
    }
  }
  cellKey_.swap(cellKeyNext_);
  kindsShifted++;
  return true;
}

const Image& groundView::fetch_(keyOf& k, terrainArt& art, bool iso) {
  k.img = art.groundOf(k.variant, k.h, iso);
  k.pass = pass_;
  const uint32_t own = groundKey(k.variant, k.h, iso);
  auto it = art.ground.find(own);
  const bool mine = it != art.ground.end() && it->second == k.img;
  k.final = mine && art.solid.contains(own) && k.img.width() == terrain::flatSize &&
            k.img.height() == terrain::flatSize;
  k.shown = mine ? own : UINT32_MAX;
  if (!mine && k.img) {
    // A stand-in while the blends are rationed: its kind's plain tile.
    terrain::hood same;
    for (auto& row : same) row.fill(k.h[1][1]);
    const uint32_t plain = groundKey(k.variant, same, iso);
    if (auto p = art.ground.find(plain); p != art.ground.end() && p->second == k.img) k.shown = plain;
  }
  return k.img;
}

bool groundView::final(int x, int y) const {
  const keyOf& k = keyAt_(x, y);
  return k.pass == pass_ && k.final;
}

uint32_t waterHash(int x, int y) {
  uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
  h ^= 166985582u;
  h ^= h >> 15;
  h *= 739982445u;
  h ^= h >> 12;
  h *= 695872825u;
  h ^= h >> 15;
  return h;
}

uint32_t groundKey(int variant, const terrain::hood& h, bool iso) {
  uint32_t key = uint32_t(variant) & 3u;
  for (const auto& row : h)
    for (terrain::Kind k : row) key = key << 2 | (uint32_t(k) & 3u);
  return iso ? key | 0x80000000u : key;
}

std::string terrainArt::tileName(terrain::Kind k, int variant, bool iso) const {
  if (!beta) return terrain::groundTileName(k, variant, iso);
  return fmt::format("assets/beta/terrain/{}/ground_{}.png", season, terrain::kindWord(k));
}

Image terrainArt::pieceFile(const std::string& view, int frame, int piece, int variant) {
  const std::string path =
      fmt::format("assets/terrain/water/{}/{}/v{}/f{}/{}.png", set, view, variant, frame, terrain::PieceName(piece));
  auto bytes = assetFS().open(std::string_view(path).substr(7));
  if (!bytes) return {};
  auto img = Image::decode(*bytes);
  if (!img) return {};
  regSprite(*img, path);
  return *img;
}

Image terrainArt::cut_(int frame, int piece, int variant, bool iso, bool rationed) {
  if (frame < 0 || frame > 1 || piece < 0 || piece >= terrPieces || variant < 0 || variant >= terrVariants) return {};
  auto& slots = iso ? isoPieces[frame] : pieces[frame];
  if (slots.empty()) return {};
  Image& slot = slots[size_t(piece + terrPieces * variant)];
  if (slot) return slot;
  // The atlases are packed at the first piece of either projection (a view
  // without water never needs them), and while they are packed aside its
  // water waits.
  std::shared_ptr<waterSheet>& sh = water[iso ? 1 : 0];
  if (!sh) {
    sh = sheetOf(beta, season, iso);
    // The other projection's after it: packed aside while this one is
    // looked at (a few MB at a time, as each atlas is decoded a row of cells
    // at a time), its pieces are there at its first pass rather than that
    // pass's water waiting a few frames for them.
    auto& other = water[iso ? 0 : 1];
    if (!other && !(iso ? pieces : isoPieces)[0].empty() && waterAside && !assetTree)
      other = sheetOf(beta, season, !iso);
  }
  if (sh && !sh->done.load(std::memory_order_acquire)) {
    held++;
    return {};
  }
  if (rationed && cut >= pieceBudget) {
    held++;
    return {};
  }
  cut++;
  static const int cuts = engine::workKind("water pieces cut");
  const engine::TimedWork timed(cuts);
  // The other frame's twin with it, so that the water's turn (every 32
  // ticks) finds every piece of the view ready rather than cutting them all
  // in that one frame.
  auto& twins = iso ? isoPieces[1 - frame] : pieces[1 - frame];
  if (Image& twin = twins[size_t(piece + terrPieces * variant)]; !twin) twin = make_(1 - frame, piece, variant, iso);
  slot = make_(frame, piece, variant, iso);
  return slot;
}

Image terrainArt::make_(int frame, int piece, int variant, bool iso) {
  if (Image img = pieceFile(iso ? "iso" : "flat", frame, piece, variant)) return img;
  const std::shared_ptr<waterSheet>& sh = water[iso ? 1 : 0];
  if (!sh || !sh->ok) return {};
  return unpackPiece(*sh, frame, piece + terrPieces * variant);
}

bool terrainArt::waterReady() const {
  for (const auto& sh : water)
    if (sh && !sh->done.load(std::memory_order_acquire)) return false;
  return true;
}

Image terrainArt::piece(int frame, int p, int variant) { return cut_(frame, p, variant, false, false); }
Image terrainArt::isoPiece(int frame, int p, int variant) { return cut_(frame, p, variant, true, false); }
Image terrainArt::passPiece(int frame, int p, int variant, bool iso) { return cut_(frame, p, variant, iso, true); }

Image terrainArt::groundImage(int variant, const terrain::kindFn& kindAt) {
  return groundOf(variant, terrain::hoodOf(kindAt), false);
}
Image terrainArt::groundIsoImage(int variant, const terrain::kindFn& kindAt) {
  return groundOf(variant, terrain::hoodOf(kindAt), true);
}

Image terrainArt::groundOf(int variant, const terrain::hood& h, bool iso) {
  const uint32_t key = groundKey(variant, h, iso);
  if (auto it = ground.find(key); it != ground.end()) return it->second;
  static const int made = engine::workKind("ground tiles made");
  const engine::TimedWork timed(made);
  // Of which waiting for a tile the painter aside was painting.
  struct waitNote {
    std::pair<double, int64_t> was = terrain::paintedTileWaits();
    ~waitNote() {
      static const int waited = engine::workKind("ground tiles waited for");
      const auto now = terrain::paintedTileWaits();
      if (now.second > was.second) engine::countWork(waited, now.second - was.second, now.first - was.first);
    }
  } const noteWaits;
  const terrain::Kind own = h[1][1];
  bool uniform = true;
  for (const auto& row : h)
    for (terrain::Kind k : row) uniform &= k == own;
  auto keep = [&](uint32_t at, const terrain::Pic& pic) {
    const engine::Pixels& px = *pic;
    Image img = groundPages().add(px.w, px.h, px.rgba);
    bool opaque = true;
    for (size_t i = 3; i < px.rgba.size() && opaque; i += 4) opaque = px.rgba[i] == 255;
    if (opaque) solid.insert(at);
    const bool whole = px.w == terrain::flatSize && px.h == terrain::flatSize;
    if (opaque && !iso && whole && engine::graphicsName() == "software") groundPix[at] = pic;
    std::string note = terrGroundNote;
    if (beta) note += " In the Beta pack this one file holds the kind's four variants side by side.";
    regSpriteBaked(img, tileName(own, variant, iso), note);
    ground[at] = img;
    return img;
  };
  // A neighbourhood of one kind blends into exactly that kind's tile: it is
  // the plain tile, which costs no blend.
  auto plain = [&] {
    terrain::hood same;
    for (auto& row : same) row.fill(own);
    const uint32_t at = groundKey(variant, same, iso);
    if (auto it = ground.find(at); it != ground.end()) return it->second;
    terrain::Pic p = iso ? terrain::GroundTileIso(own, variant) : terrain::GroundTile(own, variant);
    return p ? keep(at, p) : Image();
  };
  if (uniform || baked >= blendBudget) return plain();
  baked++;
  auto hoodAt = [&h](int dx, int dy) { return h[dy + 1][dx + 1]; };
  return keep(key, std::make_shared<const engine::Pixels>(iso ? terrain::BlendTileIso(variant, hoodAt)
                                                              : terrain::BlendTile(variant, hoodAt)));
}

const std::vector<uint8_t>* terrainArt::cellBytes(uint32_t key, const Image& img, int dw, int dh) {
  const auto g = ground.find(key);
  const auto p = groundPix.find(key);
  if (g == ground.end() || !(g->second == img) || p == groundPix.end() || !p->second || dw <= 0 || dh <= 0 ||
      dw > 0xffff || dh > 0xffff)
    return nullptr;
  const uint64_t at = uint64_t(key) << 32 | uint64_t(dw) << 16 | uint64_t(dh);
  if (auto it = cellPix_.find(at); it != cellPix_.end()) return &it->second;
  // A few sizes of each picture at a zoom: bounded for zooming through many.
  if (cellPix_.size() >= 4096) cellPix_.clear(), cellPixEpoch_++;
  const engine::Pixels& src = *p->second;
  std::vector<uint8_t> out(size_t(dw) * size_t(dh) * 4);
  if (!engine::stretchLinearRGBA(src.rgba.data(), src.w, src.h, size_t(src.w) * 4, dw, dh, 0, 0, dw, dh, out.data()))
    return nullptr;
  return &cellPix_.emplace(at, std::move(out)).first->second;
}

std::shared_ptr<terrainArt> loadTerrainArt(bool beta, const std::string& season) {
  auto art = std::make_shared<terrainArt>();
  art->beta = beta;
  art->season = season;
  art->set = beta && season == "winter" ? "winter" : "standard";
  // The atlases are only looked for here; each is decoded when a piece of it is first cut.
  for (int f = 0; f < 2; f++) {
    if (!haveTerrainFile(beta, season, flatAtlasName[f])) return nullptr;
    art->pieces[f].resize(terrPieces * terrVariants);
  }
  if (haveTerrainFile(beta, season, isoAtlasName[0]) && haveTerrainFile(beta, season, isoAtlasName[1]))
    for (auto& slots : art->isoPieces) slots.resize(terrPieces * terrVariants);
  return art;
}

int64_t terrainArt::keptBytes() const {
  int64_t n = 0;
  for (const auto& [key, pic] : groundPix)
    if (pic) n += int64_t(pic->rgba.size());
  for (const auto& [key, bytes] : cellPix_) n += int64_t(bytes.size());
  return n;
}

int64_t terrainArtBytes() {
  int64_t n = 0;
  for (const auto& [key, art] : terrainArtCache)
    if (art) n += art->keptBytes();
  return n;
}

std::shared_ptr<terrainArt> sharedTerrainArt(bool beta, const std::string& season) {
  std::lock_guard lk(terrainArtMu);
  const std::string key = fmt::format("{}/{}", beta ? "true" : "false", season);
  if (auto it = terrainArtCache.find(key); it != terrainArtCache.end()) return it->second;
  auto art = loadTerrainArt(beta, season);
  if (art) terrainArtCache[key] = art;
  return art;
}

terrainArt* lookTerrainArt(const Game& g) {
  if (!lookNow.have || lookNow.beta != g.lookBeta || lookNow.season != g.lookSeason)
    lookNow = {true, g.lookBeta, g.lookSeason, sharedTerrainArt(g.lookBeta, g.lookSeason)};
  return lookNow.art.get();
}

void forgetTerrainArt() { lookNow = {}; }

void prepareTerrain(bool beta, const std::string& season, bool iso) {
  if (!waterAside || !sharedTerrainArt(beta, season)) return;
  // The plain tiles of every kind and variant and the blends' tables, which
  // the first pass over the ground would otherwise paint on its frame. The
  // water is packed (aside too) at a projection's first piece, not here: in
  // the tour, packing it while the last scene's pictures were still held
  // raised the run's peak memory by 25 to 80 MiB.
  // The view's projection first: the world's first frame paints a tile
  // itself that is not painted here yet.
  runAside([iso] {
    auto mixed = [](int dx, int) { return dx < 0 ? terrain::lush : terrain::grass; };
    auto flat = [&] {
      for (terrain::Kind k = 0; k < 4; k++)
        for (int v = 0; v < 4; v++) (void)terrain::GroundTile(k, v);
      (void)terrain::BlendTile(0, mixed);
    };
    auto isometric = [&] {
      for (terrain::Kind k = 0; k < 4; k++)
        for (int v = 0; v < 4; v++) (void)terrain::GroundTileIso(k, v);
      (void)terrain::BlendTileIso(0, mixed);
    };
    if (iso) isometric(), flat();
    else flat(), isometric();
  });
}

void awaitAside() {
  asideSoon.await();
  asideWater.await();
}

void forgetTerrainPictures() {
  {
    std::lock_guard lk(terrainArtMu);
    terrainArtCache.clear();
  }
  {
    // A sheet still packing is let go too: the thread finishes it for nobody.
    std::lock_guard lk(sheetMu);
    sheetCache.clear();
  }
  lookNow = {};
  flatView = {};
  isoView = {};
  terrain::ForgetBlendTables();
  // A page a left world's pictures were packed into goes with them (16 MB of
  // texture at 2048 × 2048), not kept open for the next world's.
  groundPages().closePage();
  waterPages().closePage();
}

namespace {

// The whole-pixel edges of a flat cell centred on c, so that neighbouring
// tiles meet without gaps or overlaps.
struct tileSpan {
  double lo, hi;
};
tileSpan spanOf(double c, double cell) {
  auto edge = [](double v) { return std::floor(v + 0.5 + 1e-6); };
  return {edge(c - cell / 2), edge(c + cell / 2)};
}

void drawTileIn(Image& dst, const Image& pic, tileSpan x, tileSpan y) {
  if (!pic) return;
  const double kx = (x.hi - x.lo) / terrain::flatSize, ky = (y.hi - y.lo) / terrain::flatSize;
  engine::DrawImageOptions op;
  op.geoM.scale(kx, ky);
  // Centred on the cell: a 75 px tile fills it, a larger piece's margin overlaps the neighbours.
  op.geoM.translate((x.lo + x.hi) / 2 - pic.width() * kx / 2, (y.lo + y.hi) / 2 - pic.height() * ky / 2);
  op.filter = kx == 1 && ky == 1 ? engine::Filter::nearest : engine::Filter::linear;
  drawImg(dst, pic, &op);
}

}  // namespace

void drawTile(Image& dst, const Image& pic, double sx, double sy, double cell) {
  if (pic) drawTileIn(dst, pic, spanOf(sx, cell), spanOf(sy, cell));
}

namespace {

// Chunks of ground are baked into one picture up to this cell size (a chunk's
// picture is then at most 512 pixels square); larger cells are drawn one by one.
constexpr double bakeCellMax = 16;

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Copies rows of width pixels from src (one after another) to dst, pitch
// bytes apart: a cell's rows at the chunks' sizes are copied at a size known
// here, a few moves each, rather than by a call per row.
template <int width>
void copyRowsOf(uint8_t* dst, size_t pitch, const uint8_t* src, int rows) {
  for (int k = 0; k < rows; k++, dst += pitch, src += size_t(width) * 4) std::memcpy(dst, src, size_t(width) * 4);
}
void copyRows(uint8_t* dst, size_t pitch, const uint8_t* src, int width, int rows) {
  switch (width) {
    case 9: return copyRowsOf<9>(dst, pitch, src, rows);
    case 10: return copyRowsOf<10>(dst, pitch, src, rows);
    case 11: return copyRowsOf<11>(dst, pitch, src, rows);
    case 12: return copyRowsOf<12>(dst, pitch, src, rows);
    case 13: return copyRowsOf<13>(dst, pitch, src, rows);
    case 14: return copyRowsOf<14>(dst, pitch, src, rows);
    case 15: return copyRowsOf<15>(dst, pitch, src, rows);
    case 16: return copyRowsOf<16>(dst, pitch, src, rows);
    case 17: return copyRowsOf<17>(dst, pitch, src, rows);
    default:
      for (int k = 0; k < rows; k++, dst += pitch, src += size_t(width) * 4) std::memcpy(dst, src, size_t(width) * 4);
  }
}

// The flat ground of the view drawn a chunk at a time: a chunk whose cells'
// pictures are all final is baked into one picture once and drawn whole while
// it stays the same; the others' cells in the drawn range xmin − 1..xmax + 1,
// ymin − 1..ymax + 1 are drawn one by one (cells beyond it are only fetched,
// so that their chunk gets ready). Whole tiles meet without overlapping, so
// the order of the draws does not matter; a pass that meets a picture of
// another size draws every cell one by one in the order of the plain pass.
void drawChunks(playScene& s, Image& dst, rect R, terrainArt& art, groundView& view, int xmin, int ymin, int xmax,
                int ymax, int64_t gx0, int64_t gy0, int64_t gx1, int64_t gy1) {
  constexpr int n = game::ChunkSize;
  const uint64_t pass = view.pass();
  struct chunk {
    int64_t cx, cy;  // the low corner
    std::vector<tileSpan> cols, rows;  // west to east, north to south
    std::vector<int> edges;
    bool ready = true, kept = false;
    uint64_t sig = 1469598103934665603ull;
    std::vector<uint64_t> cells;  // each cell's cellSig, row by row from the north-west
  };
  std::vector<chunk> all;
  for (int64_t cy = gy0; cy <= gy1; cy += n)
    for (int64_t cx = gx0; cx <= gx1; cx += n) {
      chunk c{cx, cy, std::vector<tileSpan>(n), std::vector<tileSpan>(n), std::vector<int>(2 * (n + 1))};
      for (int i = 0; i < n; i++) {
        c.cols[size_t(i)] = spanOf(s.screenOf(double(cx + i), ymin, R).x, s.cell);
        c.rows[size_t(i)] = spanOf(s.screenOf(xmin, double(cy + n - 1 - i), R).y, s.cell);
      }
      const double ox = c.cols[0].lo, oy = c.rows[0].lo;
      for (int i = 0; i < n; i++) {
        c.edges[size_t(i)] = int(c.cols[size_t(i)].lo - ox);
        c.edges[size_t(n + 1 + i)] = int(c.rows[size_t(i)].lo - oy);
      }
      c.edges[size_t(n)] = int(c.cols[size_t(n - 1)].hi - ox);
      c.edges[size_t(2 * n + 1)] = int(c.rows[size_t(n - 1)].hi - oy);
      // A chunk baked from the same kinds and art at the same edges is drawn as it is.
      auto it = view.chunks.find(game::cellKey(int32_t(floorDiv(cx, n)), int32_t(floorDiv(cy, n))));
      c.kept = it != view.chunks.end() && it->second.pic && it->second.final &&
               it->second.kinds == view.kindsVersion() && it->second.art == &art && it->second.edges == c.edges;
      all.push_back(std::move(c));
    }
  // The other chunks' drawn cells are fetched first, in the plain pass's
  // order, so that the rationed blends go where they did.
  const size_t across = size_t((gx1 - gx0 + 1) / n);
  auto chunkOfCell = [&](int x, int y) -> chunk& {
    return all[size_t((y - gy0) / n) * across + size_t((x - gx0) / n)];
  };
  // (Nothing to fetch when every chunk is kept, as in each frame of a still map.)
  if (!std::all_of(all.begin(), all.end(), [](const chunk& c) { return c.kept; }))
    for (int y = ymin - 1; y <= ymax + 1; y++)
      for (int x = xmin - 1; x <= xmax + 1; x++)
        if (!chunkOfCell(x, y).kept) (void)view.ground(art, x, y, false);
  bool odd = false;
  for (chunk& c : all) {
    if (c.kept) continue;
    c.cells.resize(size_t(n) * n);
    for (int j = 0; j < n; j++)
      for (int i = 0; i < n; i++) {
        const int x = int(c.cx + i), y = int(c.cy + n - 1 - j);
        const Image& pic = view.ground(art, x, y, false);
        odd |= pic && (pic.width() != terrain::flatSize || pic.height() != terrain::flatSize);
        c.ready &= view.final(x, y);
        const uint64_t cs = view.cellSig(x, y);
        c.cells[size_t(j) * n + size_t(i)] = cs;
        c.sig = (c.sig ^ cs) * 1099511628211ull;
      }
  }
  if (odd) {
    view.chunks.clear(), view.spareChunkPics.clear();
    for (int y = ymin - 1; y <= ymax + 1; y++)
      for (int x = xmin - 1; x <= xmax + 1; x++) {
        const chunk& c = chunkOfCell(x, y);
        drawTileIn(dst, view.ground(art, x, y, false), c.cols[size_t(x - c.cx)], c.rows[size_t(c.cy + n - 1 - y)]);
      }
    return;
  }
  // On the software renderer at the UI's own scale a chunk is baked from its
  // cells' bytes: each cell's tile stretched to the cell as that renderer
  // stretches a picture drawn filtered at another size, laid edge to edge
  // (the tiles are opaque, so drawn over the clear picture they leave just
  // their own pixels), and the picture made in one upload. Drawing the cells
  // into it instead costs a stretched copy per tile and size and a draw per
  // cell, and at the smallest zoom a new view has some twenty chunks. So is a
  // chunk whose cells are not all final yet: the plain tiles that stand in
  // for the rationed blends are opaque whole tiles too, and the blends that
  // come over the next passes rewrite only the spans of the cells they
  // changed, a row of cells at a time.
  const bool fromBytes = chunkBakesFromBytes && uk == 1 && engine::graphicsName() == "software" &&
                         engine::linearStretchLikeSDL();
  // The bytes of c's cells i0..i1 − 1, j0..j1 − 1 (columns west to east, rows
  // north to south) into px, the rectangle r of the chunk's picture they
  // cover row by row: false when a cell's picture has no bytes or the cells
  // do not meet edge to edge. Every byte of r is written, none zeroed first.
  thread_local std::unique_ptr<uint8_t[]> px;
  thread_local size_t pxSize = 0;
  auto cellsBytes = [&](const chunk& c, int i0, int j0, int i1, int j1, engine::IntRect& r) {
    const double ox = c.cols[0].lo, oy = c.rows[0].lo;
    r = {int(c.cols[size_t(i0)].lo - ox), int(c.rows[size_t(j0)].lo - oy), int(c.cols[size_t(i1 - 1)].hi - ox),
         int(c.rows[size_t(j1 - 1)].hi - oy)};
    const int w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return false;
    for (int i = i0 + 1; i < i1; i++)
      if (c.cols[size_t(i)].lo != c.cols[size_t(i - 1)].hi) return false;
    for (int j = j0 + 1; j < j1; j++)
      if (c.rows[size_t(j)].lo != c.rows[size_t(j - 1)].hi) return false;
    const size_t need = size_t(w) * size_t(h) * 4;
    if (pxSize < need) px = std::make_unique_for_overwrite<uint8_t[]>(need), pxSize = need;
    // A few pictures at a few sizes make most cells: the last stretches
    // asked for are kept at hand (while the art keeps them).
    struct asked {
      uint64_t id = UINT64_MAX;
      const std::vector<uint8_t>* bytes = nullptr;
    };
    std::array<asked, 16> recent;
    uint64_t epoch = art.cellBytesEpoch();
    for (int j = j0; j < j1; j++) {
      const int y0 = int(c.rows[size_t(j)].lo - oy) - r.y0, y1 = int(c.rows[size_t(j)].hi - oy) - r.y0;
      for (int i = i0; i < i1; i++) {
        const int x0 = int(c.cols[size_t(i)].lo - ox) - r.x0, x1 = int(c.cols[size_t(i)].hi - ox) - r.x0;
        const int x = int(c.cx + i), y = int(c.cy + n - 1 - j);
        const uint32_t key = view.shownKeyAt(x, y);
        const uint64_t id = uint64_t(key) << 32 | uint64_t(uint16_t(x1 - x0)) << 16 | uint16_t(y1 - y0);
        asked& a = recent[size_t((id * 0x9E3779B97F4A7C15ull) >> 60)];
        if (a.id != id) {
          const std::vector<uint8_t>* got = art.cellBytes(key, view.ground(art, x, y, false), x1 - x0, y1 - y0);
          if (art.cellBytesEpoch() != epoch) recent = {}, epoch = art.cellBytesEpoch();
          a = {id, got};
        }
        const std::vector<uint8_t>* cp = a.bytes;
        if (!cp) return false;
        copyRows(&px[(size_t(y0) * size_t(w) + size_t(x0)) * 4], size_t(w) * 4, cp->data(), x1 - x0, y1 - y0);
      }
    }
    return true;
  };
  // A chunk's picture made from its cells' bytes: rewritten into its own
  // picture or a spare one of its size where there is one (in two halves: a
  // rewrite of a picture's whole would have the engine keep a copy of its
  // bytes), else a new one.
  auto bakeFromBytes = [&](const chunk& c, Image& pic) {
    engine::IntRect r;
    if (!cellsBytes(c, 0, 0, n, n, r)) return false;
    const int w = r.width(), h = r.height();
    auto fits = [w, h](const Image& p) { return p && p.width() == w && p.height() == h; };
    if (!fits(pic)) {
      auto& spare = view.spareChunkPics;
      auto it = std::find_if(spare.begin(), spare.end(), fits);
      if (it != spare.end()) {
        pic = std::move(*it);
        spare.erase(it);
      }
    }
    if (fits(pic) && h >= 2) {
      const size_t row = size_t(w) * 4, top = size_t(h / 2);
      Image upper = pic.subImage({0, 0, w, int(top)}), lower = pic.subImage({0, int(top), w, h});
      engine::rewritePixels(upper, {px.get(), row * top});
      engine::rewritePixels(lower, {px.get() + row * top, row * (size_t(h) - top)});
      return true;
    }
    engine::PictureKindScope ground(engine::PictureKind::ground);
    Image img = Image::fromRGBA(w, h, {px.get(), size_t(w) * size_t(h) * 4});
    if (!img) return false;
    pic = std::move(img);
    return true;
  };
  // Rewrites, row of cells by row, the span of b's cells whose pictures
  // differ from c's, when b was baked at c's edges and no more than half of
  // its cells changed (else a new picture costs less).
  auto patchFromBytes = [&](const chunk& c, groundView::bakedChunk& b) {
    if (!b.pic || b.edges != c.edges || b.cells.size() != c.cells.size() || b.pic.width() != c.edges[size_t(n)] ||
        b.pic.height() != c.edges[size_t(2 * n + 1)])
      return false;
    int changed = 0;
    for (size_t k = 0; k < c.cells.size(); k++) changed += b.cells[k] != c.cells[k];
    if (changed * 2 > n * n) return false;
    for (int j = 0; j < n; j++) {
      const uint64_t* was = &b.cells[size_t(j) * n];
      const uint64_t* now = &c.cells[size_t(j) * n];
      int i0 = 0, i1 = n;
      while (i0 < n && was[i0] == now[i0]) i0++;
      if (i0 == n) continue;
      while (was[i1 - 1] == now[i1 - 1]) i1--;
      engine::IntRect r;
      if (!cellsBytes(c, i0, j, i1, j + 1, r)) return false;
      Image part = b.pic.subImage(r);
      engine::rewritePixels(part, {px.get(), size_t(r.width()) * size_t(r.height()) * 4});
    }
    return true;
  };
  int bakes = 0;
  const int budget = fromBytes ? byteChunkBakeBudget : chunkBakeBudget;
  for (chunk& c : all) {
    const uint64_t at = game::cellKey(int32_t(floorDiv(c.cx, n)), int32_t(floorDiv(c.cy, n)));
    bool whole = c.kept || c.ready || fromBytes, stale = false;
    if (!c.kept) {
      auto has = view.chunks.find(at);
      stale = has == view.chunks.end() || !has->second.pic || has->second.sig != c.sig ||
              has->second.edges != c.edges;
      // Over the pass's budget a chunk waits, its cells drawn one by one.
      if (stale && bakes >= budget) {
        whole = false;
        art.held++;
        if (has != view.chunks.end()) has->second.pass = pass;
      }
    }
    if (whole) {
      groundView::bakedChunk& b = view.chunks[at];
      const double ox = c.cols[0].lo, oy = c.rows[0].lo;
      if (stale) {
        bakes++;
        static const int baking = engine::workKind("ground chunks baked");
        const engine::TimedWork timed(baking);
        if (fromBytes && patchFromBytes(c, b)) {
          view.chunksPatched++;
        } else if (fromBytes && bakeFromBytes(c, b.pic)) {
          view.chunksBaked++;
        } else if (c.ready) {
          if (!b.pic || b.pic.width() != c.edges[size_t(n)] || b.pic.height() != c.edges[size_t(2 * n + 1)]) {
            engine::PictureKindScope ground(engine::PictureKind::ground);
            b.pic = Image::create(c.edges[size_t(n)], c.edges[size_t(2 * n + 1)]);
          } else
            b.pic.clear();
          for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
              const tileSpan col{c.cols[size_t(i)].lo - ox, c.cols[size_t(i)].hi - ox};
              const tileSpan row{c.rows[size_t(j)].lo - oy, c.rows[size_t(j)].hi - oy};
              drawTileIn(b.pic, view.ground(art, int(c.cx + i), int(c.cy + n - 1 - j), false), col, row);
            }
          view.chunksBaked++;
        } else {
          // Stand-ins without bytes: the cells are drawn one by one.
          view.chunks.erase(at);
          whole = false;
        }
        if (whole) b.sig = c.sig, b.edges = c.edges, b.cells = std::move(c.cells);
      }
    }
    if (whole) {
      groundView::bakedChunk& b = view.chunks[at];
      const double ox = c.cols[0].lo, oy = c.rows[0].lo;
      b.final = c.kept || c.ready;
      b.kinds = view.kindsVersion(), b.art = &art;
      b.pass = pass;
      // Final pictures and their stand-ins are opaque and meet edge to edge,
      // so the chunk is opaque everywhere: copied, it gives what blending
      // gives, for less.
      if (uk == 1) {
        engine::copyOpaque(dst, b.pic, ox, oy);
        continue;
      }
      engine::DrawImageOptions op;
      op.geoM.translate(ox, oy);
      drawImg(dst, b.pic, &op);
      continue;
    }
    for (int j = 0; j < n; j++) {
      const int y = int(c.cy + n - 1 - j);
      if (y < ymin - 1 || y > ymax + 1) continue;
      for (int i = 0; i < n; i++) {
        const int x = int(c.cx + i);
        if (x < xmin - 1 || x > xmax + 1) continue;
        drawTileIn(dst, view.ground(art, x, y, false), c.cols[size_t(i)], c.rows[size_t(j)]);
      }
    }
  }
  std::vector<Image> dropped;
  for (auto it = view.chunks.begin(); it != view.chunks.end();) {
    if (it->second.pass == pass) {
      ++it;
      continue;
    }
    if (fromBytes && it->second.pic) dropped.push_back(std::move(it->second.pic));
    it = view.chunks.erase(it);
  }
  view.spareChunkPics = std::move(dropped);
}

// The flat ground at cells too large for chunks, while the camera rests and
// every drawn cell's picture is final (opaque whole tiles that meet edge to
// edge): drawn once into a picture of the target's size and copied whole
// while the camera, the kinds and the art stay, so that a still view lists
// one copy rather than each cell's tile. A tile stretched into that picture
// at the target's own place comes out as stretched into the target, and
// opaque tiles give the same bytes over anything. Only over a whole target
// that the map fills. False: the cells are to be drawn one by one.
bool drawRestingFlat(playScene& s, Image& dst, rect R, terrainArt& art, groundView& view, int xmin, int ymin,
                     int xmax, int ymax, const std::vector<tileSpan>& columns) {
  groundView::restingLayer& L = view.layer;
  const engine::IntRect b = dst.bounds(), root = engine::rootBounds(dst);
  if (!flatGroundLayer || uk != 1 || spriteNotes || root.x0 != 0 || root.y0 != 0 || b.x0 != 0 || b.y0 != 0 ||
      b.x1 != root.x1 || b.y1 != root.y1 || R.x != 0 || R.y != 0 || R.w != b.width() || R.h != b.height()) {
    L = {};
    return false;
  }
  uint64_t cam = 1469598103934665603ull;
  auto mix = [&](uint64_t v) { cam = (cam ^ v) * 1099511628211ull; };
  for (double v : {s.cx, s.cy, s.cell, R.w, R.h}) mix(std::bit_cast<uint64_t>(v));
  mix(uint64_t(reinterpret_cast<uintptr_t>(&art)));
  mix(uint64_t(reinterpret_cast<uintptr_t>(dst.data().get())));
  mix(view.kindsVersion());
  if (cam == 0) cam = 1;
  const bool resting = cam == L.last;
  L.last = cam;
  if (resting && L.sig == cam && L.pic) {
    engine::copyOpaque(dst, L.pic, 0, 0);
    return true;
  }
  L.sig = 0;
  if (!resting) {
    L.pic = Image();  // on the move: its memory goes until the camera rests
    return false;
  }
  for (int y = ymin - 1; y <= ymax + 1; y++)
    for (int x = xmin - 1; x <= xmax + 1; x++) {
      (void)view.ground(art, x, y, false);
      if (!view.final(x, y)) return false;
    }
  if (!L.pic || L.pic.width() != b.width() || L.pic.height() != b.height()) {
    engine::PictureKindScope ground(engine::PictureKind::ground);
    L.pic = Image::create(b.width(), b.height());
  }
  if (!L.pic) return false;
  for (int y = ymin - 1; y <= ymax + 1; y++) {
    const tileSpan row = spanOf(s.screenOf(xmin, y, R).y, s.cell);
    for (int x = xmin - 1; x <= xmax + 1; x++)
      drawTileIn(L.pic, view.ground(art, x, y, false), columns[size_t(x - xmin + 1)], row);
  }
  L.sig = cam;
  view.layersBaked++;
  engine::copyOpaque(dst, L.pic, 0, 0);
  return true;
}

}  // namespace

void drawTerrain(playScene& s, Game& g, Image& dst, rect R, const tileSets& sets) {
  static std::vector<tileSpan> columns;  // reused from pass to pass
  terrainArt* art = lookTerrainArt(g);
  const auto [xmin, ymin] = s.cellAt(R.x, R.y + R.h, R);
  const auto [xmax, ymax] = s.cellAt(R.x + R.w, R.y, R);
  if (!art) {
    fillRect(dst, R.x, R.y, R.w, R.h, colGrassA);
    return;
  }
  art->startPass();
  groundView& view = viewGround(false);
  const bool tiles = s.cell >= 10;
  // The flat view at small cells draws its ground a chunk at a time: the grid
  // then covers the chunks of the drawn cells whole.
  const bool chunked = groundChunks && tiles && !s.iso && s.cell <= bakeCellMax && !spriteNotes;
  constexpr int64_t n = game::ChunkSize;
  const int64_t cx0 = floorDiv(int64_t(xmin) - 1, n) * n, cy0 = floorDiv(int64_t(ymin) - 1, n) * n;
  const int64_t cx1 = floorDiv(int64_t(xmax) + 1, n) * n + n - 1, cy1 = floorDiv(int64_t(ymax) + 1, n) * n + n - 1;
  if (chunked)
    view.update(sets, int(cx0 - 1), int(cy0 - 1), int(cx1 + 1), int(cy1 + 1), true);
  else
    view.update(sets, xmin - 2, ymin - 2, xmax + 2, ymax + 2, tiles);
  if (!chunked) view.chunks.clear(), view.spareChunkPics.clear();
  if (!tiles) {
    fillRect(dst, R.x, R.y, R.w, R.h, colGrassA);
  } else if (chunked) {
    drawChunks(s, dst, R, *art, view, xmin, ymin, xmax, ymax, cx0, cy0, cx1, cy1);
  } else {
    // In the flat projection a column's edges are the same in every row and
    // a row's in every column: each is worked out once.
    columns.clear();
    for (int x = xmin - 1; x <= xmax + 1; x++) columns.push_back(spanOf(s.screenOf(x, ymin, R).x, s.cell));
    const bool kept = !s.iso && drawRestingFlat(s, dst, R, *art, view, xmin, ymin, xmax, ymax, columns);
    for (int y = ymin - 1; y <= ymax + 1 && !kept; y++) {
      const tileSpan row = spanOf(s.screenOf(xmin, y, R).y, s.cell);
      for (int x = xmin - 1; x <= xmax + 1; x++) {
        const Image& pic = view.ground(*art, x, y, false);
        if (!s.iso) {
          drawTileIn(dst, pic, columns[size_t(x - xmin + 1)], row);
        } else {
          const pt p = s.screenOf(x, y, R);
          drawTile(dst, pic, p.x, p.y, s.cell);
        }
      }
    }
  }
  const int frame = waterFrame(g.frame);
  for (const groundView::water& w : view.waters) {
    // Only the drawn range's: the chunks' grid reaches further.
    if (w.x < xmin - 1 || w.x > xmax + 1 || w.y < ymin - 1 || w.y > ymax + 1) continue;
    const pt p = s.screenOf(w.x, w.y, R);
    drawTile(dst, art->passPiece(frame, w.piece, w.variant, false), p.x, p.y, s.cell);
  }
}

}  // namespace qm::desk
