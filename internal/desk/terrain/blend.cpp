// Ground kinds from the world's resources, cell variants, the soft blending
// of a cell's ground into its neighbours' and the water autotile pieces.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/desk/terrain/terrain.h"

namespace qm::terrain {

namespace {

// The hashes multiply in unsigned 32-bit arithmetic: the casts come first.
uint32_t cellHash(int x, int y) { return (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u); }

// The tables below are never destroyed: the thread that paints the ground
// aside may still be blending as the program ends.
const fbm& warpX() {
  static const fbm& f = *new fbm(newFBM(4242, 4));
  return f;
}
const fbm& warpY() {
  static const fbm& f = *new fbm(newFBM(5353, 4));
  return f;
}

// Where a tile point samples its cells after the edge warp: the cell pair
// (ix, ix + 1) × (iy, iy + 1) as picture offsets and the fractions between.
struct warped {
  int ix, iy;
  double fx, fy;
};

// A tile pixel's warp ready for blending: which of the four cell squares it
// samples (−1: outside the diamond) and the bilinear weights of its cells
// (ix, iy), (ix + 1, iy), (ix, iy + 1), (ix + 1, iy + 1).
struct blendPoint {
  int quad;
  double w[4];
};

void clampPair(double f, int& i, double& frac) {
  i = static_cast<int>(std::floor(f));
  if (i < -1) {
    i = -1;
    frac = 0;
  } else if (i > 0) {
    i = 0;
    frac = 1;
  } else {
    frac = f - i;
  }
}

warped warpPoint(double u, double v) {
  double a = warpX().at(75 * u, 75 * v), c = warpY().at(75 * u, 75 * v);
  double fx = u - 0.5 + 0.4 * (a - 0.5), fy = v - 0.5 + 0.4 * (c - 0.5);
  warped w;
  clampPair(fx, w.ix, w.fx);
  clampPair(fy, w.iy, w.fy);
  return w;
}

blendPoint pointOf(const warped& p) {
  return {(p.ix + 1) + 2 * (p.iy + 1),
          {(1 - p.fx) * (1 - p.fy), p.fx * (1 - p.fy), (1 - p.fx) * p.fy, p.fx * p.fy}};
}

// The warp is the same for every tile (the noise repeats every 75 px), so
// each projection's points are warped once for the run.
const std::vector<blendPoint>& warpTable(bool iso) {
  static const std::vector<blendPoint>& flat = *new std::vector<blendPoint>([] {
    std::vector<blendPoint> t;
    for (int y = 0; y < flatSize; y++)
      for (int x = 0; x < flatSize; x++) t.push_back(pointOf(warpPoint((x + 0.5) / 75, (y + 0.5) / 75)));
    return t;
  }());
  static const std::vector<blendPoint>& isoT = *new std::vector<blendPoint>([] {
    std::vector<blendPoint> t;
    for (int y = 0; y < isoH; y++)
      for (int x = 0; x < isoW; x++) {
        double b = (x + 0.5 - 56) / 112, c = (y + 0.5 - 28) / 56;
        blendPoint p = pointOf(warpPoint(b - c + 0.5, b + c + 0.5));
        if (!inDiamond(x, y)) p.quad = -1;
        t.push_back(p);
      }
    return t;
  }());
  return iso ? isoT : flat;
}

bool validKind(Kind k) { return k >= 0 && k < 4; }

// The sharpened weights of the kinds in `in` from their shares, and their
// sum: a share of 0.2 or less weighs nothing, 0.8 or more fully. When none
// weighs anything (four shares summing to 1 never give that) the own kind
// weighs 1.
std::array<double, 4> sharpened(const std::array<double, 4>& share, const std::array<bool, 4>& in, Kind own, double& sum) {
  std::array<double, 4> w{};
  sum = 0;
  for (int k = 0; k < 4; k++) {
    if (!in[k]) continue;
    double t = std::clamp((share[k] - 0.5) / 0.6 + 0.5, 0.0, 1.0);
    w[k] = t * t * (3 - 2 * t);
    sum += w[k];
  }
  if (!(sum > 0)) {
    w = {};
    if (validKind(own)) w[own] = 1;
    sum = 1;
  }
  return w;
}

std::array<double, 4> weightsAt(const hood& h, const std::array<bool, 4>& present, const warped& p) {
  std::array<double, 4> share{};
  auto add = [&](int dx, int dy, double w) {
    Kind k = h[dy + 1][dx + 1];
    if (validKind(k)) share[k] += w;
  };
  add(p.ix, p.iy, (1 - p.fx) * (1 - p.fy));
  add(p.ix + 1, p.iy, p.fx * (1 - p.fy));
  add(p.ix, p.iy + 1, (1 - p.fx) * p.fy);
  add(p.ix + 1, p.iy + 1, p.fx * p.fy);
  double sum = 0;
  auto w = sharpened(share, present, h[1][1], sum);
  for (auto& x : w) x /= sum;
  return w;
}

std::array<bool, 4> presentIn(const hood& h) {
  std::array<bool, 4> p{};
  for (const auto& row : h)
    for (Kind k : row)
      if (validKind(k)) p[k] = true;
  return p;
}

// One pixel by the rules of groundWeights and mixGround, over the kinds of
// the four sampled cells only: a kind present elsewhere in the neighbourhood
// has share 0 and so weight 0, and adding or skipping those zeros changes no
// sum. Kinds are taken in ascending order, as the general rule takes them.
void mixedPixel(const Kind* cells, const double* bw, Kind own, const std::array<Pic, 4>& tiles, size_t at,
                uint8_t* out) {
  std::array<double, 4> share{};
  std::array<bool, 4> seen{};
  for (int i = 0; i < 4; i++) {
    if (!validKind(cells[i])) continue;
    share[cells[i]] += bw[i];
    seen[cells[i]] = true;
  }
  double sum = 0;
  auto w = sharpened(share, seen, own, sum);
  double c[3] = {0, 0, 0};
  for (int k = 0; k < 4; k++) {
    if (w[k] <= 0 || !tiles[k]) continue;
    double wk = w[k] / sum;
    const uint8_t* src = &tiles[k]->rgba[at];
    if (wk >= 0.9999) {
      std::copy_n(src, 4, out);
      return;
    }
    for (int i = 0; i < 3; i++) c[i] += wk * src[i];
  }
  for (int i = 0; i < 3; i++) out[i] = static_cast<uint8_t>(std::clamp(std::floor(c[i] + 0.5), 0.0, 255.0));
  out[3] = 255;
}

// One square of cells a pixel can sample, ready for its pixels: the kinds of
// its four cells ascending, each with the cells it covers and its tile.
struct blendQuad {
  Kind cells[4];
  bool same;  // one valid kind on all four cells: the pixel is that kind's tile
  int kinds = 0;
  Kind kind[4];
  int covers[4] = {}, cell[4][4];
  const uint8_t* tile[4];
  // Each cell's place among the kinds (its kind's rank), and whether every
  // cell has a valid kind and every kind a tile: then the square's pixels
  // can take their weights from the shared table below.
  int rank[4];
  bool tabled = true;
};

blendQuad quadOf(const hood& h, int q, const std::array<Pic, 4>& tiles) {
  blendQuad b;
  const int ix = q % 2 - 1, iy = q / 2 - 1;
  Kind* k = b.cells;
  k[0] = h[iy + 1][ix + 1], k[1] = h[iy + 1][ix + 2], k[2] = h[iy + 2][ix + 1], k[3] = h[iy + 2][ix + 2];
  b.same = validKind(k[0]) && k[0] == k[1] && k[0] == k[2] && k[0] == k[3];
  for (Kind kind = 0; kind < 4; kind++) {
    int n = 0;
    for (int i = 0; i < 4; i++)
      if (k[i] == kind) b.cell[b.kinds][n++] = i;
    if (!n) continue;
    b.kind[b.kinds] = kind;
    b.covers[b.kinds] = n;
    b.tile[b.kinds] = tiles[kind] ? tiles[kind]->rgba.data() : nullptr;
    b.tabled &= b.tile[b.kinds] != nullptr;
    for (int i = 0; i < n; i++) b.rank[b.cell[b.kinds][i]] = b.kinds;
    b.kinds++;
  }
  for (int i = 0; i < 4; i++) b.tabled &= validKind(k[i]);
  return b;
}

uint8_t colourByte(double c) { return static_cast<uint8_t>(std::clamp(std::floor(c + 0.5), 0.0, 255.0)); }

// mixedPixel over the quad's kinds only, with the same sums in the same
// order: a share adds its cells' weights in cell order, the sharpened weights
// and the colour add up by ascending kind. The case of no weight at all goes
// the general way.
void quadPixel(const blendQuad& b, const double* bw, Kind own, const std::array<Pic, 4>& tiles, size_t at,
               uint8_t* out) {
  double w[4], sum = 0;
  for (int j = 0; j < b.kinds; j++) {
    double share = bw[b.cell[j][0]];
    for (int m = 1; m < b.covers[j]; m++) share += bw[b.cell[j][m]];
    double t = std::clamp((share - 0.5) / 0.6 + 0.5, 0.0, 1.0);
    w[j] = t * t * (3 - 2 * t);
    sum += w[j];
  }
  if (!(sum > 0)) {
    mixedPixel(b.cells, bw, own, tiles, at, out);
    return;
  }
  double c0 = 0, c1 = 0, c2 = 0;
  for (int j = 0; j < b.kinds; j++) {
    if (w[j] <= 0 || !b.tile[j]) continue;
    const double wk = w[j] / sum;
    const uint8_t* src = b.tile[j] + at;
    if (wk >= 0.9999) {
      std::memcpy(out, src, 4);
      return;
    }
    c0 += wk * src[0];
    c1 += wk * src[1];
    c2 += wk * src[2];
  }
  out[0] = colourByte(c0), out[1] = colourByte(c1), out[2] = colourByte(c2), out[3] = 255;
}

// The weights of a square's pixels depend only on which of its cells share a
// kind and on the order of those kinds (the sums run by ascending kind), not
// on the kinds themselves: tiles with the same pattern share them. For each
// pixel of the square, in picture order: op is the rank whose tile it copies,
// 4 to mix with its weights w[kinds · n … ] (w / sum, 0 for a weightless
// kind), 5 to go the general way (no weight at all).
struct squareWeights {
  int kinds = 0;
  std::vector<uint8_t> op;
  std::vector<double> w;
};

// The tables made so far, by projection, square and pattern. A world's ground
// fills a few dozen of them (tens of KiB each); ForgetBlendTables drops them
// when no world is open, while a blend still running keeps its own share.
std::mutex& weightsMu = *new std::mutex;
std::array<std::shared_ptr<const squareWeights>, 2 * 4 * 256>& weightsMemo =
    *new std::array<std::shared_ptr<const squareWeights>, 2 * 4 * 256>;

std::shared_ptr<const squareWeights> weightsOf(bool iso, int q, const blendQuad& b) {
  const int pattern = b.rank[0] | b.rank[1] << 2 | b.rank[2] << 4 | b.rank[3] << 6;
  std::lock_guard lock(weightsMu);
  auto& slot = weightsMemo[static_cast<size_t>(((iso ? 4 : 0) + q) * 256 + pattern)];
  if (slot) return slot;
  auto t = std::make_shared<squareWeights>();
  t->kinds = b.kinds;
  for (const blendPoint& p : warpTable(iso)) {
    if (p.quad != q) continue;
    double w[4], sum = 0;
    for (int j = 0; j < b.kinds; j++) {
      double share = p.w[b.cell[j][0]];
      for (int m = 1; m < b.covers[j]; m++) share += p.w[b.cell[j][m]];
      double x = std::clamp((share - 0.5) / 0.6 + 0.5, 0.0, 1.0);
      w[j] = x * x * (3 - 2 * x);
      sum += w[j];
    }
    uint8_t op = 4;
    for (int j = 0; j < b.kinds; j++) {
      const double wk = sum > 0 && w[j] > 0 ? w[j] / sum : 0;
      if (op == 4 && wk >= 0.9999) op = static_cast<uint8_t>(j);
      t->w.push_back(wk);
    }
    t->op.push_back(sum > 0 ? op : 5);
  }
  slot = std::move(t);
  return slot;
}

engine::Pixels blend(int variant, const kindFn& kindAt, bool iso) {
  hood h = hoodOf(kindAt);
  auto present = presentIn(h);
  std::array<Pic, 4> tiles;
  for (int k = 0; k < 4; k++)
    if (present[k]) tiles[k] = iso ? GroundTileIso(k, variant) : GroundTile(k, variant);
  engine::Pixels out;
  out.w = iso ? isoW : flatSize;
  out.h = iso ? isoH : flatSize;
  // The kinds of the four cells of each square a pixel can sample, and
  // whether they agree: then that kind weighs 1 and the pixel is its tile's
  // (the general rule gives exactly this, slower). A uniform neighbourhood
  // is its own kind's tile throughout.
  blendQuad quads[4];
  std::shared_ptr<const squareWeights> held[4];
  const squareWeights* weights[4] = {};
  size_t next[4] = {};  // each square's pixels come in picture order
  for (int q = 0; q < 4; q++) {
    quads[q] = quadOf(h, q, tiles);
    if (!quads[q].same && quads[q].tabled) weights[q] = (held[q] = weightsOf(iso, q, quads[q])).get();
  }
  const auto& table = warpTable(iso);
  // Row by row into a row buffer and appended: no pass clears the picture
  // first (every pixel is written; outside the diamond a transparent one).
  const size_t rowBytes = static_cast<size_t>(out.w) * 4;
  out.rgba.reserve(rowBytes * out.h);
  uint8_t row[isoW * 4];
  for (int y = 0; y < out.h; y++) {
    for (int x = 0; x < out.w; x++) {
      const size_t i = static_cast<size_t>(y) * out.w + x, at = i * 4;
      const blendPoint& p = table[i];
      uint8_t* dst = &row[x * 4];
      if (p.quad < 0) {
        std::memset(dst, 0, 4);
        continue;
      }
      const blendQuad& b = quads[p.quad];
      if (b.same) {
        std::memcpy(dst, b.tile[0] + at, 4);
      } else if (const squareWeights* sw = weights[p.quad]) {
        const size_t n = next[p.quad]++;
        const uint8_t op = sw->op[n];
        if (op < 4) {
          std::memcpy(dst, b.tile[op] + at, 4);
        } else if (op == 4) {
          const double* wk = &sw->w[n * size_t(sw->kinds)];
          double c0 = 0, c1 = 0, c2 = 0;
          for (int j = 0; j < b.kinds; j++) {
            if (wk[j] <= 0) continue;
            const uint8_t* src = b.tile[j] + at;
            c0 += wk[j] * src[0];
            c1 += wk[j] * src[1];
            c2 += wk[j] * src[2];
          }
          dst[0] = colourByte(c0), dst[1] = colourByte(c1), dst[2] = colourByte(c2), dst[3] = 255;
        } else {
          quadPixel(b, p.w, h[1][1], tiles, at, dst);
        }
      } else {
        quadPixel(b, p.w, h[1][1], tiles, at, dst);
      }
    }
    out.rgba.insert(out.rgba.end(), row, row + rowBytes);
  }
  return out;
}

}  // namespace

int InfluenceReach(int x, int y) {
  uint32_t h = cellHash(x, y);
  h ^= h >> 13;
  h *= 1540483477u;
  h ^= h >> 15;
  return h % 10 == 0 ? 2 : 1;
}

bool Influenced(int x, int y, const cellFn& isResource) {
  const int r = InfluenceReach(x, y);
  for (int dy = -r; dy <= r; dy++)
    for (int dx = -r; dx <= r; dx++)
      if (isResource(x + dx, y + dy)) return true;
  return false;
}

Kind KindOf(int x, int y, const cellFn& isWater, const cellFn& isIron, const cellFn& isGold) {
  if (Influenced(x, y, isGold)) return gold;
  if (Influenced(x, y, isIron)) return iron;
  if (Influenced(x, y, isWater)) return lush;
  return grass;
}

int TileVariant(int x, int y) { return TileVariant(x, y, picturedGround()); }

int TileVariant(int x, int y, bool pictured) {
  if (pictured) return mod(x, 2) + 2 * mod(y, 2);
  uint32_t h = cellHash(x, y);
  h ^= 83492791u;
  h ^= h >> 15;
  h *= 739982445u;
  h ^= h >> 12;
  h *= 695872825u;
  h ^= h >> 15;
  return static_cast<int>(h & 3);
}

hood hoodOf(const kindFn& kindAt) {
  hood h{};
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) h[dy + 1][dx + 1] = kindAt(dx, dy);
  return h;
}

