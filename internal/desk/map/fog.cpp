// Four-lane doubles pass through the colour pass's templates (and
// fogStraight) only inlined into code built for AVX2, so GCC's note on how a
// function built without it would pass them does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "internal/desk/map/fog.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

#include "core/game/map.h"
#include "engine/image_write.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"
#include "platform/platform.h"

namespace qm::desk {

namespace {

constexpr float fogKernel[5] = {0.06f, 0.24f, 0.40f, 0.24f, 0.06f};
constexpr RGBA fogDeep{12, 15, 28, 255}, fogLight{70, 81, 110, 255};

constexpr uint32_t fogK1 = 374761393u, fogK2 = 668265263u, fogK3 = 1274126177u;

inline float fogLattice(uint32_t i, uint32_t j) {
  uint32_t h = i * fogK1 + j * fogK2;
  h = (h ^ (h >> 13)) * fogK3;
  h ^= h >> 16;
  return float(h % 65536u) / 65535.0f;
}

// The layer's inner loops work on four floats or two doubles at a time, in
// the compiler's portable vector types (SSE2 on x86-64, NEON on arm64); each
// lane does exactly the scalar steps, so the pixels stay the same.
typedef float fogF4 __attribute__((vector_size(16)));
typedef int32_t fogI4 __attribute__((vector_size(16)));
typedef uint32_t fogU4 __attribute__((vector_size(16)));
typedef double fogD2 __attribute__((vector_size(16)));
typedef int64_t fogL2 __attribute__((vector_size(16)));
typedef int32_t fogI2 __attribute__((vector_size(8)));

// The layer's paint is also built for AVX2 and picked at load by the
// processor: its 32-bit multiplies (the lattice's hash) are one instruction
// there instead of SSE2's five. The target leaves FMA out, so every lane
// still rounds each step as the scalar code does and the bytes stay the same.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FOG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FOG_CLONES
#endif

inline fogF4 fogLoad(const float* p) {
  fogF4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void fogStore(float* p, fogF4 v) { std::memcpy(p, &v, sizeof v); }

// The lattice values of four hashes i·K1 + j·K2.
inline fogF4 fogLattice4(fogU4 h) {
  h = (h ^ (h >> 13)) * fogK3;
  h ^= h >> 16;
  const fogF4 x = __builtin_convertvector(fogI4(h & 0xffffu), fogF4) * (1.0f / 65536);
  return x + x * (1.0f / 65535);  // as fogUnit does
}

// The floors of four values of magnitude below 2^30, and what is left over.
inline fogI4 fogFloor4(fogF4 x, fogF4& rest) {
  fogI4 i = __builtin_convertvector(x, fogI4);
  i += fogI4(x < __builtin_convertvector(i, fogF4));  // truncation rounded a negative up
  rest = x - __builtin_convertvector(i, fogF4);
  return i;
}

// The time terms of the three octaves and each octave's point for a sample
// (fx, fy), for one float or four.
struct fogDrift {
  float t, t06, t14, t08, t11;
  explicit fogDrift(float t) : t(t), t06(0.6f * t), t14(1.4f * t), t08(0.8f * t), t11(1.1f * t) {}
  template <int O, class F>
  F x(F fx) const {
    if constexpr (O == 0) return 0.8f * fx + t;
    if constexpr (O == 1) return 1.9f * fx - t14 + 17.0f;
    return 4.3f * fx + t08 + 31.0f;
  }
  template <int O, class F>
  F y(F fy) const {
    if constexpr (O == 0) return 0.8f * fy - t06;
    if constexpr (O == 1) return 1.9f * fy + t + 5.0f;
    return 4.3f * fy - t11 + 9.0f;
  }
  // Whether every octave's x (or y) stays within the vector noise's range;
  // the octaves grow with fx and fy, so a run's ends bound it.
  bool fitsX(float fx) const { return fogSmall(x<0>(fx)) && fogSmall(x<1>(fx)) && fogSmall(x<2>(fx)); }
  bool fitsY(float fy) const { return fogSmall(y<0>(fy)) && fogSmall(y<1>(fy)) && fogSmall(y<2>(fy)); }
  static bool fogSmall(float v) { return std::fabs(v) < 1073741824.0f; }
  // The plain noise at one sample.
  float at(float fx, float fy) const {
    return 0.5f * fogNoise(x<0>(fx), y<0>(fy)) + 0.32f * fogNoise(x<1>(fx), y<1>(fy)) +
           0.18f * fogNoise(x<2>(fx), y<2>(fy));
  }
};

// v = base + 0.7·(noise − 0.5) of n points, n a multiple of four; base is overwritten by v.
inline void fogMix(float* base, const float* o1, const float* o2, const float* o3, int n, float* noise) {
  for (int k = 0; k < n; k += 4) {
    const fogF4 nz = 0.5f * fogLoad(o1 + k) + 0.32f * fogLoad(o2 + k) + 0.18f * fogLoad(o3 + k);
    fogStore(noise + k, nz);
    fogStore(base + k, fogLoad(base + k) + 0.7f * (nz - 0.5f));
  }
}

// In the flat view an octave's x follows the column and its y the row: the
// columns' lattice terms are worked out once a frame, and each lattice row's
// interpolation along x, v(ix, j) + (v(ix + 1, j) − v(ix, j))·sx, serves
// every layer row between it and the next.
struct fogColumns {
  uint32_t* ixK1;  // ix·K1
  float* sx;       // the smoothed fraction
  // From n sample xs (Y: ys, the tables then holding iy·K2 and sy).
  template <int O, bool Y = false>
  void fill(const float* xs, int n, const fogDrift& d) {
    for (int k = 0; k < n; k += 4) {
      fogF4 u;
      const fogF4 at = fogLoad(xs + k);
      const fogI4 ix = fogFloor4(Y ? d.y<O>(at) : d.x<O>(at), u);
      const fogU4 h = fogU4(ix) * (Y ? fogK2 : fogK1);
      std::memcpy(ixK1 + k, &h, sizeof h);
      fogStore(sx + k, u * u * (3.0f - 2.0f * u));
    }
  }
  void latticeRow(int n, int32_t j, float* out) const {
    const uint32_t jK2 = uint32_t(j) * fogK2;
    for (int k = 0; k < n; k += 4) {
      fogU4 h;
      std::memcpy(&h, ixK1 + k, sizeof h);
      h += jK2;
      const fogF4 v0 = fogLattice4(h), v1 = fogLattice4(h + fogK1);
      fogStore(out + k, v0 + (v1 - v0) * fogLoad(sx + k));
    }
  }
};

// Two rows of n floats keyed by a row number; the layer's rows walk the
// lattice (and the grid) in one direction, so neighbours share theirs.
struct fogRowPair {
  float* slot[2];
  int64_t key[2] = {INT64_MIN, INT64_MIN};
  template <class Fill>
  const float* get(int64_t want, int64_t keep, Fill fill) {
    for (int i = 0; i < 2; i++)
      if (key[i] == want) return slot[i];
    const int i = key[0] == keep ? 1 : 0;
    key[i] = want;
    fill(want, slot[i]);
    return slot[i];
  }
};

// r0 and r1 blended by sy as the noise's last step, n a multiple of four.
inline void fogBlendRows(const float* r0, const float* r1, float sy, int n, float* out) {
  for (int k = 0; k < n; k += 4) fogStore(out + k, sy * fogLoad(r1 + k) + (1.0f - sy) * fogLoad(r0 + k));
}

// The noise of one octave along a row of the isometric view from its
// diagonals' tables (x) and anti-diagonals' (y), n a multiple of four.
inline void fogDiagonalOctave(const fogColumns& dx, const fogColumns& ay, int k0, int m0, int n, float* out) {
  for (int i = 0; i < n; i += 4) {
    fogU4 hx, hy;
    std::memcpy(&hx, dx.ixK1 + k0 + i, sizeof hx);
    std::memcpy(&hy, ay.ixK1 + m0 + i, sizeof hy);
    const fogF4 sx = fogLoad(dx.sx + k0 + i), sy = fogLoad(ay.sx + m0 + i);
    const fogU4 h = hx + hy;
    const fogF4 v00 = fogLattice4(h), v10 = fogLattice4(h + fogK1);
    const fogF4 v01 = fogLattice4(h + fogK2), v11 = fogLattice4(h + fogK1 + fogK2);
    fogStore(out + i, sy * (v01 + (v11 - v01) * sx) + (1.0f - sy) * (v00 + (v10 - v00) * sx));
  }
}

// The grid's value at four points of an isometric row from the diagonals'
// (dGrid) and anti-diagonals' (aGrid) offsets in corners and fractions: each lane's four
// cells fetched at once from corners, the rest on four lanes.
inline fogF4 fogGridAt4(const fogColumns& dGrid, const fogColumns& aGrid, const float* corners, int k, int m) {
  fogU4 ix, iy;
  std::memcpy(&ix, dGrid.ixK1 + k, sizeof ix);
  std::memcpy(&iy, aGrid.ixK1 + m, sizeof iy);
  const fogU4 at = iy + ix;  // the offsets of the cell's column and row in corners
  const fogF4 ax = fogLoad(dGrid.sx + k), ay = fogLoad(aGrid.sx + m);
  fogF4 q[4];
  for (int l = 0; l < 4; l++) std::memcpy(&q[l], corners + at[l], sizeof q[l]);
  // The four lanes' corners turned into each corner's four lanes.
  const fogF4 t0 = __builtin_shuffle(q[0], q[1], fogI4{0, 4, 1, 5});
  const fogF4 t1 = __builtin_shuffle(q[2], q[3], fogI4{0, 4, 1, 5});
  const fogF4 t2 = __builtin_shuffle(q[0], q[1], fogI4{2, 6, 3, 7});
  const fogF4 t3 = __builtin_shuffle(q[2], q[3], fogI4{2, 6, 3, 7});
  const fogF4 A = __builtin_shuffle(t0, t1, fogI4{0, 1, 4, 5}), B = __builtin_shuffle(t0, t1, fogI4{2, 3, 6, 7});
  const fogF4 C = __builtin_shuffle(t2, t3, fogI4{0, 1, 4, 5}), D = __builtin_shuffle(t2, t3, fogI4{2, 3, 6, 7});
  return (1.0f - ay) * (A * (1.0f - ax) + B * ax) + ay * (C * (1.0f - ax) + D * ax);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FOG_WIDE 1
// The isometric row's steps on eight lanes (four doubles) where AVX2 is at
// hand: each lane does the four-lane code's steps in its order (no FMA), so
// the values are the same. Only functions built for AVX2 take or return
// these vectors.
typedef float fogF8 __attribute__((vector_size(32)));
typedef int32_t fogI8 __attribute__((vector_size(32)));
typedef uint32_t fogU8 __attribute__((vector_size(32)));
typedef double fogD4 __attribute__((vector_size(32)));
#endif

bool fogWideAllowed = true;
bool fogRowsAllowed = true, fogPointsAlways = false;
fogPaintFacts fogLast;

#ifdef FOG_WIDE

// fogLattice4's steps.
__attribute__((target("avx2"), always_inline)) inline fogF8 fogLattice8(fogU8 h) {
  h = (h ^ (h >> 13)) * fogK3;
  h ^= h >> 16;
  const fogF8 x = __builtin_convertvector(fogI8(h & 0xffffu), fogF8) * (1.0f / 65536);
  return x + x * (1.0f / 65535);
}

// One octave's noise on eight lanes from its diagonals' tables (hx, sx) and
// anti-diagonals' (hy, sy): fogDiagonalOctave's steps.
__attribute__((target("avx2"), always_inline)) inline fogF8 fogOctave8(const uint32_t* hx, const uint32_t* hy,
                                                                      const float* sxs, const float* sys) {
  fogU8 a, b;
  fogF8 sx, sy;
  std::memcpy(&a, hx, sizeof a);
  std::memcpy(&b, hy, sizeof b);
  std::memcpy(&sx, sxs, sizeof sx);
  std::memcpy(&sy, sys, sizeof sy);
  const fogU8 h = a + b;
  const fogF8 v00 = fogLattice8(h), v10 = fogLattice8(h + fogK1);
  const fogF8 v01 = fogLattice8(h + fogK2), v11 = fogLattice8(h + fogK1 + fogK2);
  return sy * (v01 + (v11 - v01) * sx) + (1.0f - sy) * (v00 + (v10 - v00) * sx);
}

// The inverse of an odd multiplier modulo 2^32 (Newton's steps, each
// doubling the bits that are right).
constexpr uint32_t fogInverse(uint32_t a) {
  uint32_t x = a;  // right to 3 bits for an odd a
  for (int i = 0; i < 5; i++) x *= 2 - a * x;
  return x;
}
static_assert(fogK1 * fogInverse(fogK1) == 1 && fogK2 * fogInverse(fogK2) == 1);

// The first octave's lattice steps slowly across the view (a lattice cell
// holds about 15 of its pixels at the usual zooms), so it is worked out from
// its lattice rows' interpolations along the diagonals, made once a frame:
// for each lattice row r that the view's anti-diagonals reach and each
// diagonal k,
//   H[r][k] = v(ix(k), r) + (v(ix(k) + 1, r) − v(ix(k), r))·sx(k),
// fogOctave8's first two steps, so that a pixel's octave is
// sy·H[r + 1][k] + (1 − sy)·H[r][k], its last: the same values. Eight lanes of
// a row reach at most two lattice rows, whose H rows are read whole and
// picked per lane; the lattice itself is hashed once a point. (The other
// octaves step two and five times as fast: their rows cost more to make and
// to pick from than hashing each pixel's corners.)
struct fogOctaveRows {
  const float* h = nullptr;      // rows of stride floats from the view's first lattice row
  size_t stride = 0;
  const int32_t* row = nullptr;  // per anti-diagonal: its lattice row, less the first
  const int32_t* low = nullptr;  // per anti-diagonal m: the least row of m to m + 7
  const float* sy = nullptr;     // per anti-diagonal: the smoothed fraction
};

// The rows of an octave from its diagonals' (dx) and anti-diagonals' (ay)
// tables of n entries each (n a multiple of four), kept in store and ints;
// false when eight lanes of a row reach more than two lattice rows or eight
// diagonals more than seven columns (a small zoom), or the lattice is large.
__attribute__((target("avx2"))) bool fogBuildOctaveRows(const fogColumns& dx, const fogColumns& ay, int n,
                                                         std::vector<float>& store, std::vector<int32_t>& ints,
                                                         fogOctaveRows& out) {
  if (n < 8) return false;
  // The tables hold ix·K1 and iy·K2; the multipliers are odd, so their
  // inverses give ix and iy back (whose magnitudes stay below 2^30).
  constexpr uint32_t invX = fogInverse(fogK1), invY = fogInverse(fogK2);
  const size_t un = size_t(n);
  ints.resize(4 * un);
  int32_t *ix = ints.data(), *row = ix + un, *low = row + un, *dxs = low + un;
  int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
  for (size_t k = 0; k < un; k++) {
    ix[k] = int32_t(dx.ixK1[k] * invX), row[k] = int32_t(ay.ixK1[k] * invY);
    x0 = std::min(x0, ix[k]), x1 = std::max(x1, ix[k]), y0 = std::min(y0, row[k]), y1 = std::max(y1, row[k]);
  }
  const int64_t cols = int64_t(x1) - x0 + 2, rows = int64_t(y1) - y0 + 2;
  if (cols > 4096 || rows > 4096) return false;
  for (size_t k = 0; k < un; k++) ix[k] -= x0, row[k] -= y0;
  // Each group of eight diagonals reads its lattice values from a window of
  // eight from its first one's column.
  for (size_t k = 0; k + 8 <= un; k += 8)
    for (size_t l = 0; l < 8; l++) {
      dxs[k + l] = ix[k + l] - ix[k];
      if (dxs[k + l] < 0 || dxs[k + l] > 6) return false;
    }
  for (size_t m = 0; m + 8 <= un; m++) {
    const auto [lo, hi] = std::minmax_element(row + m, row + m + 8);
    if (*hi - *lo > 1) return false;
    low[m] = *lo;
  }
  const size_t wp = (size_t(cols) + 7 + 7) & ~size_t(7), stride = (un + 7) & ~size_t(7);
  // The row past the last a lane picks is read too.
  store.resize(size_t(rows) * wp + size_t(rows + 1) * stride);
  float *lat = store.data(), *h = lat + size_t(rows) * wp;
  // The lattice: row r, column c is v(x0 + c, y0 + r).
  const fogU8 step = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int64_t r = 0; r < rows; r++) {
    const uint32_t rK2 = uint32_t(y0 + int32_t(r)) * fogK2;
    for (size_t c = 0; c < wp; c += 8) {
      const fogU8 h8 = (uint32_t(x0) + uint32_t(c) + step) * fogK1 + rK2;
      const fogF8 v = fogLattice8(h8);
      std::memcpy(lat + size_t(r) * wp + c, &v, sizeof v);
    }
  }
  for (int64_t r = 0; r < rows; r++) {
    const float* lr = lat + size_t(r) * wp;
    float* hr = h + size_t(r) * stride;
    size_t k = 0;
    for (; k + 8 <= un; k += 8) {
      const __m256 window = _mm256_loadu_ps(lr + ix[k]);
      __m256i d;
      std::memcpy(&d, dxs + k, sizeof d);
      const fogF8 v0 = fogF8(_mm256_permutevar8x32_ps(window, d));
      const fogF8 v1 = fogF8(_mm256_permutevar8x32_ps(window, _mm256_add_epi32(d, _mm256_set1_epi32(1))));
      fogF8 sx;
      std::memcpy(&sx, dx.sx + k, sizeof sx);
      const fogF8 v = v0 + (v1 - v0) * sx;
      std::memcpy(hr + k, &v, sizeof v);
    }
    for (; k < un; k++) hr[k] = lr[ix[k]] + (lr[ix[k] + 1] - lr[ix[k]]) * dx.sx[k];
  }
  out = {h, stride, row, low, ay.sx};
  return true;
}

// An octave's noise at eight lanes of a row, diagonal k and anti-diagonal m,
// from its rows: three rows read, each lane's two picked.
__attribute__((target("avx2"), always_inline)) inline fogF8 fogOctaveFromRows8(const fogOctaveRows& o, int k, int m) {
  const int32_t lo = o.low[m];
  __m256i r;
  std::memcpy(&r, o.row + m, sizeof r);
  const __m256i d = _mm256_sub_epi32(r, _mm256_set1_epi32(lo));
  const float* p = o.h + size_t(lo) * o.stride + size_t(k);
  const __m256 r0 = _mm256_loadu_ps(p), r1 = _mm256_loadu_ps(p + o.stride), r2 = _mm256_loadu_ps(p + 2 * o.stride);
  const __m256 up = _mm256_castsi256_ps(_mm256_cmpgt_epi32(d, _mm256_setzero_si256()));  // the lane's row is lo + 1
  const __m256 lower = _mm256_blendv_ps(r0, r1, up), upper = _mm256_blendv_ps(r1, r2, up);
  fogF8 sy;
  std::memcpy(&sy, o.sy + m, sizeof sy);
  return sy * fogF8(upper) + (1.0f - sy) * fogF8(lower);
}

// The corners of lanes l and l + 4 from their offsets (column ix, row iy) in one register.
__attribute__((target("avx2"), always_inline)) inline __m256 fogCornerPair(const float* corners, const uint32_t* ix,
                                                                          const uint32_t* iy, int l) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(corners + (ix[l] + iy[l]))),
                              _mm_loadu_ps(corners + (ix[l + 4] + iy[l + 4])), 1);
}

