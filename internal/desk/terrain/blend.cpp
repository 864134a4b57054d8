// Ground kinds from the world's resources, cell variants, the soft blending
// of a cell's ground into its neighbours' and the water autotile pieces.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "internal/desk/terrain/terrain.h"

namespace qm::terrain {

namespace {

// The hashes multiply in unsigned 32-bit arithmetic: the casts come first.
uint32_t cellHash(int x, int y) { return (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u); }

const fbm& warpX() {
  static const fbm f = newFBM(4242, 4);
  return f;
}
const fbm& warpY() {
  static const fbm f = newFBM(5353, 4);
  return f;
}

// Where a tile point samples its cells after the edge warp: the cell pair
// (ix, ix + 1) × (iy, iy + 1) as picture offsets and the fractions between.
struct warped {
  int ix, iy;
  double fx, fy;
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

// The warp is the same for every tile (the noise repeats every 75 px), so
// each projection's points are warped once for the run.
const std::vector<warped>& warpTable(bool iso) {
  static const std::vector<warped> flat = [] {
    std::vector<warped> t;
    for (int y = 0; y < flatSize; y++)
      for (int x = 0; x < flatSize; x++) t.push_back(warpPoint((x + 0.5) / 75, (y + 0.5) / 75));
    return t;
  }();
  static const std::vector<warped> isoT = [] {
    std::vector<warped> t;
    for (int y = 0; y < isoH; y++)
      for (int x = 0; x < isoW; x++) {
        double b = (x + 0.5 - 56) / 112, c = (y + 0.5 - 28) / 56;
        t.push_back(warpPoint(b - c + 0.5, b + c + 0.5));
      }
    return t;
  }();
  return iso ? isoT : flat;
}

bool validKind(Kind k) { return k >= 0 && k < 4; }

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
  std::array<double, 4> w{};
  double sum = 0;
  for (int k = 0; k < 4; k++) {
    if (!present[k]) continue;
    double t = std::clamp((share[k] - 0.5) / 0.6 + 0.5, 0.0, 1.0);
    w[k] = t * t * (3 - 2 * t);
    sum += w[k];
  }
  if (sum > 0) {
    for (auto& x : w) x /= sum;
  } else {
    w = {};
    if (validKind(h[1][1])) w[h[1][1]] = 1;
  }
  return w;
}

std::array<bool, 4> presentIn(const hood& h) {
  std::array<bool, 4> p{};
  for (const auto& row : h)
    for (Kind k : row)
      if (validKind(k)) p[k] = true;
  return p;
}

bool uniform(const hood& h) {
  for (const auto& row : h)
    for (Kind k : row)
      if (k != h[1][1]) return false;
  return true;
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
  out.rgba.assign(static_cast<size_t>(out.w) * out.h * 4, 0);
  // Every weight of a uniform neighbourhood is its own kind's: its tile, as is.
  const bool same = uniform(h) && validKind(h[1][1]);
  const auto& table = warpTable(iso);
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++) {
      if (iso && !inDiamond(x, y)) continue;
      size_t at = (static_cast<size_t>(y) * out.w + x) * 4;
      if (same) {
        std::copy_n(&tiles[h[1][1]]->rgba[at], 4, &out.rgba[at]);
        continue;
      }
      auto w = weightsAt(h, present, table[static_cast<size_t>(y) * out.w + x]);
      std::array<const uint8_t*, 4> col{};
      for (int k = 0; k < 4; k++)
        if (tiles[k]) col[k] = &tiles[k]->rgba[at];
      auto c = mixGround(col, w);
      std::copy_n(c.data(), 4, &out.rgba[at]);
    }
  return out;
}

}  // namespace

bool Influenced(int x, int y, const cellFn& isResource) {
  uint32_t h = cellHash(x, y);
  h ^= h >> 13;
  h *= 1540483477u;
  h ^= h >> 15;
  int r = h % 10 == 0 ? 2 : 1;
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

int TileVariant(int x, int y) {
  if (picturedGround()) return mod(x, 2) + 2 * mod(y, 2);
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
  static const std::vector<uint8_t> masks = [] {
    std::vector<uint8_t> v;
    for (int m = 0; m < 256; m++) v.push_back(canonical(static_cast<uint8_t>(m)));
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }();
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
  char num[8];
  std::snprintf(num, sizeof num, "%03d", piece);
  if (m == 0) return std::string(num) + "_alone";
  if (m == 255) return std::string(num) + "_all";
  std::string names;
  for (const auto& d : dirs)
    if (m & d.bit) names += (names.empty() ? "" : "-") + std::string(d.name);
  return std::string(num) + "_" + names;
}

}  // namespace qm::terrain
