#include "internal/desk/town/view.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "engine/drawrecord.h"
#include "engine/image_write.h"
#include "engine/input.h"
#include "engine/keptlayer.h"
#include "engine/pixels.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/log.h"
#include "internal/desk/shell/options_world.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/background.h"
#include "internal/desk/town/spots.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using clock = capitalView::clock;

// Test hook: the frame drawn as it was before the tinted layers were kept.
bool plainDraw = false;
// Test hook: the people ordered by ctyDepthOrder, not the kept sorter.
bool plainPeople = false;

// A town record held to its caps; a cut is logged once per run.
std::shared_ptr<const auth::ExcursionTown> bounded(const auth::ExcursionTown* t) {
  if (!t) return nullptr;
  std::string cut;
  auto b = std::make_shared<auth::ExcursionTown>(boundTown(*t, &cut));
  static bool told = false;
  if (!cut.empty() && !told) {
    told = true;
    logf("town: the record is beyond this client's limits; cut: %s", cut);
  }
  return b;
}

struct laidOut {
  std::shared_ptr<const ctyLayout> layout;
  std::shared_ptr<const ctyPic> land, ground;
  ctyPic fog, glow;
};

bool plainKind(const std::string& k) {
  if (k.empty()) return false;
  return std::all_of(k.begin(), k.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

std::shared_ptr<ctyLayout> layoutFor(const auth::ExcursionTown* t, bool noLots) {
  auto l = std::make_shared<ctyLayout>(newCityLayout(t));
  l->noLots = noLots;
  return l;
}

void finish(Game& g, capitalView& v, laidOut r) {
  v.layout = std::move(r.layout);
  v.ground = std::move(r.ground);
  v.fog = r.fog.image();
  v.fogRGBA = v.fog.readPixels();
  v.fogLook = Image();
  // The glow's bytes are kept by the engine, which stretches it itself as it
  // adds each light (a picture made from bytes is not).
  v.glow = Image::create(r.glow.w, r.glow.h);
  engine::rewritePixels(v.glow, r.glow.px);
  for (int i = 0; i < 4; i++) {
    v.fire[i] = ctyFlame(92, 24, 1.6 * i).image();
    v.torch[i] = ctyFlame(26, 7, 0.7 + 1.6 * i).image();
  }
  v.z = std::max(v.z, zoomFloor(g));
  auto c = v.layout->clampCamera(v.layout->fire.x, v.layout->fire.y + 90, g.w * uk / (2 * v.z), g.h * uk / (2 * v.z));
  v.cx = c.x, v.cy = c.y;
  v.compose();
  v.ready = true;
}

}  // namespace

rect backRect(bool mobile) { return mobile ? rect{10, 10, 120, 48} : rect{14, 14, 96, 34}; }

double zoomFloor(const Game& g) { return std::max(g.w * uk / double(ctyW), g.h * uk / double(ctyH)); }

std::optional<ctyArt> artAt(const std::string& path) {
  auto bytes = assetFS().open(path);
  if (!bytes) return std::nullopt;
  auto px = engine::decodePixels(*bytes);
  if (!px || px->w <= 0 || px->h <= 0) return std::nullopt;
  ctyArt a;
  a.minX = px->w, a.minY = px->h;
  for (int y = 0; y < px->h; y++)
    for (int x = 0; x < px->w; x++)
      if (px->rgba[(size_t(y) * px->w + x) * 4 + 3] >= 12) {
        a.minX = std::min(a.minX, x), a.maxX = std::max(a.maxX, x);
        a.minY = std::min(a.minY, y), a.maxY = std::max(a.maxY, y);
      }
  if (a.minX > a.maxX) return std::nullopt;
  a.img = Image::fromRGBA(px->w, px->h, px->rgba);
  return a;
}

std::optional<ctyArt> kindArt(const std::string& kind) {
  // The kind comes from the server: only a plain name may become a path.
  if (!plainKind(kind)) return std::nullopt;
  return artAt("void/isometric/" + kind + ".png");
}

std::shared_ptr<capitalView> newCapitalView(Game& g, const auth::ExcursionTown* town, viewStill still) {
  auto v = std::make_shared<capitalView>();
  const std::string zb = loadPrefs(g.cfg.StateDir).ZoneBorders;
  v->zones = zb == "none" || zb == "buildable" ? zb : "";
  v->town = bounded(town);
  v->started = clock::now();
  v->now = [] { return clock::now(); };
  v->mobile = g.cfg.Mobile;
  v->z = v->mobile ? 0.75 * uk : 1;
  const bool noLots = !v->zones.empty();
  capitalView* self = v.get();
  whileAlive(
      g, v->life,
      [t = v->town, noLots] {
        laidOut r;
        auto l = layoutFor(t.get(), noLots);
        auto land = sharedLand(*l);
        r.ground = std::make_shared<ctyPic>(l->decorate(*land));
        r.fog = l->fogMask();
        r.glow = ctyGlow(256);
        r.layout = std::move(l);
        r.land = std::move(land);
        return r;
      },
      [self, still](Game& g, laidOut r) {
        if (still && !still(self)) return;
        self->land = r.land;
        finish(g, *self, std::move(r));
      });
  return v;
}

void setTown(Game& g, capitalView& v, const auth::ExcursionTown* town, viewStill still) {
  v.town = bounded(town);
  v.spot = -1;
  const uint64_t seq = ++v.townSeq;
  if (!v.ready || !v.land) return;
  v.busy = true;
  capitalView* self = &v;
  whileAlive(
      g, v.life,
      [t = v.town, land = v.land, noLots = !v.zones.empty()] {
        laidOut r;
        auto l = layoutFor(t.get(), noLots);
        r.ground = std::make_shared<ctyPic>(l->decorate(*land));
        r.layout = std::move(l);
        return r;
      },
      [self, still, seq](Game&, laidOut r) {
        if ((still && !still(self)) || seq != self->townSeq) return;
        self->layout = std::move(r.layout);
        self->ground = std::move(r.ground);
        self->busy = false;
        self->compose();
      });
}

void capitalView::release() {
  world = Image();
  fog = Image();
  fogLook = Image();
  fogRGBA.clear();
  glow = Image();
  lm = Image();
  litFor = Image();
  litValid = false;
}

int capitalView::spotAt(double x, double y) const { return desk::spotAt(town.get(), x, y); }

double capitalView::darkNow() const {
  switch (preview) {
    case 1: return 0;
    case 2: return 0.5;
    case 3: return 1;
    default: return ctyDark(now ? now() : clock::now());
  }
}

void capitalView::compose() {
  if (!layout || !ground) return;
  world = ground->image();
  // Stretched over the whole screen every frame: the engine's kept stretch of
  // it at the zoom is blended by the engine with the frame's other copies.
  engine::keepScaledPixels(world);
  if (walkFor != layout.get()) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now().time_since_epoch()).count();
    walkers = newCtyWalkers(*layout, town.get(), uint64_t(ns));
    walkFor = layout.get();
    static bool told = false;
    if (town && town->Pop / 3 > ctyMaxWalkers && !told) {
      told = true;
      logf("town: a population of %d is shown by %d walkers", town->Pop, ctyMaxWalkers);
    }
  }
  stands.clear();
  hits.clear();
  missing = false;
  std::map<std::string, std::optional<ctyArt>> voidArt;
  std::map<int, std::optional<ctyArt>> treeArt;
  struct thing {
    double y;
    const ctyArt* a;
    double x, k;
  };
  std::vector<thing> things;
  auto voidPic = [&](const std::string& kind) -> const std::optional<ctyArt>& {
    auto it = voidArt.find(kind);
    if (it == voidArt.end()) it = voidArt.emplace(kind, kindArt(kind)).first;
    return it->second;
  };
  const ctyPt tp = layout->town;
  if (const auto& tc = voidPic("town_center")) {
    const double w = tc->maxX - tc->minX, h = tc->maxY - tc->minY;
    hits.push_back({"town", tp.x - 0.65 * w, tp.y - 1.3 * h, tp.x + 0.65 * w, tp.y});
    things.push_back({tp.y, &*tc, tp.x, 1.3});
    stands.push_back({*tc, tp.x, tp.y, 1.3, tp.x - 0.65 * (w + 1), tp.y - 1.3 * (h + 1), tp.x + 0.65 * (w + 1), tp.y, {}});
  } else {
    missing = true;
  }
  if (town)
    for (const auto& b : town->Buildings) {
      const ctyArt* a = nullptr;
      if (const auto& pic = voidPic(b.Kind)) a = &*pic;
      else if (b.Kind == "well") a = &wellArt();
      if (!a) {
        missing = true;
        continue;
      }
      const auto f = ctyFoot(b);
      const double w = a->maxX - a->minX, h = a->maxY - a->minY;
      double k = 1.62 * f.r / (w + 1);
      if (b.Kind == "well") k /= 2;
      const double y = f.y + 0.31 * f.r;
      hits.push_back({fmt::format("b/{}", b.ID), f.x - w * k / 2, y - h * k, f.x + w * k / 2, y});
      things.push_back({y, a, f.x, k});
      stands.push_back({*a, f.x, y, k, f.x - (w + 1) * k / 2, y - (h + 1) * k, f.x + (w + 1) * k / 2, y, {}});
    }
  for (const auto& t : layout->trees) {
    auto it = treeArt.find(t.kind);
    if (it == treeArt.end())
      it = treeArt.emplace(t.kind, artAt(fmt::format("beta/isometric/summer/trees/tree{}.png", t.kind))).first;
    if (!it->second) continue;
    const ctyArt& a = *it->second;
    const double w = a.maxX - a.minX, h = a.maxY - a.minY;
    things.push_back({t.y, &a, t.x, t.k});
    stands.push_back({a, t.x, t.y, t.k, t.x - (w + 1) * t.k / 2, t.y - (h + 1) * t.k, t.x + (w + 1) * t.k / 2, t.y, {}});
  }
  std::stable_sort(things.begin(), things.end(), [](const thing& a, const thing& b) { return a.y < b.y; });
  for (const auto& t : things) t.a->put(world, t.x, t.y, t.k);
  stands = ctyLinkStands(std::move(stands));
  depth = ctyDepthSorter(stands);
  retryAt = (now ? now() : clock::now()) + std::chrono::seconds(4);
}