// An isometric row's grid values (fogGridAt4's steps), its three octaves
// and fogMix's steps, n a multiple of four; oct holds three rows of scratch
// for the last four. Each part is its own pass over the row, so that its
// values stay in registers: the noise's sum is built in its order, 0.5·o0,
// then plus 0.32·o1, then plus 0.18·o2.
__attribute__((target("avx2"))) void fogDiagonalRow8(const fogColumns& dGrid, const fogColumns& aGrid,
                                                      const float* corners, const fogColumns* dOct,
                                                      const fogColumns* aOct, const fogOctaveRows* rows0,
                                                      int k0, int m0, int n, float* base, float* noise,
                                                      float* const* oct) {
  const int n8 = n & ~7;
  {
    // The grid's cells: each lane's corners read at once (the tables hold
    // the offsets of its column and row in corners), its eight lanes' put in
    // order by unpacking within the halves of a register, lanes l and l + 4
    // sharing one.
    const uint32_t *ix = dGrid.ixK1 + k0, *iy = aGrid.ixK1 + m0;
    const float *axs = dGrid.sx + k0, *ays = aGrid.sx + m0;
    for (int i = 0; i < n8; i += 8) {
      const __m256 q0 = fogCornerPair(corners, ix + i, iy + i, 0), q1 = fogCornerPair(corners, ix + i, iy + i, 1);
      const __m256 q2 = fogCornerPair(corners, ix + i, iy + i, 2), q3 = fogCornerPair(corners, ix + i, iy + i, 3);
      fogF8 ax, ay;
      std::memcpy(&ax, axs + i, sizeof ax);
      std::memcpy(&ay, ays + i, sizeof ay);
      const __m256 t0 = _mm256_unpacklo_ps(q0, q1), t1 = _mm256_unpacklo_ps(q2, q3);
      const __m256 t2 = _mm256_unpackhi_ps(q0, q1), t3 = _mm256_unpackhi_ps(q2, q3);
      const __m256d u0 = _mm256_castps_pd(t0), u1 = _mm256_castps_pd(t1), u2 = _mm256_castps_pd(t2),
                    u3 = _mm256_castps_pd(t3);
      const fogF8 A = fogF8(_mm256_unpacklo_pd(u0, u1)), B = fogF8(_mm256_unpackhi_pd(u0, u1));
      const fogF8 C = fogF8(_mm256_unpacklo_pd(u2, u3)), D = fogF8(_mm256_unpackhi_pd(u2, u3));
      const fogF8 b = (1.0f - ay) * (A * (1.0f - ax) + B * ax) + ay * (C * (1.0f - ax) + D * ax);
      std::memcpy(base + i, &b, sizeof b);
    }
  }
  // The first octave from its rows where they were made, else hashed.
  if (rows0) {
    for (int i = 0; i < n8; i += 8) {
      const fogF8 nz = 0.5f * fogOctaveFromRows8(*rows0, k0 + i, m0 + i);
      std::memcpy(noise + i, &nz, sizeof nz);
    }
  } else {
    const uint32_t *hx = dOct[0].ixK1 + k0, *hy = aOct[0].ixK1 + m0;
    const float *sx = dOct[0].sx + k0, *sy = aOct[0].sx + m0;
    for (int i = 0; i < n8; i += 8) {
      const fogF8 nz = 0.5f * fogOctave8(hx + i, hy + i, sx + i, sy + i);
      std::memcpy(noise + i, &nz, sizeof nz);
    }
  }
  {
    const uint32_t *hx = dOct[1].ixK1 + k0, *hy = aOct[1].ixK1 + m0;
    const float *sx = dOct[1].sx + k0, *sy = aOct[1].sx + m0;
    for (int i = 0; i < n8; i += 8) {
      fogF8 nz;
      std::memcpy(&nz, noise + i, sizeof nz);
      nz = nz + 0.32f * fogOctave8(hx + i, hy + i, sx + i, sy + i);
      std::memcpy(noise + i, &nz, sizeof nz);
    }
  }
  {
    const uint32_t *hx = dOct[2].ixK1 + k0, *hy = aOct[2].ixK1 + m0;
    const float *sx = dOct[2].sx + k0, *sy = aOct[2].sx + m0;
    for (int i = 0; i < n8; i += 8) {
      fogF8 nz, b;
      std::memcpy(&nz, noise + i, sizeof nz);
      std::memcpy(&b, base + i, sizeof b);
      nz = nz + 0.18f * fogOctave8(hx + i, hy + i, sx + i, sy + i);
      b = b + 0.7f * (nz - 0.5f);
      std::memcpy(noise + i, &nz, sizeof nz);
      std::memcpy(base + i, &b, sizeof b);
    }
  }
  if (n8 == n) return;
  for (int r = n8; r < n; r += 4) fogStore(base + r, fogGridAt4(dGrid, aGrid, corners, k0 + r, m0 + r));
  for (int o = 0; o < 3; o++) fogDiagonalOctave(dOct[o], aOct[o], k0 + n8, m0 + n8, n - n8, oct[o]);
  fogMix(base + n8, oct[0], oct[1], oct[2], n - n8, noise + n8);
}

