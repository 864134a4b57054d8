// Value noise and the painted ground tiles. Every value follows from fixed
// seeds through randGen, in a fixed order of draws and of arithmetic (the
// library is built without floating-point contraction), so every machine
// paints the same pixels.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "internal/desk/terrain/canvas.h"
#include "internal/desk/terrain/terrain.h"

namespace qm::terrain {

// Paints 75 × 75 flat tiles and 112 × 56 diamond tiles, and keeps one finished copy for each valid
// kind and variant. paint() takes a seed from kind and variant, lays a noise-coloured base on a
// canvas, then draws strokes, blades and the kind's own details over it. Features are placed in
// flat coordinates; canvas::at turns a point into its pixel positions, and canvas::set wraps or
// clips each pixel. The Drawn functions reach paint() through tileMemo, whose lock and condition
// variable let threads share the result, while the make functions call it directly.
std::string kindWord(Kind k) {
  static const char* const words[] = {"grass", "lush", "iron", "gold"};
  return k >= 0 && k < 4 ? words[k] : "";
}

// The 0.5 measures from the pixel's centre. Pixel (56, 0) gives 0.009 + 0.982, so it is inside;
// (0, 28) gives 0.991 + 0.018, so it is outside, and column 0 stays empty.
bool inDiamond(int x, int y) { return std::abs(x + 0.5 - 56) / 56 + std::abs(y + 0.5 - 28) / 28 <= 1; }

pnoise newPNoise(uint64_t seed, int n) {
  randGen g(seed);
  pnoise p;
  p.n = n;
  p.v.resize(static_cast<size_t>(n) * n);
  for (auto& x : p.v) x = g.uniform();
  return p;
}

// Blends the four lattice values around the point. Both weights lie in 0..1, so the result stays
// within the range of the stored values.
double pnoise::at(double x, double y) const {
  double xp = x / 75 * n, yp = y / 75 * n;
  double fi = std::floor(xp), fj = std::floor(yp);
  double fx = xp - fi, fy = yp - fj;
  // The smoothstep weight has zero slope at both ends, so the lattice lines do not show as
  // creases. A fraction of 0.25 becomes 0.156.
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  // Wrapping the indices makes the noise periodic: with n = 16, x = −1 falls in cell −1, which
  // becomes column 15 with column 0 as its right neighbour.
  int c0 = mod(static_cast<int>(fi), n), c1 = (c0 + 1) % n;
  int r0 = mod(static_cast<int>(fj), n), r1 = (r0 + 1) % n;
  auto val = [&](int c, int r) { return v[static_cast<size_t>(c + n * r)]; };
  return (val(c0, r0) * (1 - sx) + val(c1, r0) * sx) * (1 - sy) + (val(c0, r1) * (1 - sx) + val(c1, r1) * sx) * sy;
}

// Each layer has its own seed and twice the lattice points of the one before; base 16 gives 16, 32
// and 64 cells across the 75 pixels.
fbm newFBM(uint64_t seed, int base) {
  fbm f;
  f.a = newPNoise(seed, base);
  f.b = newPNoise(seed + 1, 2 * base);
  f.c = newPNoise(seed + 2, 4 * base);
  return f;
}

double fbm::at(double x, double y) const { return 0.55 * a.at(x, y) + 0.3 * b.at(x, y) + 0.15 * c.at(x, y); }

// Ramps run from dark (0) to light (4). strokes() and paint() pick shades by index, so the order
// matters.
const ramp grassRamp{{{42, 76, 34}, {50, 90, 40}, {58, 100, 44}, {68, 114, 50}, {82, 130, 56}}};
const ramp lushRamp{{{32, 88, 44}, {40, 104, 50}, {48, 120, 54}, {58, 136, 58}, {72, 150, 62}}};
const ramp ironRamp{{{54, 68, 48}, {64, 80, 54}, {76, 92, 62}, {88, 102, 70}, {98, 112, 78}}};
const ramp goldRamp{{{100, 98, 46}, {120, 112, 52}, {140, 126, 58}, {160, 142, 68}, {180, 158, 80}}};

namespace {

constexpr double bayer[4][4] = {{0 / 16.0, 8 / 16.0, 2 / 16.0, 10 / 16.0},
                                {12 / 16.0, 4 / 16.0, 14 / 16.0, 6 / 16.0},
                                {3 / 16.0, 11 / 16.0, 1 / 16.0, 9 / 16.0},
                                {15 / 16.0, 7 / 16.0, 13 / 16.0, 5 / 16.0}};

constexpr rgb stoneLight{150, 158, 170}, stoneMid{106, 114, 126}, stoneDark{66, 72, 84}, stoneEdge{30, 34, 40};
constexpr rgb flowerCentre{236, 190, 60};
constexpr rgb petals[4] = {{238, 238, 226}, {244, 214, 70}, {226, 120, 160}, {150, 130, 220}};

}  // namespace

canvas::canvas(bool isoMode) : iso(isoMode) {
  img.w = iso ? isoW : flatSize;
  img.h = iso ? isoH : flatSize;
  img.rgba.assign(static_cast<size_t>(img.w) * img.h * 4, 0);
}

// In isometric mode a pixel outside the diamond is dropped; in flat mode it comes back in at the
// opposite edge, so features cross tile borders without a seam.
void canvas::set(int x, int y, rgb c) {
  if (iso) {
    if (x < 0 || y < 0 || x >= isoW || y >= isoH || !inDiamond(x, y)) return;
  } else {
    x = mod(x, flatSize);
    y = mod(y, flatSize);
  }
  uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.w + x) * 4];
  p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
}

