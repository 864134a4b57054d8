#include "internal/desk/kit/metal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <chrono>
#include <cstring>
#include <memory>
#include <future>
#include <mutex>
#include <numbers>
#include <span>
#include <unordered_map>

#include "engine/engine.h"
#include "engine/memory.h"
#include "engine/pixels.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/skin.h"
#include "platform/platform.h"

namespace qm::desk {

namespace {

// std::round then clamp, without the library call: clamping first gives the
// same byte, and v - trunc(v) is exact for these values.
inline uint8_t channel(double v) {
  const double c = std::clamp(v, 0.0, 255.0);
  const int i = static_cast<int>(c);
  return static_cast<uint8_t>(c - i >= 0.5 ? i + 1 : i);
}

}  // namespace

RGBA rgba(rgb c, double a) { return {channel(c.r), channel(c.g), channel(c.b), channel(a * 255)}; }

rgb mix(rgb a, rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

int edgeDist(int x, int y, int w, int h) { return std::min({x, y, w - 1 - x, h - 1 - y}); }

RGBA picture::at(int x, int y) const {
  const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

namespace {

constexpr rgb kWhite{255, 255, 255};
constexpr rgb kBlack{0, 0, 0};

picture blank(int w, int h) {
  picture p;
  p.w = std::max(0, w);
  p.h = std::max(0, h);
  p.px.assign(static_cast<size_t>(p.w) * p.h * 4, 0);
  return p;
}

void put(picture& p, int x, int y, RGBA c) {
  uint8_t* d = &p.px[(static_cast<size_t>(y) * p.w + x) * 4];
  d[0] = c.r;
  d[1] = c.g;
  d[2] = c.b;
  d[3] = c.a;
}

// A device-pixel length at scale k (the current one unless given), rounded
// half away from zero.
int scaled(double v, double k = uk) { return static_cast<int>(std::round(v * k)); }

}  // namespace

bronzeLook bronzeOf(texKind kind) {
  switch (kind) {
    case texBronzeHover:
      return {{120, 101, 64}, {70, 58, 30}, {192, 164, 96}, {31, 24, 11}, {63, 51, 24}, {154, 131, 72}, 0.07, 0.09};
    case texBronzeSel:
      return {{133, 103, 42}, {82, 63, 25}, {232, 198, 106}, {51, 38, 12}, {79, 61, 20}, {212, 170, 79}, 0.08, 0.09};
    case texBronzeMain:
      return {{205, 160, 62}, {138, 104, 27}, {248, 225, 150}, {106, 77, 16}, {168, 124, 36}, {240, 207, 124}, 0.10, 0.12};
    case texBronzeMainHover:
      return {{220, 176, 74}, {154, 119, 31}, {255, 240, 176}, {106, 77, 16}, {184, 138, 44}, {248, 220, 140}, 0.10, 0.12};
    case texBronzePress:
      return {{74, 61, 32}, {44, 36, 18}, {106, 88, 48}, {20, 16, 10}, {42, 34, 16}, {90, 74, 40}, 0.04, 0.08};
    case texBronzeOff:
      return {{74, 69, 56}, {47, 44, 36}, {106, 100, 84}, {28, 26, 20}, {44, 42, 34}, {90, 86, 72}, 0.03, 0.05};
    default:
      return {{102, 85, 47}, {58, 47, 23}, {163, 138, 74}, {31, 24, 11}, {63, 51, 24}, {138, 115, 64}, 0.06, 0.09};
  }
}

double roundedCover(int x, int y, int w, int h, double r, bool top, bool bottom) {
  double px = x + 0.5, py = y + 0.5;
  double cx, cy;
  if (top && px < r && py < r) {
    cx = r, cy = r;
  } else if (top && py < r && px > w - r) {
    cx = w - r, cy = r;
  } else if (bottom && py > h - r && px < r) {
    cx = r, cy = h - r;
  } else if (bottom && py > h - r && px > w - r) {
    cx = w - r, cy = h - r;
  } else {
    return 1;
  }
  // A one-pixel anti-aliased rim along the corner circle.
  return std::clamp(r - std::hypot(px - cx, py - cy) + 0.5, 0.0, 1.0);
}

namespace {

picture makeShadowAt(int w, int h, double k) {
  picture p = blank(w, h);
  double r = std::max(3.0, 7 * k);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      double cov = roundedCover(x, y, w, h, r, true, true);
      if (cov > 0) put(p, x, y, rgba({13, 10, 6}, 0.85 * cov));
    }
  }
  return p;
}

picture makeBronzeAt(texKind kind, int w, int h, double k) {
  picture p = blank(w, h);
  bronzeLook l = bronzeOf(kind);
  double r = std::max(3.0, 7 * k);
  int period = std::max(4, scaled(4, k));
  int hatch = std::max(1, scaled(0.75, k));
  int in1 = std::max(3, scaled(4, k)), in2 = std::max(4, scaled(5, k));
  int shade = std::max(1, static_cast<int>(k));
  constexpr rgb outline{20, 16, 10}, hatchLight{255, 235, 170};
  for (int y = 0; y < p.h; ++y) {
    rgb base = mix(l.top, l.bottom, h > 1 ? static_cast<double>(y) / (h - 1) : 0);
    for (int x = 0; x < p.w; ++x) {
      double cov = roundedCover(x, y, w, h, r, true, true);
      if (cov <= 0) continue;
      rgb c = base;
      if ((x + y) % period < hatch) c = mix(base, hatchLight, l.hatchL);
      if (((x - y) % period + period) % period < hatch) c = mix(c, kBlack, l.hatchD);
      int d = edgeDist(x, y, w, h);
      if (d == 0) {
        c = outline;
      } else if (y == 1) {
        c = l.hi;
      } else if (y >= h - shade - 1 && y <= h - 2) {
        c = l.lo;
      } else if (d == in1) {
        c = l.in1;
      } else if (d == in2) {
        c = l.in2;
      }
      put(p, x, y, rgba(c, cov));
    }
  }
  return p;
}

}  // namespace

picture makeShadow(int w, int h) { return makeShadowAt(w, h, uk); }
picture makeBronze(texKind kind, int w, int h) { return makeBronzeAt(kind, w, h, uk); }

namespace {

// The brushed streak of one row: a fixed hash of the row, so every iron
// surface of the same height carries the same streaks.
double rowStreak(int y) {
  uint32_t v = 12345u - static_cast<uint32_t>(y) * 1640531535u;
  v ^= v >> 15;
  v *= 2246822519u;
  v ^= v >> 13;
  double s = (v % 1000) / 1000.0;
  return s < 0.22 ? 0.035 : s < 0.5 ? -0.05 : s < 0.6 ? 0.02 : 0;
}

}  // namespace

namespace {

// The parameters of one iron kind at one size and UI scale (given, so that
// a picture can be painted off the UI thread).
struct ironLook {
  texKind kind;
  int w, h, e, boxDark, boxBronze;
  double radius = 0;
  bool roundTop = false, roundBottom = false;
  rgb top, bottom;
  double a, b;
  std::vector<double> bands;  // the brushed band per column: 1 in the middle, 0 at the sides