// An isometric row's points (cx + (col − q), cy + (−col − q)) as floats,
// and which of its first bw differ from their diagonal's and anti-diagonal's
// (dX from k0, aY from m0); n a multiple of four. Whether any does.
__attribute__((target("avx2"))) bool fogRowPoints8(const double* col, double cx, double cy, double q, const float* dX,
                                                    const float* aY, int bw, int n, float* xs, float* ys,
                                                    uint32_t* odd) {
  fogI4 any = {};
  for (int i = 0; i < n; i += 4) {
    fogD4 c;
    std::memcpy(&c, col + i, sizeof c);
    const fogF4 x = __builtin_convertvector(cx + (c - q), fogF4), y = __builtin_convertvector(cy + (-c - q), fogF4);
    fogStore(xs + i, x), fogStore(ys + i, y);
    const fogI4 lane = fogI4{0, 1, 2, 3} + i;
    const fogI4 differ = ((x != fogLoad(dX + i)) | (y != fogLoad(aY + i))) & (lane < bw);
    std::memcpy(odd + i, &differ, sizeof differ);
    any |= differ;
  }
  return (any[0] | any[1] | any[2] | any[3]) != 0;
}
#endif

// What the colour pass needs of the look.
struct fogTint {
  double d;             // the density
  double lo[3], up[3];  // the deep colour and the light one's difference from it
};

fogTint fogTintOf(RGBA deep, RGBA light, double density) {
  fogTint c;
  c.d = density;
  const uint8_t lo[3] = {deep.r, deep.g, deep.b}, up[3] = {light.r, light.g, light.b};
  for (int k = 0; k < 3; k++) c.lo[k] = double(lo[k]), c.up[k] = double(up[k]) - double(lo[k]);
  return c;
}

// The colour pass works on two doubles, or four under AVX2: D the lanes'
// doubles, L their masks (64-bit) and I their 32-bit integers. Every lane
// does the same steps, so the bytes are the same on either.
template <class D>
struct fogLanes;
template <>
struct fogLanes<fogD2> {
  using L = fogL2;
  using I = fogI2;
};
#ifdef FOG_WIDE
typedef int64_t fogL4 __attribute__((vector_size(32)));
template <>
struct fogLanes<fogD4> {
  using L = fogL4;
  using I = fogI4;
};
#endif

template <class D, class L = typename fogLanes<D>::L>
[[gnu::always_inline]] inline D fogPick(const L& when, const D& yes, const D& no) {
  return D((when & L(yes)) | (~when & L(no)));
}
// fogSmooth on every lane, without branches.
template <class D>
[[gnu::always_inline]] inline D fogSmoothLanes(const D& v, double lo, double span) {
  const D e = (v - lo) / span;
  const D r = fogPick(v >= lo + span, D{} + 1.0, e * e * (3.0 - 2.0 * e));
  return fogPick(v <= lo, D{}, r);
}

// The colour pass's steps, shared by it and by the check of fogShades' spans.
// The hue between the two colours from the noise and the edge's wash.
template <class D>
[[gnu::always_inline]] inline D fogHue(const D& nd, const D& wash) {
  const D h = 0.12 + 1.5 * (nd - 0.3) + wash;
  return fogPick(h < 0.0, D{}, fogPick(h > 1.0, D{} + 1.0, h));
}
// The intensity from the noise and the alpha's smooth step, at least 0.
template <class D>
[[gnu::always_inline]] inline D fogIntensity(const D& nd, const D& a, const fogTint& c) {
  const D I = (c.d - 0.06 + 0.12 * nd) * a;
  return fogPick(0.0 < I, I, D{});
}
// The integer part of a value in [0, 255], through 32-bit integers (the
// vector units convert those, not 64-bit ones: the same part).
template <class D>
[[gnu::always_inline]] inline D fogWhole(const D& v) {
  return __builtin_convertvector(__builtin_convertvector(v, typename fogLanes<D>::I), D);
}
// The alpha byte of an intensity, and a channel's premultiplied byte.
template <class D>
[[gnu::always_inline]] inline D fogAlphaOf(const D& I) {
  return fogWhole(fogPick(255.0 * I < 255.0, 255.0 * I, D{} + 255.0));
}
template <class D>
[[gnu::always_inline]] inline D fogPreOf(const D& colI) {
  return fogWhole(fogPick(colI < 255.0, colI, D{} + 255.0));
}

