#include "internal/desk/orders/shade.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/vector.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/map/squares.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {

bool keptShades = true;
bool keptByRules = true;

void lineTo(engine::Path& p, pt q, bool first) {
  const float x = float(q.x * uk), y = float(q.y * uk);
  if (first) p.moveTo(x, y);
  else p.lineTo(x, y);
}

}  // namespace

void mapRectPath(engine::Path& p, rect r) {
  lineTo(p, {r.x, r.y}, true);
  lineTo(p, {r.x + r.w, r.y}, false);
  lineTo(p, {r.x + r.w, r.y + r.h}, false);
  lineTo(p, {r.x, r.y + r.h}, false);
  p.close();
}

void squarePath(const playScene& s, engine::Path& p, double x, double y, rect r, double h) {
  lineTo(p, worldScreen(s, r, x - h, y - h), true);
  lineTo(p, worldScreen(s, r, x + h, y - h), false);
  lineTo(p, worldScreen(s, r, x + h, y + h), false);
  lineTo(p, worldScreen(s, r, x - h, y + h), false);
  p.close();
}

void rectPath(const playScene& s, engine::Path& p, rect r, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  lineTo(p, worldScreen(s, r, double(x0) - 0.5, double(y0) - 0.5), true);
  lineTo(p, worldScreen(s, r, double(x1) + 0.5, double(y0) - 0.5), false);
  lineTo(p, worldScreen(s, r, double(x1) + 0.5, double(y1) + 0.5), false);
  lineTo(p, worldScreen(s, r, double(x0) - 0.5, double(y1) + 0.5), false);
  p.close();
}

void setKeptShades(bool on) { keptShades = on; }
void setShadeByRules(bool on) { keptByRules = on; }