// The positions a drawn flat point (u, v) is painted at.
std::vector<std::pair<int, int>> canvas::at(int u, int v) const {
  if (!iso) return {{u, v}};
  return anchors(u, v);
}

void canvas::base(const fbm& f, const ramp& rp) {
  for (int y = 0; y < img.h; y++)
    for (int x = 0; x < img.w; x++) {
      double value;
      if (iso) {
        if (!inDiamond(x, y)) continue;
        // The inverse of the projection in anchors(), so base and features share one flat plane.
        // Pixel (56, 0) maps to about (74.7, 1.0), the flat tile's top-right corner.
        double fr = (x + 0.5 - 56) / 112, d = (y + 0.5 - 28) / 56;
        // Stretches the contrast by a tenth around 0.5: 0.7 becomes 0.72. Noise near 0 or 1 can
        // leave the range, which pick() clamps.
        value = (f.at((fr - d + 0.5) * 75, (fr + d + 0.5) * 75) - 0.5) * 1.1 + 0.5;
      } else {
        value = (f.at(x + 0.5, y + 0.5) - 0.5) * 1.1 + 0.5;
      }
      set(x, y, pick(rp, x, y, value));
    }
}

void canvas::strokes(randGen& g, int count, const ramp& rp) {
  for (int i = 0; i < count; i++) {
    // Each initialiser finishes before the next begins, so the draws keep this order. Drawn as
    // arguments of one call, their order would be up to the compiler.
    int u = g.upTo(74), v = g.upTo(74), n = g.upTo(3), f = g.upTo(3);
    // The middle shade, rp[2], is left out. With n in 0..3 the stroke below is 3 to 6 pixels long.
    rgb c = f == 0 ? rp[0] : f == 1 ? rp[3] : f == 2 ? rp[4] : rp[1];
    for (auto [x, y] : at(u, v))
      for (int k = 0; k <= n + 2; k++) set(x + k, y, c);
  }
}

void canvas::blades(randGen& g, int count, rgb light, rgb dark) {
  for (int i = 0; i < count; i++) {
    int u = g.upTo(74), v = g.upTo(74), a = g.upTo(2);
    int t = g.upTo(2);  // drawn after the first two pixels: the order of pixels does not change the draws
    // One blade in three is light on average, since a is uniform over 0..2.
    rgb c = a == 0 ? light : dark;
    for (auto [x, y] : at(u, v)) {
      set(x, y, c);
      set(x, y - 1, c);
      if (t == 0) set(x + 1, y - 2, c);
    }
  }
}

// Both radii must be at least 1, as they divide the offsets.
void canvas::stone(int cx, int cy, int rx, int ry) {
  for (int dy = -ry - 1; dy <= ry + 1; dy++)
    for (int dx = -rx - 1; dx <= rx + 1; dx++) {
      double ax = static_cast<double>(dx) / rx, ay = static_cast<double>(dy) / ry;
      double d = std::sqrt(ax * ax + ay * ay);
      if (d > 1.18) continue;
      rgb c;
      // The rim is the band 0.98 < d ≤ 1.18. Inside it the light comes from the upper left: with
      // radii 3 and 2, offset (−2, 0) has sum −2 against a limit of −1.17 and is light, (2, 0) is
      // dark and (2, −1) is mid.
      if (d > 0.98)
        c = stoneEdge;
      else if (dx + dy < -0.35 * (rx + ry) * d)
        c = stoneLight;
      else if (dx + dy > 0.35 * (rx + ry) * d)
        c = stoneDark;
      else
        c = stoneMid;
      set(cx + dx, cy + dy, c);
    }
}

void canvas::flower(int x, int y, rgb petal, rgb centre) {
  set(x - 1, y, petal);
  set(x + 1, y, petal);
  set(x, y - 1, petal);
  set(x, y + 1, petal);
  set(x, y, centre);
}