// The colour and alpha of each lane's pixel, packed as the bytes R, G, B, A.
template <class D>
[[gnu::always_inline]] inline typename fogLanes<D>::I fogColourLanes(const D& v, const D& nd, const fogTint& c) {
  using L = typename fogLanes<D>::L;
  using I32 = typename fogLanes<D>::I;
  constexpr int n = sizeof(D) / sizeof(double);
  const L edge = ~((v <= 0.3) | (v >= 0.3 + 0.48)), clear = v <= 0.3;
  bool anyEdge = false, allClear = true;
  for (int l = 0; l < n; l++) anyEdge |= edge[l] != 0, allClear &= clear[l] != 0;
  // Where the fog is full or absent at every lane both smooth steps are 0
  // or 1 and the edge term is 0.
  D a, wash;
  if (!anyEdge) {
    a = fogPick(v >= 0.3 + 0.48, D{} + 1.0, D{});
    wash = D{};
  } else {
    a = fogSmoothLanes(v, 0.3, 0.48);
    wash = fogSmoothLanes(a, 0.02, 0.28) * (1.0 - a) * 0.35;
  }
  const D h = fogHue(nd, wash);
  auto byte = [](const D& v) { return __builtin_convertvector(v, I32); };  // the integer part
  // Where the fog is absent at every lane the intensity is 0, and so is the
  // alpha: the bytes are the colour itself (as the selects below give).
  if (allClear)
    return byte(c.lo[0] + c.up[0] * h) | byte(c.lo[1] + c.up[1] * h) << 8 | byte(c.lo[2] + c.up[2] * h) << 16;
  const D I = fogIntensity(nd, a, c);
  // The fog's bytes are the colour premultiplied by I and 255·I, each cut
  // to 255: where I passes 1 the alpha is full and the colour grows with I.
  // The engine blends straight colours, so each colour byte written is the
  // one that the alpha scales back to the premultiplied byte; where the
  // alpha is 0 it keeps the colour itself, so the filtered edge of a cloud
  // does not darken towards black.
  const D al = fogAlphaOf(I);
  const L some = al > 0.0;
  const D per = 255.0 / fogPick(some, al, D{} + 1.0);
  auto channel = [&](int k) {
    const D col = c.lo[k] + c.up[k] * h;  // within the two colours
    const D pre = fogPreOf(col * I);
    const D out = fogStraight(pre, per);
    return byte(fogPick(some, fogPick(out < 255.0, out, D{} + 255.0), col));
  };
  return channel(0) | channel(1) << 8 | channel(2) << 16 | byte(al) << 24;
}
[[gnu::always_inline]] inline fogI2 fogColour2(fogD2 v, fogD2 nd, const fogTint& c) { return fogColourLanes(v, nd, c); }

// Whether every noise value from nd[0] to nd[1] gives a full pixel the same
// bytes. Each step from the noise to the hue, to a channel's colour and to
// the intensity is monotonic (rounding keeps order, the colour runs one way
// with the hue), so the alpha is the same throughout if it is at both ends;
// with an alpha, each channel's byte follows from its premultiplied byte,
// and the product of colour and intensity (both at least 0) lies between
// the products of their least and of their greatest values; without one,
// the byte is the colour's own, monotonic.
bool fogFullSpanHolds(fogD2 nd, const fogTint& c) {
  const fogD2 h = fogHue(nd, fogD2{}), I = fogIntensity(nd, fogD2{} + 1.0, c), al = fogAlphaOf(I);
  if (al[0] != al[1]) return false;
  for (int k = 0; k < 3; k++) {
    const fogD2 col = c.lo[k] + c.up[k] * h;
    if (al[0] == 0.0) {
      if (int(col[0]) != int(col[1])) return false;
      continue;
    }
    const fogD2 ends = {std::min(col[0], col[1]) * I[0], std::max(col[0], col[1]) * I[1]};
    const fogD2 pre = fogPreOf(ends);
    if (pre[0] != pre[1]) return false;
  }
  return true;
}

// n pixels (a multiple of four) from v (base and noise) and the noise into
// RGBA bytes: from the kept spans where a pair's pixels are clear or full and
// their spans hold, else worked out.
FOG_CLONES void fogColourRow(const float* vs, const float* noise, int n, const fogTint& c, const fogShades& kept,
                             uint8_t* px) {
  static_assert(std::endian::native == std::endian::little, "R is a lane's low byte");
  const fogF4 top = fogF4{} + kept.clearTop, from = fogF4{} + kept.fullFrom;
  const uint32_t* spans = kept.px.data();
  for (int k = 0; k < n; k += 4) {
    const fogF4 v = fogLoad(vs + k), nz = fogLoad(noise + k);
    const fogI4 full = v >= from, use = ((v <= top) | full) & (nz >= 0.0f) & (nz < 1.0f);
    // A lane not answered looks up span 0, its noise taken as 0.
    const fogI4 at = __builtin_convertvector(fogF4(fogI4(nz) & use) * float(fogShades::steps), fogI4) +
                     (full & use & fogShades::steps);
    const fogU4 got = {spans[at[0]], spans[at[1]], spans[at[2]], spans[at[3]]};
    const fogU4 miss = (fogU4(full) & kept.miss[1]) | (~fogU4(full) & kept.miss[0]);
    const fogI4 held = (got != miss) & use;
    if ((held[0] & held[1] & held[2] & held[3]) != 0) {
      std::memcpy(px + size_t(k) * 4, &got, sizeof got);
      continue;
    }
    for (int p = 0; p < 4; p += 2) {
      fogI2 two;
      if ((held[p] & held[p + 1]) != 0)
        two = fogI2{int32_t(got[p]), int32_t(got[p + 1])};
      else
        two = fogColour2(fogD2{vs[k + p], vs[k + p + 1]}, fogD2{noise[k + p], noise[k + p + 1]}, c);
      std::memcpy(px + size_t(k + p) * 4, &two, sizeof two);
    }
  }
}

#ifdef FOG_WIDE
// For each mask of eight lanes, the lanes not in it, in order.
struct fogLaneLists {
  uint8_t at[256][8];
  constexpr fogLaneLists() : at{} {
    for (int m = 0; m < 256; m++)
      for (int l = 0, n = 0; l < 8; l++)
        if (!(m >> l & 1)) at[m][n++] = uint8_t(l);
  }
};
constexpr fogLaneLists fogUnanswered{};

// fogColourRow on eight lanes, the pixels written straight into the kept
// row of bw pixels; the last ones (fewer than eight) go through fogColourRow
// and scratch (vs and noise padded to whole vectors of four, scratch as
// long). The spans are read for the whole row first and the pixels they do
// not answer (the clouds' edges, a span's rare change) listed in redo (room
// for bw + 8), then worked out four at a time: no branch waits on a read.
// What the pixels or-ed give (the top byte any alpha) and whether any
// differed from the kept ones.
__attribute__((target("avx2"))) void fogColourInto8(const float* vs, const float* noise, int bw, const fogTint& c,
                                                     const fogShades& kept, uint8_t* px, uint8_t* scratch,
                                                     int32_t* redo, uint32_t& ored, bool& changed) {
  const fogF8 top = fogF8{} + kept.clearTop, from = fogF8{} + kept.fullFrom;
  const uint32_t* spans = kept.px.data();
  // Read once: the row's stores could be the shades' for all the compiler knows.
  const fogU8 miss0 = fogU8{} + kept.miss[0], miss1 = fogU8{} + kept.miss[1];
  fogU8 all = {}, diff = {};
  int k = 0, left = 0;
  for (; k + 8 <= bw; k += 8) {
    fogF8 v, nz;
    std::memcpy(&v, vs + k, sizeof v);
    std::memcpy(&nz, noise + k, sizeof nz);
    const fogI8 full = v >= from, use = ((v <= top) | full) & (nz >= 0.0f) & (nz < 1.0f);
    // A lane not answered looks up span 0, its noise taken as 0.
    const fogI8 at = __builtin_convertvector(fogF8(fogI8(nz) & use) * float(fogShades::steps), fogI8) +
                     (full & use & fogShades::steps);
    const fogU8 got = fogU8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(spans), __m256i(at), 4));
    const fogU8 miss = (fogU8(full) & miss1) | (~fogU8(full) & miss0);
    const fogU8 held = fogU8((got != miss) & use);
    // The lanes answered take the spans' bytes; the others keep theirs
    // until they are worked out below.
    fogU8 old;
    std::memcpy(&old, px + size_t(k) * 4, sizeof old);
    const fogU8 now = (got & held) | (old & ~held);
    diff |= (got ^ old) & held, all |= got & held;
    std::memcpy(px + size_t(k) * 4, &now, sizeof now);
    const int answered = _mm256_movemask_ps(__m256(held));
    const __m256i lanes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fogUnanswered.at[answered])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(redo + left), _mm256_add_epi32(lanes, _mm256_set1_epi32(k)));
    left += 8 - __builtin_popcount(unsigned(answered));
  }
  uint32_t o = 0, d = 0;
  if (left > 0) {
    // The last four repeat the last pixel listed: worked out twice, the same bytes.
    for (int r = left; r % 4 != 0; r++) redo[r] = redo[left - 1];
    for (int r = 0; r < left; r += 4) {
      const int32_t* i = redo + r;
      const fogD4 vq = {double(vs[i[0]]), double(vs[i[1]]), double(vs[i[2]]), double(vs[i[3]])};
      const fogD4 nq = {double(noise[i[0]]), double(noise[i[1]]), double(noise[i[2]]), double(noise[i[3]])};
      const fogI4 four = fogColourLanes(vq, nq, c);
      for (int l = 0; l < 4; l++) {
        const uint32_t p = uint32_t(four[l]);
        uint32_t q;
        std::memcpy(&q, px + size_t(i[l]) * 4, sizeof q);
        o |= p, d |= p ^ q;
        std::memcpy(px + size_t(i[l]) * 4, &p, sizeof p);
      }
    }
  }
  for (int l = 0; l < 8; l++) o |= all[l], d |= diff[l];
  if (k < bw) {
    const int rest = bw - k;
    fogColourRow(vs + k, noise + k, (rest + 3) & ~3, c, kept, scratch);
    for (int l = 0; l < rest; l++) {
      uint32_t p, q;
      std::memcpy(&p, scratch + size_t(l) * 4, sizeof p);
      std::memcpy(&q, px + size_t(k + l) * 4, sizeof q);
      o |= p, d |= p ^ q;
    }
    std::memcpy(px + size_t(k) * 4, scratch, size_t(rest) * 4);
  }
  ored = o, changed = d != 0;
}
#endif

}  // namespace