  ironLook(texKind k, int W, int H, double scale)
      : kind(k),
        w(W),
        h(H),
        e(k == texIronSheet ? std::max(3, scaled(3, scale)) : std::max(2, scaled(2, scale))),
        boxDark(std::max(3, scaled(3, scale))),
        boxBronze(std::max(4, scaled(4, scale))),
        top(k == texIronBox ? rgb{43, 40, 34} : rgb{52, 49, 43}),
        bottom(k == texIronBox ? rgb{23, 21, 18} : rgb{29, 27, 23}),
        a(k == texIronFlat ? 0.03 : 0.065),
        b(k == texIronFlat ? 0.45 : 1) {
    if (k == texIronSheet) {
      radius = 12 * scale;
      roundTop = true;
    } else if (k == texIronBox) {
      radius = std::max(2.0, 4 * scale);
      roundTop = roundBottom = true;
    }
    bands.resize(static_cast<size_t>(std::max(0, w)));
    for (int x = 0; x < w; ++x) {
      bands[x] = std::cos((static_cast<double>(x) / std::max(1, w - 1) - 0.5) * std::numbers::pi);
    }
  }

  rgb base(int y) const { return mix(top, bottom, static_cast<double>(y) / std::max(1, h - 1)); }

  // The defining formula of one pixel: the brushed metal, its corners and its lines.
  RGBA pixel(int x, int y) const {
    constexpr rgb rim{107, 101, 90}, gold{163, 138, 74}, bronzeEdge{106, 88, 48};
    double cov = radius > 0 ? roundedCover(x, y, w, h, radius, roundTop, roundBottom) : 1;
    if (cov <= 0) return {0, 0, 0, 0};
    double band = bands[x];
    double amp = a * band + b * rowStreak(y) * (1 - 0.5 * band);
    rgb c = mix(base(y), kWhite, amp);
    c = mix(c, kBlack, 0.2 * (1 - band));
    int d = edgeDist(x, y, w, h);
    switch (kind) {
      case texIronBar:
        if (y == 0) {
          c = rim;
        } else if (y >= h - e) {
          c = bronzeEdge;
        }
        break;
      case texIronSheet:
        if (y <= e - 1) {
          c = gold;
        } else if (y == e) {
          c = rim;
        }
        break;
      case texIronBox:
        if (d == 0) {
          c = gold;
        } else if (d == boxDark) {
          c = {23, 21, 18};
        } else if (d == boxBronze) {
          c = {90, 74, 40};
        }
        break;
      case texIronPlain:
        if (y == 0) c = rim;
        break;
      default:
        break;
    }
    return rgba(c, cov);
  }

  // Whether a whole row may differ from the plain metal: a line of the kind.
  bool lineRow(int y) const {
    switch (kind) {
      case texIronBar:
        return y == 0 || y >= h - e;
      case texIronSheet:
        return y <= e;
      case texIronBox: {
        const int d = std::min(y, h - 1 - y);
        return d == 0 || d == boxDark || d == boxBronze;
      }
      case texIronPlain:
        return y == 0;
      default:
        return false;
    }
  }
  // The columns at each side where a pixel may differ in any row: the
  // rounded corners' squares and the box's rings.
  int margin() const {
    int m = radius > 0 ? static_cast<int>(std::ceil(radius)) + 1 : 0;
    if (kind == texIronBox) m = std::max(m, boxBronze + 1);
    return m;
  }
};

}  // namespace

picture makeIronByPixel(texKind kind, int w, int h) {
  picture p = blank(w, h);
  const ironLook L(kind, p.w, p.h, uk);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) put(p, x, y, L.pixel(x, y));
  return p;
}