namespace {

// What a kept shade shows: its box, colour and points.
void shadeKey(std::vector<float>& key, const engine::IntRect& box, RGBA c, const engine::Path& p) {
  key.clear();
  key.insert(key.end(), {float(box.x0), float(box.y0), float(box.x1), float(box.y1), float(c.r), float(c.g),
                         float(c.b), float(c.a)});
  for (const auto& sp : p.subpaths()) {
    key.push_back(float(sp.pts.size()) + (sp.closed ? 0.5f : 0.f));
    for (const auto& q : sp.pts) key.insert(key.end(), {q.x, q.y});
  }
}

// The shade as a picture of the pixels its triangles leave: the software
// renderer fills each triangle through a surface the size of its bounding
// box, and a shade over the whole map with holes in it costs many times one
// copy of the map. Its alpha is taken from the same triangles filled in
// black into a clear picture (black stays black however it is blended), its
// colour is the shade's own, as each triangle's surface holds it, and only
// the box of the pixels it touches is kept. False: nothing could be made.
bool makeShade(keptShade& k, const engine::IntRect& box, RGBA c, const engine::Path& p) {
  k.pic = {};
  const int w = box.width(), h = box.height();
  std::vector<uint8_t> alpha;
  // On the software renderer the alpha is worked out by its own rules, the
  // same bytes, without a picture of the map's size drawn and read back in
  // the frame (which also sends the frame's list so far).
  if (!keptByRules || !engine::evenOddCoverage(p, c.a, box, alpha)) {
    Image mask = Image::create(box.x1, box.y1);
    if (!mask) return false;
    Image in = mask.subImage(box);
    engine::fillPathEvenOdd(in, p, RGBA{0, 0, 0, c.a}, true);
    const std::vector<uint8_t> px = in.readPixels();
    if (px.size() != size_t(w) * h * 4) return false;
    alpha.resize(size_t(w) * h);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = px[i * 4 + 3];
  }
  // Where the shade covers whole runs of pixels at its own alpha (the flat
  // view's shade between its holes), rectangles of them are filled instead:
  // the engine blends a translucent fill itself, many times faster than SDL
  // blends a picture. Runs of a row merge downward while the next row has a
  // run of the same columns; a shade that would need many (the isometric
  // view's diamonds, a row each) keeps them in the picture.
  k.fills.clear();
  {
    constexpr int minRun = 32;
    constexpr size_t maxFills = 64;
    std::vector<engine::IntRect> rects;
    std::vector<std::pair<std::pair<int, int>, size_t>> open, next;  // a run's columns, its rectangle
    for (int y = 0; y < h && rects.size() <= maxFills; ++y) {
      next.clear();
      const uint8_t* row = &alpha[size_t(y) * w];
      for (int x = 0; x < w;) {
        if (row[x] != c.a) {
          ++x;
          continue;
        }
        int e = x;
        while (e < w && row[e] == c.a) ++e;
        if (e - x >= minRun) {
          const std::pair<int, int> run{x, e};
          auto it = std::find_if(open.begin(), open.end(), [&](const auto& o) { return o.first == run; });
          if (it != open.end()) {
            rects[it->second].y1 = y + 1;
            next.emplace_back(run, it->second);
          } else {
            rects.push_back({x, y, e, y + 1});
            next.emplace_back(run, rects.size() - 1);
          }
        }
        x = e;
      }
      std::swap(open, next);
    }
    if (rects.size() <= maxFills) {
      for (const engine::IntRect& r : rects) {
        for (int y = r.y0; y < r.y1; ++y) std::fill_n(&alpha[size_t(y) * w + r.x0], r.width(), uint8_t(0));
        k.fills.push_back({box.x0 + r.x0, box.y0 + r.y0, box.x0 + r.x1, box.y0 + r.y1});
      }
    }
  }
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &alpha[size_t(y) * w];
    const uint8_t* first = std::find_if(row, row + w, [](uint8_t a) { return a != 0; });
    if (first == row + w) continue;
    const uint8_t* last = std::find_if(std::make_reverse_iterator(row + w), std::make_reverse_iterator(first + 1),
                                       [](uint8_t a) { return a != 0; })
                              .base() -
                          1;
    x0 = std::min(x0, int(first - row)), x1 = std::max(x1, int(last - row));
    y0 = std::min(y0, y), y1 = y;
  }
  k.x = box.x0 + x0, k.y = box.y0 + y0;
  if (x1 < x0) return true;  // nothing inside the box
  const int pw = x1 - x0 + 1, ph = y1 - y0 + 1;
  std::vector<uint8_t> rgba(size_t(pw) * ph * 4, 0);
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const uint8_t a = alpha[size_t(y + y0) * w + x + x0];
      if (a == 0) continue;
      uint8_t* q = &rgba[(size_t(y) * pw + x) * 4];
      q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = a;
    }
  k.pic = Image::fromRGBA(pw, ph, rgba);
  return bool(k.pic);
}

}  // namespace

void fillEvenOdd(Image& dst, const engine::Path& p, RGBA c, rect r, keptShade* kept) {
  const engine::IntRect whole{int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.x + r.w)),
                              int(std::ceil(r.y + r.h))};
  if (whole.empty()) return;
  Image clip = subImg(dst, whole);
  if (!kept || !keptShades || c.a == 0 || clip.bounds().empty()) {
    if (kept) *kept = {};
    engine::fillPathEvenOdd(clip, p, c, true);
    return;
  }
  keptShade& k = *kept;
  shadeKey(k.next, clip.bounds(), c, p);
  std::swap(k.next, k.last);
  if (k.next != k.last) {  // a shade that moves is filled straight
    k.shown.clear();
    k.pic = {};
    k.fills.clear();
    engine::fillPathEvenOdd(clip, p, c, true);
    return;
  }
  if (k.shown != k.last) {
    if (!makeShade(k, clip.bounds(), c, p)) {
      k.shown.clear();
      engine::fillPathEvenOdd(clip, p, c, true);
      return;
    }
    k.shown = k.last;
  }
  for (const engine::IntRect& r : k.fills) clip.fillRect(r.x0, r.y0, r.width(), r.height(), c);
  if (!k.pic) return;
  engine::DrawImageOptions op;
  op.geoM.translate(k.x, k.y);
  clip.drawImage(k.pic, op);
}

}  // namespace qm::desk