void fogAllowWide(bool on) { fogWideAllowed = on; }
void fogAllowOctaveRows(bool on) { fogRowsAllowed = on; }
void fogComparePointsAlways(bool on) { fogPointsAlways = on; }
const fogPaintFacts& fogLastIsoPaint() { return fogLast; }

void fogShades::build(RGBA d, RGBA l, double den) {
  deep = d, light = l, density = den;
  const fogTint c = fogTintOf(d, l, den);
  clearTop = float(0.3);
  if (double(clearTop) > 0.3) clearTop = std::nextafter(clearTop, 0.0f);
  const double full = 0.3 + 0.48;
  fullFrom = float(full);
  if (double(fullFrom) < full) fullFrom = std::nextafter(fullFrom, 2.0f);
  px.assign(size_t(2) * steps, 0);
  std::vector<uint8_t> holds(px.size());
  for (int b = 0; b < steps; b++) {
    // The span's least and greatest floats: b / steps and the float below (b + 1) / steps.
    const fogD2 nd = {float(b) / steps, std::nextafter(float(b + 1) / steps, 0.0f)};
    // A clear pixel's bytes are the colour's integer parts, each monotonic.
    const fogI2 clear = fogColour2(fogD2{}, nd, c), whole = fogColour2(fogD2{} + 1.0, nd, c);
    px[size_t(b)] = uint32_t(clear[0]), holds[size_t(b)] = clear[0] == clear[1];
    px[size_t(steps + b)] = uint32_t(whole[0]), holds[size_t(steps + b)] = fogFullSpanHolds(nd, c);
  }
  for (size_t half = 0; half < 2; half++) {
    // The least value not held: one of 0 .. steps, as the half holds steps values.
    std::vector<uint8_t> held(size_t(steps) + 1, 0);
    for (size_t b = 0; b < size_t(steps); b++)
      if (const uint32_t v = px[half * steps + b]; v <= uint32_t(steps)) held[v] = 1;
    uint32_t m = 0;
    while (held[m]) m++;
    miss[half] = m;
    for (size_t b = 0; b < size_t(steps); b++)
      if (!holds[half * steps + b]) px[half * steps + b] = m;
  }
}

namespace {

// The fog's tables made aside for the skin's look as a world is entered,
// until a frame takes them; a frame that finds them not made yet (or made
// for another look) builds its own.
struct fogShadesAside {
  std::mutex mu;
  std::optional<fogShades> made;
  bool busy = false;
  std::jthread thread;  // last: joined before the rest goes
};
fogShadesAside& shadesAside() {
  static fogShadesAside a;
  return a;
}

}  // namespace

fogSkinLook fogSkinLookNow() {
  const skin::State look = skinMarkLook("game.fog", rect{});
  return {fogRGB(look.Fill, fogDeep), fogRGB(look.Fill2, fogLight),
          look.Shadow > 0 ? std::min(look.Shadow, 1.0) : 0.8};
}

void prepareFogShades() {
  const fogSkinLook l = fogSkinLookNow();
  fogShadesAside& a = shadesAside();
  {
    std::lock_guard lk(a.mu);
    if (a.busy || (a.made && a.made->builtFor(l.deep, l.light, l.density))) return;
    a.busy = true;
  }
  // A thread that ended has cleared busy as its last step under the lock.
  if (a.thread.joinable()) a.thread.join();
  a.thread = std::jthread([&a, l] {
    // Below the frame's priority: a frame that finds the tables unfinished
    // builds its own, so this must not take the core from it.
    platform::lowerThreadPriority();
    fogShades sh;
    sh.build(l.deep, l.light, l.density);
    std::lock_guard lk(a.mu);
    a.made = std::move(sh);
    a.busy = false;
  });
}

bool takeFogShades(fogShades& out, RGBA deep, RGBA light, double density) {
  fogShadesAside& a = shadesAside();
  std::lock_guard lk(a.mu);
  if (!a.made || !a.made->builtFor(deep, light, density)) return false;
  out = std::move(*a.made);
  a.made.reset();
  return true;
}

uint32_t fogColourOf(float v, float noise, RGBA deep, RGBA light, double density) {
  return uint32_t(fogColour2(fogD2{v, v}, fogD2{noise, noise}, fogTintOf(deep, light, density))[0]);
}

float fogNoise(float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  const uint32_t ix = uint32_t(int32_t(fx)), iy = uint32_t(int32_t(fy));
  const float v00 = fogLattice(ix, iy), v10 = fogLattice(ix + 1, iy);
  const float v01 = fogLattice(ix, iy + 1), v11 = fogLattice(ix + 1, iy + 1);
  const float ux = x - fx, uy = y - fy;
  const float sx = ux * ux * (3 - 2 * ux), sy = uy * uy * (3 - 2 * uy);
  return sy * (v01 + (v11 - v01) * sx) + (1 - sy) * (v00 + (v10 - v00) * sx);
}

void fogBlur(float* grid, float* scratch, int w, int h) {
  // Each value sums its five taps in kernel order; away from the edges, four
  // neighbouring values at a time.
  auto tap5 = [](fogF4 a, fogF4 b, fogF4 c, fogF4 d, fogF4 e) {
    fogF4 v = fogF4{};
    v += fogKernel[0] * a, v += fogKernel[1] * b, v += fogKernel[2] * c, v += fogKernel[3] * d, v += fogKernel[4] * e;
    return v;
  };
  for (int pass = 0; pass < 2; pass++) {
    for (int y = 0; y < h; y++) {
      const float* in = grid + size_t(y) * w;
      float* out = scratch + size_t(y) * w;
      auto one = [&](int x) {
        float v = 0;
        for (int k = -2; k <= 2; k++) v += fogKernel[k + 2] * in[std::clamp(x + k, 0, w - 1)];
        out[x] = v;
      };
      int x = 0;
      for (; x < std::min(2, w); x++) one(x);
      for (; x + 6 <= w; x += 4)
        fogStore(out + x, tap5(fogLoad(in + x - 2), fogLoad(in + x - 1), fogLoad(in + x), fogLoad(in + x + 1),
                               fogLoad(in + x + 2)));
      for (; x < w; x++) one(x);
    }
    for (int y = 0; y < h; y++) {
      const float* r[5];
      for (int k = -2; k <= 2; k++) r[k + 2] = scratch + size_t(std::clamp(y + k, 0, h - 1)) * w;
      float* out = grid + size_t(y) * w;
      int x = 0;
      for (; x + 4 <= w; x += 4)
        fogStore(out + x, tap5(fogLoad(r[0] + x), fogLoad(r[1] + x), fogLoad(r[2] + x), fogLoad(r[3] + x),
                               fogLoad(r[4] + x)));
      for (; x < w; x++) {
        float v = 0;
        for (int k = 0; k < 5; k++) v += fogKernel[k] * r[k][x];
        out[x] = v;
      }
    }
  }
}

RGBA fogRGB(std::string_view text, RGBA def) {
  if (text.empty()) return def;
  auto c = skin::ParseColor(text);
  if (!c) return def;
  return {c->r, c->g, c->b, 255};
}

namespace {

// Rows [y0, y1) of columns [x0, x1) of a gw-wide grid take the values of
// the cells dx right and dy down of them, in place (the rows walked so that
// none is read after it was written).
void fogShiftCells(float* g, int gw, int x0, int x1, int y0, int y1, int64_t dx, int64_t dy) {
  if (x0 >= x1 || y0 >= y1) return;
  auto row = [&](int j) {
    std::memmove(g + size_t(j) * gw + x0, g + (size_t(j + dy) * gw + size_t(x0 + dx)), size_t(x1 - x0) * sizeof(float));
  };
  if (dy > 0)
    for (int j = y0; j < y1; j++) row(j);
  else
    for (int j = y1 - 1; j >= y0; j--) row(j);
}

// grid[i] raised to the floor where the unblurred cell is fogged, n values.
void fogRaise(float* grid, const float* before, size_t n) {
  const fogF4 floor4 = fogF4{} + fogFloor;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const fogF4 v = fogLoad(grid + i);
    const fogI4 up = (fogLoad(before + i) == 1.0f) & (v < floor4);  // std::max's choice
    fogStore(grid + i, fogF4((fogI4(floor4) & up) | (fogI4(v) & ~up)));
  }
  for (; i < n; i++)
    if (before[i] == 1.0f) grid[i] = std::max(grid[i], fogFloor);
}