// The plain metal row by row with what the formula keeps per column and per
// row worked out once (the same operations in the same order, so the same
// bytes), then the corners and lines from the formula itself: a window-sized
// panel in a few milliseconds rather than tens.
namespace {

picture makeIronAt(texKind kind, int w, int h, double scale) {
  picture p = blank(w, h);
  if (p.w == 0 || p.h == 0) return p;
  const ironLook L(kind, p.w, p.h, scale);
  std::vector<double> ab(static_cast<size_t>(p.w)), hb(ab.size()), dk(ab.size());
  for (int x = 0; x < p.w; ++x) {
    const double band = L.bands[x];
    ab[x] = L.a * band;
    hb[x] = 1 - 0.5 * band;
    dk[x] = 0.2 * (1 - band);
  }
  for (int y = 0; y < p.h; ++y) {
    const rgb base = L.base(y);
    const double bs = L.b * rowStreak(y);
    const rgb up{kWhite.r - base.r, kWhite.g - base.g, kWhite.b - base.b};
    uint8_t* row = &p.px[static_cast<size_t>(y) * p.w * 4];
    for (int x = 0; x < p.w; ++x) {
      const double amp = ab[x] + bs * hb[x];
      const rgb c{base.r + up.r * amp, base.g + up.g * amp, base.b + up.b * amp};
      const double t = dk[x];
      row[4 * x] = channel(c.r + (kBlack.r - c.r) * t);
      row[4 * x + 1] = channel(c.g + (kBlack.g - c.g) * t);
      row[4 * x + 2] = channel(c.b + (kBlack.b - c.b) * t);
      row[4 * x + 3] = 255;
    }
  }
  const int m = L.margin();
  for (int y = 0; y < p.h; ++y) {
    const bool whole = L.lineRow(y);
    for (int x = 0; x < p.w; ++x) {
      if (!whole && x == m && x < p.w - m) x = p.w - m;
      if (x >= p.w) break;
      put(p, x, y, L.pixel(x, y));
    }
  }
  return p;
}

}  // namespace

picture makeIron(texKind kind, int w, int h) { return makeIronAt(kind, w, h, uk); }

// ---- the caches ----

namespace {

struct texKey {
  texKind kind;
  int w, h;
  bool operator==(const texKey&) const = default;
};
struct texKeyHash {
  size_t operator()(const texKey& k) const {
    return (static_cast<size_t>(k.kind) * 1000003u + static_cast<size_t>(k.w)) * 1000003u + static_cast<size_t>(k.h);
  }
};
// A kept picture and the count of metal draws (metalUses) at its last draw.
struct keptMetal {
  Image img;
  uint64_t used = 0;
};
uint64_t metalUses = 0;
std::unordered_map<texKey, keptMetal, texKeyHash> texCache;
// Pictures a draw painted itself, and those it took from the ones painted
// aside (prepareMetalAside).
int metalOnFrame = 0, metalFromAside = 0;

struct tintKey {
  int w, h;
  RGBA c;
  bool operator==(const tintKey&) const = default;
};
struct tintKeyHash {
  size_t operator()(const tintKey& k) const {
    uint32_t c = static_cast<uint32_t>(k.c.r) << 24 | k.c.g << 16 | k.c.b << 8 | k.c.a;
    return (static_cast<size_t>(k.w) * 1000003u + static_cast<size_t>(k.h)) * 1000003u + c;
  }
};
std::unordered_map<tintKey, Image, tintKeyHash> tintCache;

// Corner radii, hatching and line distances follow the UI scale, so the
// same device size at another scale is another texture: the caches hold one
// scale's pictures and start afresh when the scale changes.
double texScale = 0, tintScale = 0;

Image toImage(const picture& p) {
  engine::PictureKindScope chrome(engine::PictureKind::chrome);
  return Image::fromRGBA(p.w, p.h, p.px);
}

// The texture of kind at w × h device pixels and scale k, on any thread.
picture makeTexAt(texKind kind, int w, int h, double k) {
  return kind == texShadow ? makeShadowAt(w, h, k) : kind >= texIronBar ? makeIronAt(kind, w, h, k)
                                                                        : makeBronzeAt(kind, w, h, k);
}

// The texture of key painted aside, if it is done (below).
picture takeAsideTex(const texKey& key);

void place(Image& dst, const Image& img, double x, double y) {
  engine::DrawImageOptions op;
  op.geoM.translate(x, y);
  dst.drawImage(img, op);
}

}  // namespace

Image tex(texKind kind, int w, int h) {
  if (texScale != uk) {
    texCache.clear();
    texScale = uk;
  }
  texKey key{kind, w, h};
  if (auto it = texCache.find(key); it != texCache.end()) {
    it->second.used = ++metalUses;
    return it->second.img;
  }
  // Bounded, so that resizing a window does not pile up pictures.
  if (texCache.size() > 160) texCache.clear();
  picture p = takeAsideTex(key);
  if (p.w > 0) {
    metalFromAside++;
  } else {
    metalOnFrame++;
    p = makeTexAt(kind, w, h, uk);
  }
  Image img = toImage(p);
  texCache.emplace(key, keptMetal{img, ++metalUses});
  return img;
}