namespace {

const ramp* rampOf(Kind k) {
  static const ramp* const r[] = {&grassRamp, &lushRamp, &ironRamp, &goldRamp};
  return k >= 0 && k < 4 ? r[k] : nullptr;
}

engine::Pixels paint(Kind k, int variant, bool iso) {
  canvas s(iso);
  const ramp* rp = rampOf(k);
  // An unknown kind leaves here with a transparent tile of the right size, before k indexes the
  // count tables. The move is needed because returning a member would otherwise copy it.
  if (!rp) return std::move(s.img);
  // Kind 2, variant 1 gives 3017, and the noise layers use 3017 to 3019. Neighbouring variants are
  // 17 apart, so their layers share no seed.
  uint64_t seed = static_cast<uint64_t>(static_cast<int64_t>(1000) * k + 17 * variant + 1000);
  randGen g(seed);
  fbm f = newFBM(seed, 16);
  struct counts {
    int strokes, blades;
  };
  static const counts flat[] = {{150, 36}, {150, 44}, {110, 20}, {120, 24}};
  // About 0.56 of the flat counts, close to the ratio of the diamond's area (3136) to the flat
  // tile's (5625), so the density looks alike.
  static const counts isoC[] = {{84, 20}, {84, 25}, {62, 11}, {67, 13}};
  const counts& c = (iso ? isoC : flat)[k];
  s.base(f, *rp);
  s.strokes(g, c.strokes, *rp);
  s.blades(g, c.blades, (*rp)[4], (*rp)[0]);
  // Repeats one feature at all its positions. Random choices are made before this call, so the
  // copies match and their number does not affect the draws.
  auto paintAt = [&](int u, int v, auto fn) {
    for (auto [x, y] : s.at(u, v)) fn(x, y);
  };
  switch (k) {
    case grass:
      s.each(g, iso ? 6 : 10, [&](int u, int v) {
        paintAt(u, v, [&](int x, int y) {
          s.set(x, y, {108, 104, 52});
          if (!iso) s.set(x + 1, y, {90, 90, 46});
        });
      });
      break;
    case lush: {
      s.each(g, iso ? 3 : 5, [&](int u, int v) {
        paintAt(u, v, [&](int x, int y) {
          s.set(x, y, (*rp)[0]);
          s.set(x + 1, y, (*rp)[0]);
          s.set(x, y + 1, (*rp)[0]);
          s.set(x, y - 1, (*rp)[4]);
        });
      });
      s.each(g, iso ? 6 : 11, [&](int u, int v) {
        // upTo includes its bound, so 3 covers all four petals.
        rgb petal = petals[g.upTo(3)];
        paintAt(u, v, [&](int x, int y) { s.flower(x, y, petal, flowerCentre); });
      });
      break;
    }
    case iron:
      s.each(g, 3, [&](int u, int v) {
        int rx = 2 + g.upTo(2);
        // The isometric stone is one pixel lower in radius, 1..2 instead of 2..3.
        int ry = (iso ? 1 : 2) + g.upTo(1);
        paintAt(u, v, [&](int x, int y) { s.stone(x, y, rx, ry); });
      });
      s.each(g, iso ? 12 : 22, [&](int u, int v) {
        paintAt(u, v, [&](int x, int y) {
          s.set(x, y, {124, 132, 144});
          s.set(x + 1, y, {80, 86, 96});
        });
      });
      break;
    case gold:
      s.each(g, iso ? 17 : 30, [&](int u, int v) { paintAt(u, v, [&](int x, int y) { s.set(x, y, {196, 170, 100}); }); });
      s.each(g, iso ? 9 : 16, [&](int u, int v) {
        int t = g.upTo(2);
        paintAt(u, v, [&](int x, int y) {
          s.set(x, y, {250, 208, 64});
          if (t == 0) s.set(x + 1, y, {255, 238, 150});
        });
      });
      // Drawn last, so these larger nuggets cover the specks and flecks beneath them.
      s.each(g, 2, [&](int u, int v) {
        paintAt(u, v, [&](int x, int y) {
          s.set(x, y, {214, 160, 30});
          s.set(x + 1, y, {250, 208, 64});
          s.set(x, y + 1, {150, 104, 20});
          s.set(x + 1, y + 1, {214, 160, 30});
          s.set(x, y - 1, {255, 238, 150});
        });
      });
      break;
  }
  return std::move(s.img);
}

// The painted tiles of one projection. A pair is painted once, by whichever
// thread asks first; the lock is held only to look up or claim a pair, never
// while painting. A thread that asks for a pair another is painting waits
// for that one alone: a frame that asks while the world's tiles are being
// painted aside paints those not begun yet itself, beside that thread,
// instead of waiting behind it for each.
thread_local double waitedMs = 0;
// Both projections add to these two counters. They belong to the calling thread, so they need no
// lock.
thread_local int64_t waits = 0;

template <bool Iso>
struct tileMemo {
  struct slot {
    Pic pic;
    bool painting = false;
  };
  // Never destroyed: the thread that paints aside may still be painting as
  // the program ends.
  static inline std::mutex& mu = *new std::mutex;
  static inline std::condition_variable& done = *new std::condition_variable;
  static inline std::map<std::pair<Kind, int>, slot>& memo =
      *new std::map<std::pair<Kind, int>, slot>;  // a slot's place outlives later inserts