// The isometric view's corners: each cell's value and its right, lower and
// lower right neighbours' (the last row and column are never a sample's
// first cell), four cells at a time.
void fogCorners(const float* grid, int gw, int gh, float* corners) {
  for (int j = 0; j + 1 < gh; j++) {
    const float* row = grid + size_t(j) * gw;
    float* q = corners + 4 * size_t(j) * gw;
    int i = 0;
    for (; i + 5 <= gw; i += 4) {
      const fogF4 a = fogLoad(row + i), b = fogLoad(row + i + 1), c = fogLoad(row + gw + i), d = fogLoad(row + gw + i + 1);
      const fogF4 t0 = __builtin_shuffle(a, b, fogI4{0, 4, 1, 5}), t1 = __builtin_shuffle(c, d, fogI4{0, 4, 1, 5});
      const fogF4 t2 = __builtin_shuffle(a, b, fogI4{2, 6, 3, 7}), t3 = __builtin_shuffle(c, d, fogI4{2, 6, 3, 7});
      fogStore(q + 4 * i, __builtin_shuffle(t0, t1, fogI4{0, 1, 4, 5}));
      fogStore(q + 4 * i + 4, __builtin_shuffle(t0, t1, fogI4{2, 3, 6, 7}));
      fogStore(q + 4 * i + 8, __builtin_shuffle(t2, t3, fogI4{0, 1, 4, 5}));
      fogStore(q + 4 * i + 12, __builtin_shuffle(t2, t3, fogI4{2, 3, 6, 7}));
    }
    for (; i + 1 < gw; i++) {
      const float* cell = row + i;
      float* c = q + 4 * size_t(i);
      c[0] = cell[0], c[1] = cell[1], c[2] = cell[gw], c[3] = cell[gw + 1];
    }
  }
}

// The grid of the cells from (gx0, gy0), gw × gh of them, blurred and with
// every fogged cell raised to the floor; false when no cell is fogged. kept:
// the origin of the grid made last, of the same size and sight and
// overlapping this one, whose unblurred copy gives the cells the two share
// (each cell's value is its own, wherever the grid lies), or null;
// keptBlurred: that grid was fogged, so its blurred values (and corners)
// are at hand too.
bool fogGrid(playScene& s, fogState& f, int64_t gx0, int64_t gy0, int gw, int gh, const int64_t* kept,
             bool keptBlurred) {
  const size_t n = size_t(gw) * gh;
  float* grid = f.grid.data();
  float* scratch = grid + n;
  float* before = grid + 2 * n;
  // The cells [x0, x1) × [y0, y1) of the unblurred grid: those at x < 0 or
  // y < 0 (and past 32-bit coordinates) are fogged, the rest asked of the
  // model in one block.
  auto ask = [&](int x0, int y0, int x1, int y1) {
    for (int j = y0; j < y1; j++) std::fill_n(before + size_t(j) * gw + x0, x1 - x0, 1.0f);
    const int64_t vx0 = std::max<int64_t>(gx0 + x0, 0), vy0 = std::max<int64_t>(gy0 + y0, 0);
    const int64_t vx1 = std::min<int64_t>(gx0 + x1 - 1, INT32_MAX), vy1 = std::min<int64_t>(gy0 + y1 - 1, INT32_MAX);
    if (vx0 > vx1 || vy0 > vy1) return;
    const int vw = int(vx1 - vx0 + 1), vh = int(vy1 - vy0 + 1);
    f.seen.resize(size_t(vw) * vh);
    s.m->VisibleBlock(int32_t(vx0), int32_t(vy0), vw, vh, f.seen.data());
    for (int j = 0; j < vh; j++) {
      const uint8_t* in = f.seen.data() + size_t(j) * vw;
      float* out = before + size_t(vy0 - gy0 + j) * gw + (vx0 - gx0);
      for (int i = 0; i < vw; i++) out[i] = in[i] ? 0.0f : 1.0f;
    }
  };
  const int64_t dx = kept ? gx0 - kept[0] : 0, dy = kept ? gy0 - kept[1] : 0;
  if (kept) {
    // Cell (x, y) here is the kept grid's (x + dx, y + dy); what it did not
    // hold (a band on each side the camera moved to) is asked.
    const int x0 = int(std::max<int64_t>(0, -dx)), x1 = int(std::min<int64_t>(gw, gw - dx));
    const int y0 = int(std::max<int64_t>(0, -dy)), y1 = int(std::min<int64_t>(gh, gh - dy));
    fogShiftCells(before, gw, x0, x1, y0, y1, dx, dy);
    if (y0 > 0) ask(0, 0, gw, y0);
    if (y1 < gh) ask(0, y1, gw, gh);
    if (x0 > 0) ask(0, y0, x0, y1);
    if (x1 < gw) ask(x1, y0, gw, y1);
  } else {
    ask(0, 0, gw, gh);
  }
  // The unblurred copy is kept even without fog, for the next grid to share.
  if (std::find(before, before + n, 1.0f) == before + n) return false;
  // A blurred value follows from the unblurred cells within four of it (two
  // passes of five taps each way), and from where the grid's edges cut
  // those off: a cell four or more from the edges here whose kept cell was
  // too (or, along an axis the grid did not move on, at any place, cut off
  // alike) takes the kept value, and only the bands along the edges are
  // blurred anew, each from the unblurred cells within four of it (its
  // own edges, where they are not the grid's, four away and so never felt).
  const int ix0 = dx == 0 ? 0 : int(std::max<int64_t>(4, 4 - dx));
  const int ix1 = dx == 0 ? gw : int(std::min<int64_t>(gw - 4, gw - 4 - dx));
  const int iy0 = dy == 0 ? 0 : int(std::max<int64_t>(4, 4 - dy));
  const int iy1 = dy == 0 ? gh : int(std::min<int64_t>(gh - 4, gh - 4 - dy));
  if (kept && keptBlurred && ix0 < ix1 && iy0 < iy1) {
    fogShiftCells(grid, gw, ix0, ix1, iy0, iy1, dx, dy);
    auto band = [&](int x0, int x1, int y0, int y1) {
      if (x0 >= x1 || y0 >= y1) return;
      const int wx0 = std::max(0, x0 - 4), wx1 = std::min(gw, x1 + 4);
      const int wy0 = std::max(0, y0 - 4), wy1 = std::min(gh, y1 + 4);
      const int ww = wx1 - wx0, wh = wy1 - wy0;
      f.band.resize(2 * size_t(ww) * wh);
      float* w = f.band.data();
      for (int j = 0; j < wh; j++) std::copy_n(before + size_t(wy0 + j) * gw + wx0, ww, w + size_t(j) * ww);
      fogBlur(w, w + size_t(ww) * wh, ww, wh);
      for (int j = y0; j < y1; j++) {
        const size_t at = size_t(j) * gw + x0;
        std::copy_n(w + size_t(j - wy0) * ww + (x0 - wx0), x1 - x0, grid + at);
        fogRaise(grid + at, before + at, size_t(x1 - x0));
      }
    };
    band(0, gw, 0, iy0);
    band(0, gw, iy1, gh);
    band(0, ix0, iy0, iy1);
    band(ix1, gw, iy0, iy1);
  } else {
    std::copy_n(before, n, grid);
    fogBlur(grid, scratch, gw, gh);
    fogRaise(grid, before, n);
  }
  if (!s.iso) return true;
  f.corners.resize(4 * n);
  fogCorners(grid, gw, gh, f.corners.data());
  return true;
}