std::array<double, 4> groundWeights(const hood& h, double u, double v) {
  return weightsAt(h, presentIn(h), warpPoint(u, v));
}

std::array<uint8_t, 4> mixGround(const std::array<const uint8_t*, 4>& colour, const std::array<double, 4>& w) {
  for (int k = 0; k < 4; k++)
    if (w[k] >= 0.9999 && colour[k]) return {colour[k][0], colour[k][1], colour[k][2], colour[k][3]};
  std::array<double, 3> sum{};
  for (int k = 0; k < 4; k++) {
    if (w[k] <= 0 || !colour[k]) continue;
    for (int c = 0; c < 3; c++) sum[c] += w[k] * colour[k][c];
  }
  std::array<uint8_t, 4> out{};
  for (int c = 0; c < 3; c++) out[c] = static_cast<uint8_t>(std::clamp(std::floor(sum[c] + 0.5), 0.0, 255.0));
  out[3] = 255;
  return out;
}

engine::Pixels BlendTile(int variant, const kindFn& kindAt) { return blend(variant, kindAt, false); }

void ForgetBlendTables() {
  std::lock_guard lock(weightsMu);
  for (auto& t : weightsMemo) t.reset();
}
engine::Pixels BlendTileIso(int variant, const kindFn& kindAt) { return blend(variant, kindAt, true); }

