#include "internal/desk/map/fog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/game/map.h"
#include "engine/image_write.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

namespace {

constexpr float fogKernel[5] = {0.06f, 0.24f, 0.40f, 0.24f, 0.06f};
constexpr RGBA fogDeep{12, 15, 28, 255}, fogLight{70, 81, 110, 255};

inline float fogLattice(int32_t i, int32_t j) {
  uint32_t h = uint32_t(i) * 374761393u + uint32_t(j) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return float(h % 65536u) / 65535.0f;
}

double fogSmooth(double v, double lo, double span) {
  if (v <= lo) return 0;
  if (v >= lo + span) return 1;
  const double e = (v - lo) / span;
  return e * e * (3 - 2 * e);
}

// One octave of the noise over a run of samples: neighbouring layer pixels
// often fall in the same lattice square, whose four values are kept.
struct fogOctave {
  int32_t ix = INT32_MIN, iy = INT32_MIN;
  float v00 = 0, v10 = 0, v01 = 0, v11 = 0;
  float at(float x, float y) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int32_t cx = int32_t(fx), cy = int32_t(fy);
    if (cx != ix || cy != iy) {
      ix = cx, iy = cy;
      v00 = fogLattice(ix, iy), v10 = fogLattice(ix + 1, iy);
      v01 = fogLattice(ix, iy + 1), v11 = fogLattice(ix + 1, iy + 1);
    }
    const float ux = x - fx, uy = y - fy;
    const float sx = ux * ux * (3 - 2 * ux), sy = uy * uy * (3 - 2 * uy);
    return sy * (v01 + (v11 - v01) * sx) + (1 - sy) * (v00 + (v10 - v00) * sx);
  }
};

}  // namespace

float fogNoise(float x, float y) { return fogOctave{}.at(x, y); }

void fogBlur(float* grid, float* scratch, int w, int h) {
  for (int pass = 0; pass < 2; pass++) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        float v = 0;
        for (int k = -2; k <= 2; k++) v += fogKernel[k + 2] * grid[size_t(y) * w + std::clamp(x + k, 0, w - 1)];
        scratch[size_t(y) * w + x] = v;
      }
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        float v = 0;
        for (int k = -2; k <= 2; k++) v += fogKernel[k + 2] * scratch[size_t(std::clamp(y + k, 0, h - 1)) * w + x];
        grid[size_t(y) * w + x] = v;
      }
  }
}

RGBA fogRGB(std::string_view text, RGBA def) {
  if (text.empty()) return def;
  auto c = skin::ParseColor(text);
  if (!c) return def;
  return {c->r, c->g, c->b, 255};
}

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
  float* grid = f.grid.data();
  float* scratch = grid + n;
  float* before = grid + 2 * n;
  bool any = false;
  for (int j = 0; j < gh; j++)
    for (int i = 0; i < gw; i++) {
      const int64_t x = gx0 + i, y = gy0 + j;
      const bool fogged = x < 0 || y < 0 || x > INT32_MAX || y > INT32_MAX || !s.m->Visible(int32_t(x), int32_t(y));
      grid[size_t(j) * gw + i] = fogged ? 1.0f : 0.0f;
      any |= fogged;
    }
  if (!any) return;
  std::copy_n(grid, n, before);
  fogBlur(grid, scratch, gw, gh);
  for (size_t i = 0; i < n; i++)
    if (before[i] == 1.0f) grid[i] = std::max(grid[i], fogFloor);

  const int bw = int(std::ceil(R.w / 5)), bh = int(std::ceil(R.h / 5));
  if (!f.layer || f.bw != bw || f.bh != bh) {
    f.layer = Image::create(bw, bh);
    f.pix.assign(size_t(bw) * bh * 4, 0);
    f.bw = bw, f.bh = bh;
  }

  const skin::State look = skinMarkLook("game.fog", R);
  const RGBA deep = fogRGB(look.Fill, fogDeep), light = fogRGB(look.Fill2, fogLight);
  const double d = look.Shadow > 0 ? std::min(look.Shadow, 1.0) : 0.8;
  const float t = float(0.0035 * double(g.frame));
  const double mx = std::floor(R.x), my = std::floor(R.y);
  const float maxX = float(gw) - 1 - 0.000001f, maxY = float(gh) - 1 - 0.000001f;

  fogOctave n1, n2, n3;
  for (int j = 0; j < bh; j++)
    for (int i = 0; i < bw; i++) {
      const pt o = s.relCell(mx + 5 * i + 2, my + 5 * j + 2, R);
      const float fx = float(s.cx + o.x), fy = float(s.cy + o.y);
      const float gx = std::clamp(fx - float(gx0), 0.0f, maxX), gy = std::clamp(fy - float(gy0), 0.0f, maxY);
      const int ix = int(gx), iy = int(gy);
      const float ax = gx - float(ix), ay = gy - float(iy);
      const float* row = grid + size_t(iy) * gw + ix;
      // The clamp keeps ix + 1 and iy + 1 inside the grid.
      const float A = row[0], B = row[1], C = row[gw], D = row[gw + 1];
      const float base = (1 - ay) * (A * (1 - ax) + B * ax) + ay * (C * (1 - ax) + D * ax);
      const float o1 = n1.at(0.8f * fx + t, 0.8f * fy - 0.6f * t);
      const float o2 = n2.at(1.9f * fx - 1.4f * t + 17, 1.9f * fy + t + 5);
      const float o3 = n3.at(4.3f * fx + 0.8f * t + 31, 4.3f * fy - 1.1f * t + 9);
      const float noise = 0.5f * o1 + 0.32f * o2 + 0.18f * o3;
      const float v = base + 0.7f * (noise - 0.5f);
      const double a = fogSmooth(v, 0.3, 0.48);
      const double edge = fogSmooth(a, 0.02, 0.28);
      const double h = std::clamp(0.12 + 1.5 * (double(noise) - 0.3) + edge * (1 - a) * 0.35, 0.0, 1.0);
      const double I = std::max(0.0, (d - 0.06 + 0.12 * double(noise)) * a);
      uint8_t* p = &f.pix[(size_t(j) * bw + i) * 4];
      // The engine's pixels are straight alpha: the colour itself, its strength in alpha.
      auto chan = [&](uint8_t lo, uint8_t hi) {
        return uint8_t(std::min(255.0, double(lo) + (double(hi) - double(lo)) * h));
      };
      p[0] = chan(deep.r, light.r);
      p[1] = chan(deep.g, light.g);
      p[2] = chan(deep.b, light.b);
      p[3] = uint8_t(std::min(255.0, 255 * I));
    }
  engine::rewritePixels(f.layer, f.pix);
  engine::DrawImageOptions op;
  op.geoM.scale(5, 5);
  op.geoM.translate(R.x, R.y);
  op.filter = engine::Filter::linear;
  drawImg(dst, f.layer, &op);
}

}  // namespace qm::desk