size_t texCacheSize() { return texCache.size(); }
size_t tintCacheSize() { return tintCache.size(); }

void drawTex(Image& dst, rect r, texKind kind) {
  double w = std::round(r.w * uk), h = std::round(r.h * uk);
  if (!(w >= 3 && h >= 3)) return;
  place(dst, tex(kind, static_cast<int>(w), static_cast<int>(h)), std::round(r.x * uk), std::round(r.y * uk));
}

// ---- buttons and plates ----

bool bronzeButton(Image& dst, rect r, std::string_view label, bool enabled, bool main, bool selected) {
  skinHit s = skinButton(dst, r, label, enabled, main ? "ui.button.main" : "ui.button", selected);
  if (s.drawn) return s.hit;
  auto [px, py] = pointer();
  bool over = enabled && r.has(px, py);
  bool down = over && inMouseDown(0);
  texKind k = !enabled   ? texBronzeOff
              : down     ? texBronzePress
              : main     ? (over ? texBronzeMainHover : texBronzeMain)
              : selected ? texBronzeSel
              : over     ? texBronzeHover
                         : texBronze;
  double dy = 0;
  if (down) {
    dy = 1.5;
  } else {
    drawTex(dst, {r.x, r.y + 2, r.w, r.h}, texShadow);
  }
  drawTex(dst, {r.x, r.y + dy, r.w, r.h}, k);
  bronzeLabel(dst, r, label, k, dy);
  // Tested even when disabled, so a disabled button still shields the map.
  bool hit = clicked(r);
  if (enabled && hit) {
    if (soundHook) soundHook(1);
    return true;
  }
  return false;
}

void bronzeLabel(Image& dst, rect r, std::string_view label, texKind kind, double dy) {
  RGBA c = kind == texBronzeSel                                    ? RGBA{246, 220, 138, 255}
           : (kind == texBronzeMain || kind == texBronzeMainHover) ? RGBA{255, 243, 207, 255}
           : kind == texBronzeOff                                  ? colDim
                                                                   : colText;
  // fitLabel keeps 12 px of room; the label may use all but 8.
  auto [shown, size] = fitLabel(label, 16, 12, r.w + 4);
  double lx = r.x + (r.w - textWidth(shown, size)) / 2, ly = r.y + (r.h - size - 5) / 2 + dy;
  drawText(dst, shown, lx, ly + 1, size, {13, 10, 6, 255});
  drawText(dst, shown, lx, ly, size, c);
}

void plate(Image& dst, rect r, bool enabled, bool over) {
  if (skinPlate(dst, r, enabled, over)) return;
  texKind k = !enabled                  ? texBronzeOff
              : over && inMouseDown(0) ? texBronzePress
              : over                   ? texBronzeHover
                                       : texBronze;
  if (k != texBronzePress) drawTex(dst, {r.x, r.y + 2, r.w, r.h}, texShadow);
  drawTex(dst, r, k);
}

// ---- panels and frames ----

void strokeRectPlain(Image& dst, double x, double y, double w, double h, RGBA c) {
  fillRect(dst, x, y, w, 1, c);
  fillRect(dst, x, y + h - 1, w, 1, c);
  fillRect(dst, x, y, 1, h, c);
  fillRect(dst, x + w - 1, y, 1, h, c);
}