namespace {

constexpr struct {
  uint8_t bit;
  int dx, dy;
  const char* name;
} dirs[8] = {{dirN, 0, -1, "N"},  {dirE, 1, 0, "E"},    {dirS, 0, 1, "S"},    {dirW, -1, 0, "W"},
             {dirNE, 1, -1, "NE"}, {dirSE, 1, 1, "SE"}, {dirSW, -1, 1, "SW"}, {dirNW, -1, -1, "NW"}};

// A corner bit only counts when water lies on one of its two sides.
uint8_t canonical(uint8_t m) {
  if (!(m & (dirN | dirE))) m &= ~dirNE;
  if (!(m & (dirE | dirS))) m &= ~dirSE;
  if (!(m & (dirS | dirW))) m &= ~dirSW;
  if (!(m & (dirN | dirW))) m &= ~dirNW;
  return m;
}

}  // namespace

uint8_t MaskOf(const isAtFn& isWaterAt) {
  uint8_t m = 0;
  for (const auto& d : dirs)
    if (isWaterAt(d.dx, d.dy)) m |= d.bit;
  return m;
}

const std::vector<uint8_t>& canonMasks() {
  static const std::vector<uint8_t>& masks = *new std::vector<uint8_t>([] {
    std::vector<uint8_t> v;
    for (int m = 0; m < 256; m++) v.push_back(canonical(static_cast<uint8_t>(m)));
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }());
  return masks;
}

int canonIndex(uint8_t raw) {
  static const std::array<uint8_t, 256> index = [] {
    std::array<uint8_t, 256> t{};
    const auto& m = canonMasks();
    for (int r = 0; r < 256; r++)
      t[r] = static_cast<uint8_t>(std::lower_bound(m.begin(), m.end(), canonical(static_cast<uint8_t>(r))) - m.begin());
    return t;
  }();
  return index[raw];
}

std::string PieceName(int piece) {
  const auto& masks = canonMasks();
  if (piece < 0 || piece >= static_cast<int>(masks.size())) return "";
  uint8_t m = masks[static_cast<size_t>(piece)];
  char num[12];  // room for any int, so the compiler sees no truncation
  std::snprintf(num, sizeof num, "%03d", piece);
  if (m == 0) return std::string(num) + "_alone";
  if (m == 255) return std::string(num) + "_all";
  std::string names;
  for (const auto& d : dirs)
    if (m & d.bit) names += (names.empty() ? "" : "-") + std::string(d.name);
  return std::string(num) + "_" + names;
}

}  // namespace qm::terrain