// The layer's pixels from the grid, written into f.layer when they differ
// from the ones it holds; f.layerShows tells whether any pixel has alpha.
FOG_CLONES void paintFogLayer(playScene& s, Game& g, fogState& f, rect R, int64_t gx0, int64_t gy0, int gw, int gh,
                   const fogTint& tint) {
  const float* grid = f.grid.data();
  const float* corners = f.corners.data();
  const int bw = f.bw, bh = f.bh;
  const fogDrift drift(float(0.0035 * double(fogClock(g.frame))));
  const double mx = std::floor(R.x), my = std::floor(R.y);
  const float maxX = float(gw) - 1 - 0.000001f, maxY = float(gh) - 1 - 0.000001f;

  // Rows are padded to whole vectors, the last column repeated.
  const int bw4 = (bw + 3) & ~3;
  const size_t w4 = size_t(bw4);
  // The isometric view's diagonals i − 2j + 2(bh − 1) and anti-diagonals i + 2j.
  const int diag = bw4 + 2 * (bh - 1), diag4 = (diag + 3) & ~3;
  const size_t d4 = size_t(diag4);
  f.work.resize(w4 * 7 + std::max(w4 * 12, d4 * 10));
  const size_t tables = std::max(w4 * 4, d4 * 8);
  f.ints.resize(tables + w4);
  uint32_t* odd = f.ints.data() + tables;  // the isometric row's points off the tables
  f.cols.resize(w4);
  f.rowPix.resize(w4 * 4);
  f.redo.resize(w4 + 8);
  float* xs = f.work.data();
  float *ys = xs + w4, *base = ys + w4, *noise = base + w4, *oct[3] = {noise + w4, noise + 2 * w4, noise + 3 * w4};
  float* more = noise + 4 * w4;  // the flat view's tables and row pairs, or the isometric view's tables
  // The sample point of pixel (i, j) is relCell's, which is affine: in the
  // flat view fx follows the column and fy the row; in the isometric one both
  // are the column's term less the row's.
  const double tw = isoScale * s.cell;
  double* col = f.cols.data();
  for (int i = 0; i < bw4; i++) {
    const double dx = mx + 5 * std::min(i, bw - 1) + 2 - R.x - R.w / 2;
    col[i] = s.iso ? dx / tw : dx / s.cell;
    if (!s.iso) xs[i] = float(s.cx + col[i]);
  }
  // The flat view's column tables: the grid's and each octave's.
  const bool flat = !s.iso, colsFit = flat && drift.fitsX(xs[0]) && drift.fitsX(xs[bw - 1]);
  int32_t* gix = reinterpret_cast<int32_t*>(f.ints.data());
  float* gax = more;
  fogColumns octCols[3];
  fogRowPair octRows[3], gridRows;
  if (flat) {
    for (int i = 0; i < bw4; i++) {
      const float gx = std::clamp(xs[i] - float(gx0), 0.0f, maxX);
      gix[i] = int(gx), gax[i] = gx - float(gix[i]);
    }
    gridRows.slot[0] = more + w4, gridRows.slot[1] = more + 2 * w4;
    for (int o = 0; o < 3; o++) {
      octCols[o] = {f.ints.data() + (o + 1) * w4, more + (3 + o) * w4};
      octRows[o].slot[0] = more + (6 + 2 * o) * w4, octRows[o].slot[1] = more + (7 + 2 * o) * w4;
    }
    if (colsFit) {
      octCols[0].fill<0>(xs, bw4, drift);
      octCols[1].fill<1>(xs, bw4, drift);
      octCols[2].fill<2>(xs, bw4, drift);
    }
  }
  auto rowQ = [&](int j) { return (my + 5 * j + 2 - R.y - R.h / 2) / (tw / 2); };
  // In the isometric view relCell's terms are (dx − 2dy)/tw and −(dx + 2dy)/tw:
  // fx follows the diagonal and fy the anti-diagonal. Their tables are taken
  // from one pixel of each, and a row uses them where its own points are the
  // same floats.
  float *dX = more, *aY = more + d4;
  // dGrid and aGrid hold the grid's column and row and their fractions.
  fogColumns dOct[3], aOct[3], dGrid{f.ints.data() + 6 * d4, more + 8 * d4}, aGrid{f.ints.data() + 7 * d4, more + 9 * d4};
  bool diagFit = false;
#ifdef FOG_WIDE
  static const bool hasWide = __builtin_cpu_supports("avx2");
  const bool wide = hasWide && fogWideAllowed;
  fogOctaveRows rows0;
  bool haveRows0 = false;
#endif
  if (s.iso) fogLast = {};
  // The diagonals and anti-diagonals whose points may round apart from
  // their tables' floats (below), or all of them (none listed).
  [[maybe_unused]] bool anyApart = true;
  std::vector<int32_t>& nearK = f.nearK;
  nearK.clear();
  if (s.iso) {
    // A point's double lies within a few units in its last place of the
    // exact value, which is one along a diagonal (relCell's terms sum to
    // the diagonal's constant exactly) and bounded by the terms' sizes;
    // where no float's rounding boundary lies within a far wider margin of
    // the table's double (2^13 times the bound), every point of the
    // diagonal rounds to its float. Only the points of the others are
    // compared with their diagonals'.
    const double terms = std::fabs(s.cx) + std::fabs(s.cy) + std::max(std::fabs(col[0]), std::fabs(col[bw4 - 1])) +
                         std::max(std::fabs(rowQ(0)), std::fabs(rowQ(bh - 1))) +
                         (std::fabs(mx) + std::fabs(my) + std::fabs(R.x) + std::fabs(R.y) + R.w + R.h +
                          5.0 * (bw4 + bh) + 4) / (tw / 2);
    const double margin = terms * 0x1p-40;
    auto near = [margin](double v) { return float(v - margin) != float(v + margin); };
    anyApart = !std::isfinite(margin);
    for (int k = 0; k < diag4; k++) {
      const int kk = std::min(k, diag - 1) - 2 * (bh - 1);
      const int i = kk >= 0 ? kk : (kk & 1), j = kk >= 0 ? 0 : std::min((i - kk) / 2, bh - 1);
      const double x = s.cx + (col[std::min(i, bw4 - 1)] - rowQ(j));
      dX[k] = float(x);
      const int m = std::min(k, diag - 1);
      const int ai = m < bw ? m : ((bw - 1 - m) % 2 == 0 ? bw - 1 : std::max(bw - 2, 0));
      const double y = s.cy + (-col[ai] - rowQ(std::min((m - ai) / 2, bh - 1)));
      aY[k] = float(y);
      // Diagonals listed as they are, anti-diagonals less 1 << 30.
      if (near(x)) nearK.push_back(k);
      if (near(y)) nearK.push_back(k - (1 << 30));
    }
    // Many listed (a margin as wide as the floats' steps, far out): all compared.
    anyApart |= nearK.size() > size_t(bw) / 4;
    diagFit = drift.fitsX(dX[0]) && drift.fitsX(dX[diag4 - 1]) && drift.fitsY(aY[0]) && drift.fitsY(aY[diag4 - 1]);
    if (diagFit) {
      for (int o = 0; o < 3; o++) {
        dOct[o] = {f.ints.data() + o * d4, more + (2 + o) * d4};
        aOct[o] = {f.ints.data() + (3 + o) * d4, more + (5 + o) * d4};
      }
      dOct[0].fill<0>(dX, diag4, drift), dOct[1].fill<1>(dX, diag4, drift), dOct[2].fill<2>(dX, diag4, drift);
      aOct[0].fill<0, true>(aY, diag4, drift), aOct[1].fill<1, true>(aY, diag4, drift);
      aOct[2].fill<2, true>(aY, diag4, drift);
      for (int k = 0; k < diag4; k++) {
        const float gx = std::clamp(dX[k] - float(gx0), 0.0f, maxX), gy = std::clamp(aY[k] - float(gy0), 0.0f, maxY);
        // The offsets of the cell's column and row in corners (4 floats a
        // cell; the grid holds at most fogCellLimit cells).
        dGrid.ixK1[k] = 4 * uint32_t(int(gx)), dGrid.sx[k] = gx - float(int(gx));
        aGrid.ixK1[k] = 4 * uint32_t(int(gy)) * uint32_t(gw), aGrid.sx[k] = gy - float(int(gy));
      }
#ifdef FOG_WIDE
      if (wide && fogRowsAllowed) haveRows0 = fogBuildOctaveRows(dOct[0], aOct[0], diag4, f.octRows, f.octRowInts, rows0);
      fogLast.octaveRows = haveRows0;
#endif
    }
  }
  // The plain steps at one point (xs[i], ys[i]): the grid's value there, and
  // the noise added to the value in base.
  auto plainBase = [&](int i) {
    const float gx = std::clamp(xs[i] - float(gx0), 0.0f, maxX), gy = std::clamp(ys[i] - float(gy0), 0.0f, maxY);
    const int ix = int(gx), iy = int(gy);
    const float ax = gx - float(ix), ay = gy - float(iy);
    const float* cell = grid + size_t(iy) * gw + ix;
    // The clamp keeps ix + 1 and iy + 1 inside the grid.
    const float A = cell[0], B = cell[1], C = cell[gw], D = cell[gw + 1];
    return (1 - ay) * (A * (1 - ax) + B * ax) + ay * (C * (1 - ax) + D * ax);
  };
  auto plainNoise = [&](int i) {
    noise[i] = drift.at(xs[i], ys[i]);
    base[i] = base[i] + 0.7f * (noise[i] - 0.5f);
  };
  bool shows = false, changed = false;
  for (int j = 0; j < bh; j++) {
    const double dy = my + 5 * j + 2 - R.y - R.h / 2;
    bool fits, rowOdd = false, mixed = false;  // mixed: the noise already added to base
    bool listedOdd = false;                    // odd lists the points apart rather than marking them
    if (flat) {
      const float fy = float(s.cy + -dy / s.cell);
      std::fill_n(ys, bw4, fy);
      // The grid: each grid row's interpolation along x, then between rows.
      const float gy = std::clamp(fy - float(gy0), 0.0f, maxY);
      const int iy = int(gy);
      const float ay = gy - float(iy);
      auto gridRow = [&](int64_t r, float* out) {
        const float* g0 = grid + size_t(r) * gw;
        for (int i = 0; i < bw4; i++) out[i] = g0[gix[i]] * (1 - gax[i]) + g0[gix[i] + 1] * gax[i];
      };
      // The clamp keeps iy + 1 inside the grid.
      const float* r0 = gridRows.get(iy, iy + 1, gridRow);
      const float* r1 = gridRows.get(iy + 1, iy, gridRow);
      for (int i = 0; i < bw4; i += 4) fogStore(base + i, (1 - ay) * fogLoad(r0 + i) + ay * fogLoad(r1 + i));
      fits = colsFit && drift.fitsY(fy);
      if (fits) {
        const float oy[3] = {drift.y<0>(fy), drift.y<1>(fy), drift.y<2>(fy)};
        for (int o = 0; o < 3; o++) {
          const float ly = std::floor(oy[o]), uy = oy[o] - ly;
          const int32_t ky = int32_t(ly);
          auto latRow = [&](int64_t r, float* out) { octCols[o].latticeRow(bw4, int32_t(r), out); };
          const float* l0 = octRows[o].get(ky, int64_t(ky) + 1, latRow);
          const float* l1 = octRows[o].get(int64_t(ky) + 1, ky, latRow);
          fogBlendRows(l0, l1, uy * uy * (3 - 2 * uy), bw4, oct[o]);
        }
      }
    } else {
      const double q = dy / (tw / 2);
      const int k0 = 2 * (bh - 1 - j), m0 = 2 * j;
#ifdef FOG_WIDE
      if (wide) {
        // The points are needed only where they may differ from the tables,
        // or where the tables do not serve.
        const bool compare = !diagFit || anyApart || fogPointsAlways;
        if (compare) {
          rowOdd = fogRowPoints8(col, s.cx, s.cy, q, dX + k0, aY + m0, bw, bw4, xs, ys, odd);
          fogLast.pointsCompared = true;
        } else {
          // Only the points on the diagonals listed, as fogRowPoints8 works
          // them out; odd then lists those apart, less one.
          int listed = 0;
          for (const int32_t at : nearK) {
            const int i = at >= 0 ? at - k0 : at + (1 << 30) - m0;
            if (i < 0 || i >= bw) continue;
            const float x = float(s.cx + (col[i] - q)), y = float(s.cy + (-col[i] - q));
            if (x == dX[k0 + i] && y == aY[m0 + i]) continue;
            // A point on a listed diagonal and anti-diagonal is listed once.
            if (std::find(odd, odd + listed, uint32_t(i) + 1) == odd + listed)
              xs[i] = x, ys[i] = y, odd[listed++] = uint32_t(i) + 1;
          }
          if (listed < bw) odd[listed] = 0;
          rowOdd = listed > 0;
          listedOdd = true;
        }
      } else
#endif
      {
        fogI4 anyOdd = {};
        for (int i = 0; i < bw4; i += 4) {
          fogD2 c0, c1;
          std::memcpy(&c0, col + i, sizeof c0);
          std::memcpy(&c1, col + i + 2, sizeof c1);
          const fogD2 x0 = s.cx + (c0 - q), x1 = s.cx + (c1 - q), y0 = s.cy + (-c0 - q), y1 = s.cy + (-c1 - q);
          const fogF4 x = {float(x0[0]), float(x0[1]), float(x1[0]), float(x1[1])};
          const fogF4 y = {float(y0[0]), float(y0[1]), float(y1[0]), float(y1[1])};
          fogStore(xs + i, x), fogStore(ys + i, y);
          const fogI4 lane = fogI4{0, 1, 2, 3} + i;
          const fogI4 differ = ((x != fogLoad(dX + k0 + i)) | (y != fogLoad(aY + m0 + i))) & (lane < bw);
          std::memcpy(odd + i, &differ, sizeof differ);
          anyOdd |= differ;
        }
        rowOdd = anyOdd[0] | anyOdd[1] | anyOdd[2] | anyOdd[3];
      }
      if (diagFit) {
        fits = true;
#ifdef FOG_WIDE
        if (wide) fogDiagonalRow8(dGrid, aGrid, corners, dOct, aOct, haveRows0 ? &rows0 : nullptr, k0, m0, bw4, base, noise, oct), mixed = true;
#endif
        if (!mixed) {
          for (int i = 0; i < bw4; i += 4) fogStore(base + i, fogGridAt4(dGrid, aGrid, corners, k0 + i, m0 + i));
          for (int o = 0; o < 3; o++) fogDiagonalOctave(dOct[o], aOct[o], k0, m0, bw4, oct[o]);
        }
      } else {  // far out: the grid sampled point by point
        for (int i = 0; i < bw4; i++) base[i] = plainBase(i);
        fits = false;
      }
    }
    if (fits) {
      if (!mixed) fogMix(base, oct[0], oct[1], oct[2], bw4, noise);
      // The points a row of the isometric view holds off the tables (their
      // floats rounded apart from the diagonal's) are worked out plainly.
      if (rowOdd && listedOdd) {
        for (int n = 0; n < bw && odd[n] != 0; n++) {
          const int i = int(odd[n]) - 1;
          base[i] = plainBase(i), plainNoise(i);
          fogLast.pointsApart++;
        }
      } else if (rowOdd) {
        for (int i = 0; i < bw; i++)
          if (odd[i]) base[i] = plainBase(i), plainNoise(i), fogLast.pointsApart += s.iso;
      }
    } else {  // the plain noise
      for (int i = 0; i < bw4; i++) plainNoise(i);
    }
    uint8_t* kept = f.pix.data() + size_t(j) * bw * 4;
#ifdef FOG_WIDE
    if (wide) {
      uint32_t ored;
      bool differ;
      fogColourInto8(base, noise, bw, tint, f.shades, kept, f.rowPix.data(), f.redo.data(), ored, differ);
      shows |= (ored >> 24) != 0, changed |= differ;
      continue;
    }
#endif
    fogColourRow(base, noise, bw4, tint, f.shades, f.rowPix.data());
    const uint8_t* row = f.rowPix.data();
    fogU4 ored4 = {};  // the row's pixels or-ed: its top byte any alpha
    int i = 0;
    for (; i + 4 <= bw; i += 4) {
      fogU4 px;
      std::memcpy(&px, row + size_t(i) * 4, sizeof px);
      ored4 |= px;
    }
    uint32_t ored = ored4[0] | ored4[1] | ored4[2] | ored4[3];
    for (; i < bw; i++) {
      uint32_t px;
      std::memcpy(&px, row + size_t(i) * 4, sizeof px);
      ored |= px;
    }
    shows |= (ored >> 24) != 0;
    if (std::memcmp(kept, row, size_t(bw) * 4) != 0) {
      std::memcpy(kept, row, size_t(bw) * 4);
      changed = true;
    }
  }
  f.layerShows = shows;
  // Unchanged bytes leave the picture as it was, so a frame that shows the
  // same fog repeats the last one and need not be drawn again.
  if (changed) engine::rewritePixels(f.layer, f.pix);
}