namespace {

// (11, 9, 6) premultiplied by alpha 88, as a straight colour: dims the
// panel inside its frame lines.
constexpr RGBA ironDim{32, 26, 17, 88};

// Iron pictures with translucent fills blended into them, made once per
// kind, size, placement of the fills and colour, for the software renderer:
// there a translucent fill over a whole window (or the frame's bars) costs a
// read, a blend and a write of every pixel at every frame, where a copy of
// the finished picture costs a plain copy of its opaque parts. The same
// pixels: the fill blends over the picture's own opaque pixels either way.
// Bounded: the pictures go together when they grow many.
struct veilBox {
  int x0, y0, x1, y1;
  bool operator==(const veilBox&) const = default;
};
struct dimKey {
  texKind kind;
  int w, h;
  RGBA c;
  std::vector<veilBox> boxes;  // in the picture's pixels
  bool operator==(const dimKey&) const = default;
};
struct dimKeyHash {
  size_t operator()(const dimKey& k) const {
    size_t h = static_cast<size_t>(k.kind);
    auto mix = [&h](int v) { h = h * 1000003u + static_cast<size_t>(v); };
    mix(k.w), mix(k.h), mix(k.c.r << 24 | k.c.g << 16 | k.c.b << 8 | k.c.a);
    for (const veilBox& b : k.boxes) mix(b.x0), mix(b.y0), mix(b.x1), mix(b.y1);
    return h;
  }
};
std::unordered_map<dimKey, keptMetal, dimKeyHash> dimCache;
int64_t dimBytes = 0;
double dimScale = 0;
constexpr int64_t dimBudget = int64_t(16) << 20;

// Where fillRect puts a fill of r, in device pixels; false where that has
// fractions (the fill would round otherwise than the copy).
bool fillBox(rect r, veilBox& out) {
  const double x0 = uk == 1 ? r.x : std::round(uk * r.x), y0 = uk == 1 ? r.y : std::round(uk * r.y);
  const double x1 = uk == 1 ? x0 + r.w : std::round(uk * (r.x + r.w));
  const double y1 = uk == 1 ? y0 + r.h : std::round(uk * (r.y + r.h));
  for (double v : {x0, y0, x1, y1})
    if (v != std::floor(v) || std::abs(v) > 1e6) return false;
  if (x1 <= x0 || y1 <= y0) return false;
  out = {int(x0), int(y0), int(x1), int(y1)};
  return true;
}

// One picture of a veiled set at its place on the target.
struct placedIron {
  double ox, oy;
  dimKey key;
};

// The pictures a set needs at the current scale and where they go; false
// where copies cannot give the pixels of the iron veiled in place.
bool planVeiled(std::span<const ironPart> parts, std::span<const rect> veils, RGBA c, std::vector<placedIron>& out) {
  out.clear();
  std::vector<veilBox> fills;
  for (const rect& v : veils) {
    veilBox b{};
    if (!fillBox(v, b)) return false;
    fills.push_back(b);
  }
  int64_t covered = 0;
  for (const ironPart& part : parts) {
    const double w = std::round(part.r.w * uk), h = std::round(part.r.h * uk);
    if (!(w >= 3 && h >= 3) || w * h * 4 > double(dimBudget / 2)) return false;
    const double ox = std::round(part.r.x * uk), oy = std::round(part.r.y * uk);
    if (std::abs(ox) > 1e6 || std::abs(oy) > 1e6) return false;
    placedIron p{ox, oy, dimKey{part.kind, int(w), int(h), c, {}}};
    for (const veilBox& f : fills) {
      const veilBox b{std::max(f.x0 - int(ox), 0), std::max(f.y0 - int(oy), 0), std::min(f.x1 - int(ox), int(w)),
                      std::min(f.y1 - int(oy), int(h))};
      if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
      p.key.boxes.push_back(b);
      covered += int64_t(b.x1 - b.x0) * (b.y1 - b.y0);
    }
    out.push_back(std::move(p));
  }
  // Every fill must lie on the pictures (which do not overlap), or a part of
  // it would be left undrawn.
  int64_t asked = 0;
  for (const veilBox& f : fills) asked += int64_t(f.x1 - f.x0) * (f.y1 - f.y0);
  return covered == asked;
}

// The picture of key at scale k, dimmed before it becomes an image, as the
// software renderer blends a translucent fill into a target: one upload,
// where an image made, the picture copied in and the fill blended there cost
// three passes over a window-sized texture. Touches nothing shared, so it
// may run on any thread.
picture paintVeiled(const dimKey& key, double k) {
  picture px = makeIronAt(key.kind, key.w, key.h, k);
  for (const veilBox& b : key.boxes)
    for (int y = b.y0; y < b.y1; ++y)
      engine::blendFillRGBA(&px.px[(static_cast<size_t>(y) * px.w + b.x0) * 4], size_t(b.x1 - b.x0) * 4, key.c.r,
                            key.c.g, key.c.b, key.c.a);
  return px;
}

// Pictures being painted aside (prepareMetalAside): the thread
// paints them in turn and puts each here when done; a draw that needs one
// takes it, and one not finished yet is painted by the draw itself. The
// lock is held only to put or take a finished picture.
struct ironAsideBatch {
  double scale = 0;
  std::vector<dimKey> wanted;   // fixed once the thread starts
  std::vector<texKey> wantedTex;
  std::mutex mu;
  std::vector<std::pair<dimKey, picture>> done;
  std::vector<std::pair<texKey, picture>> doneTex;
  std::atomic<bool> stop{false};
};
struct ironAsideWork {
  std::shared_ptr<ironAsideBatch> batch;
  std::future<void> painting;
  ~ironAsideWork() {
    // The thread ends after the picture it is painting: the program's end
    // does not wait for the rest.
    if (batch) batch->stop = true;
  }
};
ironAsideWork ironAhead;

void paintAside(std::shared_ptr<ironAsideBatch> b) {
  // Below the frame's priority: a frame that finds a picture unfinished
  // paints it itself, so this must not take the core from it.
  platform::lowerThreadPriority();
  for (const dimKey& key : b->wanted) {
    if (b->stop) return;
    picture px = paintVeiled(key, b->scale);
    std::lock_guard lk(b->mu);
    b->done.emplace_back(key, std::move(px));
  }
  for (const texKey& key : b->wantedTex) {
    if (b->stop) return;
    picture px = makeTexAt(key.kind, key.w, key.h, b->scale);
    std::lock_guard lk(b->mu);
    b->doneTex.emplace_back(key, std::move(px));
  }
}

// The picture of key painted aside, if it is done (and taken: it is painted
// once for one draw); an empty picture otherwise.
template <class Key>
picture takeFrom(std::vector<std::pair<Key, picture>> ironAsideBatch::*list, const Key& key) {
  const std::shared_ptr<ironAsideBatch>& b = ironAhead.batch;
  if (!b) return {};
  if (b->scale != uk) {
    dropMetalAside();
    return {};
  }
  picture px;
  bool left = true;
  {
    std::lock_guard lk(b->mu);
    auto& done = (*b).*list;
    for (auto it = done.begin(); it != done.end(); ++it)
      if (it->first == key) {
        px = std::move(it->second);
        done.erase(it);
        break;
      }
    left = !b->done.empty() || !b->doneTex.empty();
  }
  // The batch goes once its thread has ended and every picture is taken.
  if (!left && ironAhead.painting.valid() &&
      ironAhead.painting.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    ironAhead.batch = nullptr;
  return px;
}

picture takeAside(const dimKey& key) { return takeFrom(&ironAsideBatch::done, key); }
picture takeAsideTex(const texKey& key) { return takeFrom(&ironAsideBatch::doneTex, key); }

}  // namespace

bool drawVeiledIron(Image& dst, std::span<const ironPart> parts, std::span<const rect> veils, RGBA c) {
  if (engine::graphicsName() != "software") return false;
  if (dimScale != uk) {
    dimCache.clear();
    dimBytes = 0;
    dimScale = uk;
  }
  std::vector<placedIron> out;
  if (!planVeiled(parts, veils, c, out)) return false;
  std::vector<const Image*> imgs;
  for (placedIron& p : out) {
    auto it = dimCache.find(p.key);
    if (it == dimCache.end()) {
      const int64_t bytes = int64_t(p.key.w) * p.key.h * 4;
      if (dimBytes + bytes > dimBudget) {
        dimCache.clear();
        dimBytes = 0;
        // Nothing is drawn yet: all of them made afresh.
        return drawVeiledIron(dst, parts, veils, c);
      }
      picture px = takeAside(p.key);
      if (px.w > 0) {
        metalFromAside++;
      } else {
        metalOnFrame++;
        px = paintVeiled(p.key, uk);
      }
      Image img = toImage(px);
      if (!img) return false;
      it = dimCache.emplace(p.key, keptMetal{img}).first;
      dimBytes += bytes;
    }
    it->second.used = ++metalUses;
    imgs.push_back(&it->second.img);
  }
  for (size_t i = 0; i < out.size(); ++i) place(dst, *imgs[i], out[i].ox, out[i].oy);
  return true;
}

veiledIron ironPanelSet(rect r) { return {{{texIronBox, r}}, {{r.x + 3, r.y + 3, r.w - 6, r.h - 6}}, ironDim}; }

void prepareMetalAside(std::span<const veiledIron> sets, std::span<const ironPart> textures) {
  dropMetalAside();
  if (dimScale != uk) {
    dimCache.clear();
    dimBytes = 0;
    dimScale = uk;
  }
  if (texScale != uk) {
    texCache.clear();
    texScale = uk;
  }
  auto b = std::make_shared<ironAsideBatch>();
  b->scale = uk;
  int64_t bytes = 0;
  std::vector<placedIron> out;
  const bool veiled = engine::graphicsName() == "software";
  for (const veiledIron& set : sets) {
    if (!veiled || !planVeiled(set.parts, set.veils, set.c, out)) continue;
    for (placedIron& p : out) {
      const int64_t n = int64_t(p.key.w) * p.key.h * 4;
      // What a draw would find kept, or what is asked twice, is painted once
      // or not at all; the whole stays within what the kept pictures may hold.
      if (dimCache.contains(p.key) || std::find(b->wanted.begin(), b->wanted.end(), p.key) != b->wanted.end() ||
          bytes + n > dimBudget)
        continue;
      bytes += n;
      b->wanted.push_back(std::move(p.key));
    }
  }
  for (const ironPart& t : textures) {
    // As drawTex sizes them; a few, so the cache's bound is not reached.
    const double w = std::round(t.r.w * uk), h = std::round(t.r.h * uk);
    if (!(w >= 3 && h >= 3) || w * h > 4096.0 * 4096.0 || b->wantedTex.size() >= 16) continue;
    const texKey key{t.kind, int(w), int(h)};
    if (texCache.contains(key) || std::find(b->wantedTex.begin(), b->wantedTex.end(), key) != b->wantedTex.end())
      continue;
    b->wantedTex.push_back(key);
  }
  if (b->wanted.empty() && b->wantedTex.empty()) return;
  // A thread still ending a batch dropped before is waited for here, at the
  // start of a world, for at most the picture it is painting.
  ironAhead.painting = std::async(std::launch::async, paintAside, b);
  ironAhead.batch = std::move(b);
}

void dropMetalAside() {
  if (ironAhead.batch) ironAhead.batch->stop = true;
  ironAhead.batch = nullptr;
}

void dropMetalCaches() {
  dropMetalAside();
  if (ironAhead.painting.valid()) ironAhead.painting.wait();
  dimCache.clear();
  dimBytes = 0;
  texCache.clear();
}

uint64_t metalUseMark() { return metalUses; }

void dropMetalUnusedSince(uint64_t mark) {
  std::erase_if(texCache, [mark](const auto& e) { return e.second.used <= mark; });
  std::erase_if(dimCache, [mark](const auto& e) {
    if (e.second.used > mark) return false;
    dimBytes -= int64_t(e.first.w) * e.first.h * 4;
    return true;
  });
}

void dropMetalAsidePanels() {
  const std::shared_ptr<ironAsideBatch>& b = ironAhead.batch;
  if (!b) return;
  std::lock_guard lk(b->mu);
  std::erase_if(b->done, [](const auto& d) { return d.first.kind == texIronBox; });
}

void waitMetalAside() {
  if (ironAhead.painting.valid()) ironAhead.painting.wait();
}

int metalPaintedOnFrame() { return metalOnFrame; }
int metalTakenFromAside() { return metalFromAside; }

void drawIronPanel(Image& dst, rect r) {
  if (skinBox(dst, r, "ui.panel.window", "normal")) return dropMetalAsidePanels();
  for (int i = 1; i <= 9; ++i) {
    strokeRectPlain(dst, r.x - i, r.y - i + 3, r.w + 2 * i, r.h + 2 * i, {0, 0, 0, static_cast<uint8_t>(60 - 6 * i)});
  }
  const veiledIron set = ironPanelSet(r);
  if (drawVeiledIron(dst, set.parts, set.veils, set.c)) return;
  drawTex(dst, r, texIronBox);
  fillRect(dst, r.x + 3, r.y + 3, r.w - 6, r.h - 6, ironDim);
}

void drawPopFrame(Image& dst, rect r) {
  if (skinBox(dst, r, "ui.panel.popup", "normal")) return;
  if (deskFrames) {
    drawIronPanel(dst, r);
    return;
  }
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
}

namespace {

// The glow's colour at distance d from its centre, where maxd is the
// distance at which it has faded fully.
uint32_t glowAt(double d, double maxd) {
  double t = std::min(1.0, d / maxd);
  t *= t;
  const RGBA c{static_cast<uint8_t>(34 - 21 * t), static_cast<uint8_t>(29 - 18 * t), static_cast<uint8_t>(21 - 12 * t),
               255};
  uint32_t v;
  std::memcpy(&v, &c, 4);
  return v;
}

// The distances at which glowAt changes colour: bands[k] is the least double
// distance with the k-th colour (bands[0] = 0), and each colour holds up to
// the next band. Every step of glowAt rounds monotonically, so each colour is
// one interval of distances, found by bisecting the doubles themselves.
struct glowBands {
  std::vector<double> from;
  std::vector<uint32_t> colour;
};

glowBands bandsOf(double maxd) {
  glowBands b;
  auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
  double at = 0;
  for (;;) {
    const uint32_t c = glowAt(at, maxd);
    b.from.push_back(at);
    b.colour.push_back(c);
    if (glowAt(maxd, maxd) == c) break;
    // glowAt(lo) == c and glowAt(hi) != c; positive doubles order as their bits.
    uint64_t lo = bits(at), hi = bits(maxd);
    while (hi - lo > 1) {
      const uint64_t mid = lo + (hi - lo) / 2;
      (glowAt(std::bit_cast<double>(mid), maxd) == c ? lo : hi) = mid;
    }
    at = std::bit_cast<double>(hi);
  }
  return b;
}

// The last backdrop built; only the current target size is kept.
Image backdrop;

// The backdrop being painted aside for a target of w × h (prepareBackdrop).
struct backdropAside {
  int w = 0, h = 0;
  std::future<picture> painted;
};
backdropAside backdropAhead;
int paintedOnFrame = 0;

}  // namespace

picture makeBackdrop(int W, int H) {
  picture p = blank(W, H);
  if (W <= 0 || H <= 0) return p;
  // The glow: its colour follows the distance hypot(x − W/2, 1.15 (y − 0.45 H))
  // against maxd. A hypot for each pixel cost more than the rest of the first
  // frame; the distance from sqrt(dx² + dy²) is within a few units in the last
  // place of it, so it picks the same colour band unless a band's edge lies
  // that close, and there the pixel takes hypot itself.
  const double maxd = std::hypot(0.5 * W, 0.75 * H);
  const glowBands bands = bandsOf(maxd);
  const int n = static_cast<int>(bands.from.size());
  std::vector<double> dys(static_cast<size_t>(H));
  for (int y = 0; y < H; ++y) dys[y] = 1.15 * (y - 0.45 * H);
  auto* px = reinterpret_cast<uint32_t*>(p.px.data());
  for (int y = 0; y < H; ++y) {
    const double dy = dys[y];
    uint32_t* row = px + static_cast<size_t>(y) * W;
    // The glow is symmetric about its middle row where 0.45 H falls on a
    // whole or half pixel: a row at the same distance is copied.
    const long mirror = std::lround(0.9 * H - y);
    if (mirror >= 0 && mirror < y && std::abs(dys[mirror]) == std::abs(dy)) {
      std::memcpy(row, px + static_cast<size_t>(mirror) * W, static_cast<size_t>(W) * 4);
      continue;
    }
    // Left to the middle the distance falls, so the band does too; the
    // right half mirrors the left (x and W − x lie as far from the middle).
    int k = n - 1;
    for (int x = 0; 2 * x <= W; ++x) {
      const double dx = x - 0.5 * W;
      const double d = std::sqrt(dx * dx + dy * dy);
      while (k > 0 && d < bands.from[k]) --k;
      const double guard = d * 0x1p-49 + 0x1p-1000;
      const bool edge = d - bands.from[k] < guard || (k + 1 < n && bands.from[k + 1] - d < guard);
      const uint32_t c = edge ? glowAt(std::hypot(dx, dy), maxd) : bands.colour[k];
      row[x] = c;
      if (x > 0 && W - x != x && W - x < W) row[W - x] = c;
    }
  }
  return p;
}

// A backdrop painted aside that this draw did not take (another size, or a
// skin's own backdrop shown instead) goes once it is done.
static void dropBackdropAside() {
  auto& pending = backdropAhead.painted;
  if (pending.valid() && pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) pending = {};
}

void drawBackdrop(Image& dst) {
  if (!dst) return;
  int W = dst.width(), H = dst.height();
  if (skinBox(dst, {0, 0, W / uk, H / uk}, "ui.backdrop", "normal")) return dropBackdropAside();
  engine::IntRect at = dst.bounds();
  if (!backdrop || backdrop.width() != W || backdrop.height() != H) {
    const bool ahead = backdropAhead.painted.valid() && backdropAhead.w == W && backdropAhead.h == H;
    if (!ahead) paintedOnFrame++;
    backdrop = toImage(ahead ? backdropAhead.painted.get() : makeBackdrop(W, H));
  }
  dropBackdropAside();
  place(dst, backdrop, at.x0, at.y0);
}

void prepareBackdrop(int w, int h) {
  if (w <= 0 || h <= 0) return;
  if (backdrop && backdrop.width() == w && backdrop.height() == h) return;
  if (backdropAhead.painted.valid() && backdropAhead.w == w && backdropAhead.h == h) return;
  backdropAhead.painted = {};  // one for another size is awaited first
  backdropAhead.w = w;
  backdropAhead.h = h;
  backdropAhead.painted = std::async(std::launch::async, makeBackdrop, w, h);
}

void dropBackdrop() {
  backdropAhead.painted = {};
  backdrop = Image();
}

int backdropsPaintedOnFrame() { return paintedOnFrame; }

void drawBorder3(Image& dst, rect r) {
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, {13, 10, 6, 255});
  strokeRect(dst, r.x + 1, r.y + 1, r.w - 2, r.h - 2, 1, {154, 125, 58, 255});
  strokeRect(dst, r.x + 2, r.y + 2, r.w - 4, r.h - 4, 1, {13, 10, 6, 255});
}