bool capitalUpdate(Game& g, capitalView* v, bool super, const std::function<void()>& closeView) {
  if (!v) return false;
  if (keyJust(engine::Key::Escape)) {
    if (closeView) closeView();
    return true;
  }
  if (keyJust(engine::Key::T) && (super || g.me.Roles.SuperAdmin)) v->preview = (v->preview + 1) % 4;
  if (v->ready && v->missing && v->retries < 8 && (v->now ? v->now() : clock::now()) > v->retryAt) {
    v->retries++;
    v->compose();
  }
  if (!v->ready || v->mobile || v->drag.on) return true;
  const double s = inScroll(1);
  if (s == 0) return true;
  v->z = std::max(zoomFloor(g), std::min(1.6 * uk, v->z * std::pow(1.1, s)));
  return true;
}

namespace {

// A light pool added into the light map.
void lightPool(capitalView& v, const auto& X, const auto& Y, int W, int H, double px, double py, double radius,
               double s, double flicker, double r, double gr, double b) {
  const double rho = radius * v.z * flicker, ry = 0.62 * rho;
  const double sx = X(px), sy = Y(py);
  if (s <= 0 || sx + rho < 0 || sx - rho > W || sy + ry < 0 || sy - ry > H) return;
  for (int pass = 0; pass < 2 && s > 0; pass++, s -= 1) {
    const double a = std::min(s, 1.0);
    engine::DrawImageOptions op;
    op.geoM.scale(2 * rho / v.glow.width(), 1.24 * rho / v.glow.height());
    op.geoM.translate(sx - rho, sy - ry);
    op.filter = engine::Filter::linear;
    op.blend = engine::Blend::additive;
    op.colorScale.scale(float(r * a), float(gr * a), float(b * a), 1);
    v.lm.drawImage(v.glow, op);
  }
  // What the pool may have touched, with a margin for the renderer's rounding.
  const int x0 = std::max(0, int(std::floor(sx - rho)) - 2), y0 = std::max(0, int(std::floor(sy - ry)) - 2);
  const int x1 = std::min(W, int(std::ceil(sx + rho)) + 2), y1 = std::min(H, int(std::ceil(sy - ry + 1.24 * rho)) + 2);
  if (x0 < x1 && y0 < y1) v.lit.push_back({x0, y0, x1, y1});
}

void glowAt(Image& dst, const capitalView& v, double sx, double sy, double radius, double a) {
  const double rr = radius * v.z;
  engine::DrawImageOptions op;
  op.geoM.scale(2 * rr / v.glow.width(), 2 * rr / v.glow.height());
  op.geoM.translate(sx - rr, sy - rr);
  op.filter = engine::Filter::linear;
  op.blend = engine::Blend::additive;
  op.colorScale.scale(float(a), float(0.6 * a), float(0.25 * a), 1);
  dst.drawImage(v.glow, op);
}

void flameAt(Image& dst, const capitalView& v, const Image& img, double sx, double sy, double k) {
  engine::DrawImageOptions op;
  op.geoM.translate(-img.width() / 2.0, -(img.height() - 2.0));
  op.geoM.scale(v.z * k, v.z * k);
  op.geoM.translate(sx, sy);
  op.filter = engine::Filter::linear;
  dst.drawImage(img, op);
}

// A colour scale's channel as the renderer's colour modulation takes it.
uint8_t tintByte(double f) {
  const float v = float(f);
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

// The fog in the night's colour, kept while that colour stays: drawn
// untinted, the engine stretches it as it blends it, where a tinted draw
// goes to the renderer's slow tinted stretch over the whole screen (a third
// of the frame at night). The tint is the renderer's modulation (c·m / 255)
// applied to the picture before it is stretched rather than after, which
// moves a pixel by a level or two at most.
const Image& tintedFog(capitalView& v, uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  if (v.fogLook && v.fogLookKey == key) return v.fogLook;
  std::vector<uint8_t> px(v.fogRGBA.size());
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    px[i] = uint8_t(v.fogRGBA[i] * r / 255);
    px[i + 1] = uint8_t(v.fogRGBA[i + 1] * g / 255);
    px[i + 2] = uint8_t(v.fogRGBA[i + 2] * b / 255);
    px[i + 3] = v.fogRGBA[i + 3];
  }
  if (!v.fogLook || v.fogLook.width() != v.fog.width() || v.fogLook.height() != v.fog.height()) {
    v.fogLook = Image::create(v.fog.width(), v.fog.height());
    // Its stretch over the screen kept, with its pixels, while the tint
    // stays: the engine blends it in the run of the frame's other copies.
    engine::keepScaledPixels(v.fogLook);
  }
  engine::rewritePixels(v.fogLook, px);
  v.fogLookKey = key;
  return v.fogLook;
}

void titleAndBack(Image& dst, capitalView& v, const std::function<void()>& closeView) {
  const rect b = backRect(v.mobile);
  drawText(dst, lang::Of("Vodu Zivaruruv"), b.x + b.w + 16, b.y + (b.h - 20) / 2, 20, colGold);
  if (smallButton(dst, lang::Of("Back"), colButton, colButtonH, b) && closeView) closeView();
}

void drawPeople(Image& dst, capitalView& v, const auto& X, const auto& Y, int W, int H) {
  auto& feet = v.feet;
  auto& ids = v.feetOf;
  auto& left = v.feetLeft;
  feet.clear(), ids.clear(), left.clear();
  for (size_t i = 0; i < v.walkers.list.size(); i++) {
    const auto [p, d] = v.walkers.list[i].at();
    const double sx = X(p.x), sy = Y(p.y);
    if (sx < -30 || sx > W + 30 || sy < -40 || sy > H + 30) continue;
    feet.push_back(p);
    ids.push_back(uint32_t(i));
    left.push_back(d.x < 0);
  }
  std::vector<int> plainOrder;
  if (plainPeople) plainOrder = ctyDepthOrder(v.stands, feet);
  for (int n : plainPeople ? plainOrder : v.depth.order(feet, ids)) {
    if (n >= 0) {
      const auto& w = v.walkers.list[ids[size_t(n)]];
      const ctyPt p = feet[size_t(n)];
      const double fade = std::clamp(std::min(w.s, w.length() - w.s) / (0.5 * w.speed), 0.0, 1.0);
      drawWalker(dst, left[size_t(n)] != 0, walkCloth[w.cloth], X(p.x), Y(p.y), v.z, w.phase, fade, walkSkin[w.skin]);
      continue;
    }
    const ctyStand& s = v.stands[size_t(-1 - n)];
    engine::DrawImageOptions op;
    op.geoM = s.a.placed(s.x, s.y, s.k);
    op.geoM.translate(-v.cx, -v.cy);
    op.geoM.scale(v.z, v.z);
    op.geoM.translate(W / 2.0, H / 2.0);
    op.filter = engine::Filter::linear;
    dst.drawImage(s.a.img, op);
  }
}

}  // namespace