void drawFogLayer(Image& dst, fogState& f, rect R) {
  // A layer without alpha anywhere blends to nothing, however it is
  // filtered: leaving it out keeps the pixels and the frame's drawing.
  if (!f.layerShows) return;
  engine::DrawImageOptions op;
  op.geoM.scale(5, 5);
  op.geoM.translate(R.x, R.y);
  op.filter = engine::Filter::linear;
  drawImg(dst, f.layer, &op);
}

}  // namespace

void drawFog(playScene& s, Game& g, Image& dst, rect R) {
  if (R.w < 5 || R.h < 5 || !s.m) return;
  int64_t x0, y0, x1, y1;
  if (s.iso) {
    const double tw = isoScale * s.cell, th = tw / 2;
    const int64_t r = int64_t(std::ceil(0.5 * R.w / tw + 0.5 * R.h / th));
    const int64_t fx = int64_t(std::floor(s.cx)), fy = int64_t(std::floor(s.cy));
    x0 = fx - r - 1, x1 = fx + r + 1, y0 = fy - r - 1, y1 = fy + r + 1;
  } else {
    const auto [bx, by] = s.cellAt(R.x, R.y + R.h, R);
    const auto [tx, ty] = s.cellAt(R.x + R.w, R.y, R);
    x0 = int64_t(bx) - 1, y0 = int64_t(by) - 1, x1 = int64_t(tx) + 1, y1 = int64_t(ty) + 1;
  }
  const int64_t gx0 = x0 - 3, gy0 = y0 - 3;
  if (!s.m->Fog() && gx0 >= 0 && gy0 >= 0) return;
  const int64_t gw64 = x1 - x0 + 7, gh64 = y1 - y0 + 7;
  if (gw64 <= 0 || gh64 <= 0 || gw64 * gh64 > fogCellLimit) return;
  const int gw = int(gw64), gh = int(gh64);
  const size_t n = size_t(gw) * gh;

  if (!s.fog) s.fog = std::make_shared<fogState>();
  fogState& f = *s.fog;
  if (f.grid.size() < 3 * n) f.grid.resize(3 * n);
  const fogState::gridKey gk{gx0, gy0, gw, gh, s.m->VisionGeneration(), s.iso};
  const std::shared_ptr<const void> model = s.m;
  const bool sameModel = !f.gridMap.owner_before(model) && !model.owner_before(f.gridMap);
  if (!f.haveGrid || !sameModel || !(f.gridFor == gk)) {
    // A camera that moved within the grid's size keeps the cells it still covers.
    const fogState::gridKey& was = f.gridFor;
    const bool shifts = f.haveGrid && sameModel && was.gw == gw && was.gh == gh && was.vision == gk.vision &&
                        was.iso == gk.iso && std::abs(gx0 - was.gx0) < gw && std::abs(gy0 - was.gy0) < gh;
    const int64_t kept[2] = {was.gx0, was.gy0};
    f.haveGrid = true, f.haveLayer = false;
    f.gridFogged = fogGrid(s, f, gx0, gy0, gw, gh, shifts ? kept : nullptr, f.gridFogged);
    f.gridFor = gk, f.gridMap = model;
  }
  if (!f.gridFogged) return;

  const int bw = int(std::ceil(R.w / 5)), bh = int(std::ceil(R.h / 5));
  const fogSkinLook look = fogSkinLookNow();
  const RGBA deep = look.deep, light = look.light;
  const double density = look.density;
  const fogState::layerKey lk{R.x, R.y, R.w, R.h, s.cx, s.cy, s.cell, s.iso, fogClock(g.frame), deep, light, density};
  if (f.haveLayer && f.layerFor == lk && f.layer && f.bw == bw && f.bh == bh) {
    drawFogLayer(dst, f, R);
    return;
  }
  f.haveLayer = false;
  if (!f.layer || f.bw != bw || f.bh != bh) {
    f.layer = Image::create(bw, bh);
    f.pix.assign(size_t(bw) * bh * 4, 0);
    f.bw = bw, f.bh = bh;
  }
  if (!f.shades.builtFor(deep, light, density) && !takeFogShades(f.shades, deep, light, density))
    f.shades.build(deep, light, density);
  paintFogLayer(s, g, f, R, gx0, gy0, gw, gh, fogTintOf(deep, light, density));
  f.haveLayer = true, f.layerFor = lk;
  drawFogLayer(dst, f, R);
}

}  // namespace qm::desk