void windowEdge(Image& dst, double x, double y, double w, double h) {
  if (!deskFrames) strokeRect(dst, x, y, w, h, 2, colGold);
}

// ---- tinted plates ----

picture makeTintPlate(int w, int h, RGBA c) {
  picture p = blank(w, h);
  rgb tint{static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b)};
  int bar = std::max(3, scaled(4));
  int hair = std::max(1, scaled(1));
  constexpr rgb hairGold{154, 126, 60};
  for (int y = 0; y < p.h; ++y) {
    double vy = static_cast<double>(y) / std::max(1, h - 1);
    double lift = 0.1 * (1 - vy), sink = 0.28 * vy;
    for (int x = 0; x < p.w; ++x) {
      uint32_t g = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + 12345u;
      g ^= g >> 13;
      g *= 1274126177u;
      g ^= g >> 16;
      double grain = ((g % 1000) / 1000.0 - 0.5) * 0.1;
      if (x < bar) {
        bool rivet = x == bar / 2 && (y == h / 2 || y == h / 2 - 1);
        put(p, x, y, rivet ? RGBA{255, 240, 192, 255} : rgba(mix(tint, kWhite, 0.5 + grain), 1));
      } else if (x == bar) {
        put(p, x, y, rgba({20, 18, 15}, 0.9));
      } else {
        double u = 1 - static_cast<double>(x) / std::max(1, w - 1);
        if (y >= h - hair) {
          put(p, x, y, rgba(hairGold, 0.25 + 0.6 * u));
        } else {
          rgb body = mix(mix(tint, kWhite, lift + grain), kBlack, sink);
          put(p, x, y, rgba(body, 0.3 + 0.62 * u * u * (3 - 2 * u)));
        }
      }
    }
  }
  return p;
}