  static Pic get(Kind k, int variant) {
    std::unique_lock lock(mu);
    // A pair not seen before gets a slot with no picture and painting false, which marks it as
    // free to claim.
    slot& s = memo[{k, variant}];
    if (s.painting) {
      const auto t0 = std::chrono::steady_clock::now();
      // One condition variable serves all slots, so a wake-up may concern another tile and the
      // predicate is checked again. If the painter failed, the waiter finds no picture and goes on
      // to claim the slot itself.
      done.wait(lock, [&s] { return !s.painting; });
      waitedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      waits++;
    }
    if (s.pic) return s.pic;
    // Set before the lock is released, so that a second thread asking now waits instead of
    // painting the same tile.
    s.painting = true;
    lock.unlock();
    Pic p;
    try {
      p = std::make_shared<const engine::Pixels>(paint(k, variant, Iso));
    } catch (...) {
      lock.lock();
      s.painting = false;  // the next to ask paints it
      done.notify_all();
      throw;
    }
    lock.lock();
    // The picture and the cleared flag are set under one hold of the lock, so a woken waiter sees
    // both.
    s.pic = p;
    s.painting = false;
    done.notify_all();
    return p;
  }
  static void forget() {
    std::unique_lock lock(mu);
    done.wait(lock, [] {
      return std::none_of(memo.begin(), memo.end(), [](const auto& kv) { return kv.second.painting; });
    });
    // Pictures already handed out live on through their shared pointers; a later ask paints a new
    // one with the same bytes at another address.
    memo.clear();
  }
};

template <bool Iso>
Pic memoised(Kind k, int variant) {
  // Kinds outside 0..3 bypass the memo, so they add no entries and each call returns a new
  // transparent picture.
  if (k < 0 || k > 3) return std::make_shared<const engine::Pixels>(paint(k, variant, Iso));
  return tileMemo<Iso>::get(k, variant);
}

}  // namespace

rgb pick(const ramp& rp, int x, int y, double value) {
  // The dither shifts the value by −0.11 to +0.096. For 0.6, threshold 0 gives 0.49 and index 2,
  // while 15/16 gives 0.696 and index 3.
  double t = value + 0.22 * (bayer[mod(y, 4)][mod(x, 4)] - 0.5);
  if (t < 0) t = 0;
  // At 1.0 the index would be 5, past the ramp's end; 0.9999 × 5 floors to 4.
  if (t > 0.9999) t = 0.9999;
  return rp[static_cast<size_t>(std::floor(static_cast<double>(rp.size()) * t))];
}

// Projects the point and its eight neighbours one tile away. Point (0, 0) yields the diamond's
// four corners: (0, 28), (56, 0), (56, 56) and (112, 28).
std::vector<std::pair<int, int>> anchors(int u, int v) {
  std::vector<std::pair<int, int>> out;
  for (int a = -1; a <= 1; a++)
    for (int b = -1; b <= 1; b++) {
      double p = static_cast<double>(u + 75 * a) / 75 - 0.5;
      double q = static_cast<double>(v + 75 * b) / 75 - 0.5;
      int X = static_cast<int>(std::round((p + q) * 56 + 56));
      int Y = static_cast<int>(std::round((q - p) * 28 + 28));
      // Keeps positions up to 9 pixels outside the tile, because a feature anchored there can
      // still reach in. The longest reach in paint() is a stroke's 5 pixels; a feature reaching
      // beyond 9 would need a wider margin.
      if (X >= -9 && X <= 121 && Y >= -9 && Y <= 65) out.emplace_back(X, Y);
    }
  return out;
}

engine::Pixels makeGround(Kind k, int variant) { return paint(k, variant, false); }
engine::Pixels makeGroundIso(Kind k, int variant) { return paint(k, variant, true); }
Pic DrawnGroundTile(Kind k, int variant) { return memoised<false>(k, variant); }
std::pair<double, int64_t> paintedTileWaits() { return {waitedMs, waits}; }
Pic DrawnGroundTileIso(Kind k, int variant) { return memoised<true>(k, variant); }

// Each projection has its own lock and map, so both are emptied in turn, each once its own
// painting has ended.
void ForgetPaintedTilesForTests() {
  tileMemo<false>::forget();
  tileMemo<true>::forget();
}

}  // namespace qm::terrain