void capitalDraw(Game& g, Image& dst, capitalView* v, bool super, const std::function<void()>& closeView) {
  if (!v) return;
  const int W = int(std::lround(g.w * uk)), H = int(std::lround(g.h * uk));
  const engine::Color ground{11, 13, 18, 255};
  if (!v->ready || !v->layout) {
    dst.fill(ground);
    const std::string t = lang::Of("Preparing the Vodu Zivaruruv...");
    drawText(dst, t, (g.w - textWidth(t, 18)) / 2, g.h / 2.0 - 9, 18, colDim);
    titleAndBack(dst, *v, closeView);
    return;
  }
  const ctyLayout& L = *v->layout;
  const double dark = v->darkNow();
  v->z = std::max(v->z, zoomFloor(g));
  const double t = std::chrono::duration<double>((v->now ? v->now() : clock::now()) - v->started).count();
  // Drag and tap.
  const rect back = backRect(v->mobile);
  if (clicked({0, 0, double(g.w), double(g.h)})) {
    const int px = pendingClick.x, py = pendingClick.y;
    bool free = !back.has(px, py);
    for (const auto& r : v->noDrag)
      if (r.has(px, py)) free = false;
    if (free) v->drag = {true, false, px, py, v->cx, v->cy};
  }
  if (v->drag.on) {
    auto [px, py] = cursorPos();
    if (inMouseDown(0)) {
      if (std::abs(px - v->drag.sx) + std::abs(py - v->drag.sy) > 3) v->drag.moved = true;
      v->cx = v->drag.cx - (px - v->drag.sx) * uk / v->z;
      v->cy = v->drag.cy - (py - v->drag.sy) * uk / v->z;
    } else {
      v->drag.on = false;
      // The canvas point under the press, with the camera where it was then
      // (a tap may have nudged it by up to 3 pixels).
      if (!v->drag.moved)
        v->tap = ctyPt{(v->drag.sx * uk - W / 2.0) / v->z + v->drag.cx, (v->drag.sy * uk - H / 2.0) / v->z + v->drag.cy};
    }
  }
  using engine::Key;
  const double pan = 14 / v->z;
  if (engine::isKeyPressed(Key::Left) || engine::isKeyPressed(Key::A)) v->cx -= pan;
  if (engine::isKeyPressed(Key::Right) || engine::isKeyPressed(Key::D)) v->cx += pan;
  if (engine::isKeyPressed(Key::Up) || engine::isKeyPressed(Key::W)) v->cy -= pan;
  if (engine::isKeyPressed(Key::Down) || engine::isKeyPressed(Key::S)) v->cy += pan;
  const auto c = L.clampCamera(v->cx, v->cy, W / (2 * v->z), H / (2 * v->z));
  v->cx = c.x, v->cy = c.y;
  const double z = v->z, cx = v->cx, cy = v->cy;
  const auto X = [=](double x) { return (x - cx) * z + W / 2.0; };
  const auto Y = [=](double y) { return (y - cy) * z + H / 2.0; };

  // Light map: the ambient of the time of day with the lights added, then
  // multiplied over the screen. It is drawn before the screen's first draw
  // of the frame, so that the screen's draws up to the multiply go out as one
  // run rather than being sent whenever the target changes.
  if (!v->lm || v->lm.width() != W || v->lm.height() != H) {
    v->lm = Image::create(W, H);
    // The lights are added and the map multiplied over the screen by the
    // engine from the map's pixels in memory, not through the renderer's
    // tinted stretch and its multiply (most of the frame at night).
    if (!plainDraw) engine::keepDrawnPixels(v->lm);
  }
  auto ch = [](double f) { return uint8_t(std::clamp(f * 255, 0.0, 255.0)); };
  // The ambient is filled in again only where last frame's lights added to
  // it, while it stays the same: most of the screen is ambient alone.
  const engine::Color ambient{ch(1 - 0.73 * dark), ch(0.97 - 0.64 * dark), ch(0.9 - 0.4 * dark), 255};
  if (plainDraw || !v->litValid || !(v->litAmbient == ambient) || !(v->litFor == v->lm)) {
    v->lm.fill(ambient);
  } else {
    for (const auto& r : v->lit) v->lm.fillRect(r.x0, r.y0, r.width(), r.height(), ambient);
  }
  v->lit.clear();
  v->litAmbient = ambient;
  v->litFor = v->lm;
  v->litValid = true;
  lightPool(*v, X, Y, W, H, L.fire.x, L.fire.y, 450 + 550 * dark, 0.4 + 1.1 * dark,
            1 + 0.025 * std::sin(9 * t) + 0.015 * std::sin(23.7 * t), 1, 0.6 - 0.04 * dark, 0.3 - 0.06 * dark);
  if (dark > 0.02) {
    lightPool(*v, X, Y, W, H, L.town.x, L.town.y - 68, 200, 0.6 * dark,
              1 + 0.025 * std::sin(1.7 + 9 * t) + 0.015 * std::sin(3.1 + 23.7 * t), 1, 0.62, 0.3);
    for (size_t i = 0; i < L.torches.size(); i++) {
      const double k = double(i + 2);
      lightPool(*v, X, Y, W, H, L.torches[i].x, L.torches[i].y - 6, 150, 0.95 * dark,
                1 + 0.025 * std::sin(1.7 * k + 9 * t) + 0.015 * std::sin(3.1 * k + 23.7 * t), 1, 0.6, 0.24);
    }
  }
  dst.fill(ground);
  {
    // The world over the ground colour, the same while the camera, the zoom
    // and the town rest: the engine keeps the pixels it leaves and copies
    // them back whole rather than blending the world's stretch again.
    engine::KeptLayer keep(&v->world);
    engine::DrawImageOptions op;
    op.geoM.translate(-cx, -cy);
    op.geoM.scale(z, z);
    op.geoM.translate(W / 2.0, H / 2.0);
    op.filter = engine::Filter::linear;
    dst.drawImage(v->world, op);
  }

  if (!v->walkers.list.empty() && !v->busy) {
    v->walkers.step(t);
    drawPeople(dst, *v, X, Y, W, H);
  }
  {
    engine::DrawImageOptions m;
    m.blend = engine::Blend::multiply;
    dst.drawImage(v->lm, m);
  }
  // Campfire and torches.
  glowAt(dst, *v, X(L.fire.x), Y(L.fire.y - 40), 70 + 50 * dark, 0.22 + 0.23 * dark);
  const int n = int(8 * t) % 4;
  flameAt(dst, *v, v->fire[n], X(L.fire.x), Y(L.fire.y - 4), 1);
  flameAt(dst, *v, v->fire[(n + 1) % 4], X(L.fire.x - 14), Y(L.fire.y - 2), 0.6);
  flameAt(dst, *v, v->fire[(n + 2) % 4], X(L.fire.x + 15), Y(L.fire.y - 2), 0.55);
  for (size_t i = 0; i < L.torches.size(); i++) {
    const ctyPt p = L.torches[i];
    const double hx = X(p.x), hy = Y(p.y - 30);
    if (hx < -40 || hx > W + 40 || hy < -60 || hy > H + 60) continue;
    if (dark >= 0.12) {
      const double a = std::min(1.0, 2 * (dark - 0.12));
      glowAt(dst, *v, hx, hy, 8 + 34 * a, 0.3 * dark);
      flameAt(dst, *v, v->torch[(size_t(n) + i) % 4], X(p.x), Y(p.y - 26), 0.2 + 0.8 * a);
    } else {
      dst.fillRect(hx - 2.5 * z, hy - 3 * z, 5 * z, 7 * z, {38, 30, 26, 255});
    }
  }
  // Fog, and the fog colour beyond the canvas.
  const double fr = 196 - 138 * dark, fg = 206 - 136 * dark, fb = 218 - 126 * dark;
  {
    engine::DrawImageOptions f;
    f.geoM.scale(2, 2);
    f.geoM.translate(-cx, -cy);
    f.geoM.scale(z, z);
    f.geoM.translate(W / 2.0, H / 2.0);
    f.filter = engine::Filter::linear;
    if (plainDraw || v->fogRGBA.empty()) {
      f.colorScale.scale(float(fr / 255), float(fg / 255), float(fb / 255), 1);
      dst.drawImage(v->fog, f);
    } else {
      dst.drawImage(tintedFog(*v, tintByte(fr / 255), tintByte(fg / 255), tintByte(fb / 255)), f);
    }
    const engine::Color fc{uint8_t(fr), uint8_t(fg), uint8_t(fb), 255};
    const double x0 = X(0), x1 = X(ctyW), y0 = Y(0), y1 = Y(ctyH);
    if (y0 > 0) dst.fillRect(0, 0, W, y0, fc);
    if (y1 < H) dst.fillRect(0, y1, W, H - y1, fc);
    const double top = std::max(0.0, y0), bottom = std::min(double(H), y1);
    if (x0 > 0 && bottom > top) dst.fillRect(0, top, x0, bottom - top, fc);
    if (x1 < W && bottom > top) dst.fillRect(x1, top, W - x1, bottom - top, fc);
  }
  // The zones' dashes, rings and marks: hundreds of shapes, the same while the
  // camera, the town and the choice rest, sent again as the engine recorded
  // them (recorded at the second pass with the same inputs).
  const capitalView::spotsInputs in{v->town.get(), v->busy, v->zones, v->spot, z, cx, cy, W, H};
  if (plainDraw || !(v->spotsAt == in) || !v->spotsRec->replay(dst)) {
    const bool rec = !plainDraw && v->spotsAt == in && v->spotsRec->start(dst);
    drawSpots(dst, v->town.get(), v->busy, v->zones, v->spot, z, X, Y);
    if (rec && !v->spotsRec->stop()) v->spotsRec->clear();
    v->spotsAt = in;
  }
  for (const auto& h : v->hits)
    if (!v->sel.empty() && h.key == v->sel) {
      const double gx = X(h.minX) / uk - 4, gy = Y(h.minY) / uk - 4;
      strokeRect(dst, gx, gy, (X(h.maxX) - X(h.minX)) / uk + 8, (Y(h.maxY) - Y(h.minY)) / uk + 8, 2, colGold);
    }
  std::string hint;
  if (v->zones == "none")
    hint = lang::Of("Drag to look around. The zones are hidden: press Zones to see where you can build.");
  else if (v->mobile)
    hint = lang::Of("Drag to look around. Tap a dotted spot to build, or a building to change it.");
  else
    hint = lang::Of("Drag to look around. Click a dotted spot to build, or a building to change it.");
  if (!v->mobile && (super || g.me.Roles.SuperAdmin)) {
    static const char* names[4] = {"your clock", "day", "dusk", "night"};
    hint += lang::OfF("  Time of day (T): %s.", lang::Of(names[v->preview % 4]));
  }
  drawText(dst, hint, 18, g.h - 30, 13, dark < 0.5 ? RGBA{42, 38, 32, 255} : RGBA{232, 226, 208, 255});
  titleAndBack(dst, *v, closeView);
}

namespace testing {
void setPlainTownDraw(bool on) { plainDraw = on; }
void setPlainTownPeople(bool on) { plainPeople = on; }
}  // namespace testing

}  // namespace qm::desk