Image tintPlate(int w, int h, RGBA c) {
  if (tintScale != uk) {
    tintCache.clear();
    tintScale = uk;
  }
  tintKey key{w, h, c};
  if (auto it = tintCache.find(key); it != tintCache.end()) return it->second;
  if (tintCache.size() > 120) tintCache.clear();
  Image img = toImage(makeTintPlate(w, h, c));
  tintCache.emplace(key, img);
  return img;
}

void drawTintPlate(Image& dst, rect r, RGBA c) {
  double w = std::round(r.w * uk), h = std::round(r.h * uk);
  if (!(w >= 6 && h >= 3)) return;
  place(dst, tintPlate(static_cast<int>(w), static_cast<int>(h), c), std::round(r.x * uk), std::round(r.y * uk));
}

bool arrowButton(Image& dst, rect r, bool right, std::string_view tip, playScene* s) {
  auto [px, py] = pointer();
  bool over = r.has(px, py);
  fillRect(dst, r.x, r.y, r.w, r.h, over ? colButtonH : colButton);
  if (over && !tip.empty() && s != nullptr && sceneNoticeTip) sceneNoticeTip(*s, tip, px, py);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  float d = right ? 1.0f : -1.0f;
  float cx = static_cast<float>(r.x + r.w / 2), cy = static_cast<float>(r.y + r.h / 2);
  vecStrokeLine(dst, cx - 8 * d, cy, cx + 8 * d, cy, 2, colText, true);
  vecStrokeLine(dst, cx + 8 * d, cy, cx + 2 * d, cy - 6, 2, colText, true);
  vecStrokeLine(dst, cx + 8 * d, cy, cx + 2 * d, cy + 6, 2, colText, true);
  return clicked(r);
}

}  // namespace qm::desk
