/*
 * Places, drags and resizes the windows that float over the map, and moves one of a pair of them
 * when one covers the other. A floating window's geometry is loaded once, turned into a rectangle
 * in each frame and written back when a drag or resize ends. The move and grip functions take the
 * rectangle already drawn and change only the stored offset and size, so their effect shows in the
 * next frame. The moving and resizing flags carry a gesture from frame to frame and exclude each
 * other.
 */
#include "internal/desk/play/windows.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// v within [lo, hi]; when the window is larger than its room the lower bound
// wins, so that its header stays reachable.
double keepIn(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

// A side of a floating window: the stored value when positive, else the
// default; never beyond room, at least the minimum where there is room for it.
double sideOf(double stored, double def, double minV, double room) {
  double v = stored > 0 ? stored : def;
  // The lower bound is cut to room because std::clamp needs its bounds in order: a minimum of 1200
  // in a room of 1000 gives 1000.
  return std::clamp(v, std::min(minV, room), room);
}

rect cornerOf(rect win) { return {win.x + win.w - gripSize, win.y + win.h - gripSize, gripSize, gripSize}; }

// Shared edges count as inside, so two equal rectangles contain each other.
bool contains(rect a, rect b) { return a.x <= b.x && a.y <= b.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h; }

double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

rect winBounds(rect mapArea) {
  return {mapArea.x, mapArea.y, std::max(0.0, mapArea.w), std::max(0.0, mapArea.h - winStrip)};
}

std::pair<double, double> defaultWinSize(rect mapArea) {
  // A map of 1000 x 634 gives 760 * 2 / 3, about 507, by 480 * 1.1 = 528.
  return {std::max(mapArea.w / 2, 760.0) * 2 / 3, std::max(mapArea.h / 2, 480.0) * 1.1};
}

// ---- floating windows ---------------------------------------------------------

void saveWin(const std::string& stateDir, const std::string& key, const winPref& p) {
  // The whole settings are read and written back, so that the other windows' keys survive.
  prefs s = loadPrefs(stateDir);
  if (p == winPref{}) s.Windows.erase(key);
  else s.Windows[key] = p;
  s.save(stateDir);
}

void floatLoad(const winHost& h, floatWin& f) {
  if (f.loaded) return;
  // Set before the lookup, so that a window without a stored key does not read the settings again
  // in each frame.
  f.loaded = true;
  prefs s = loadPrefs(h.stateDir);
  auto it = s.Windows.find(f.key);
  if (it == s.Windows.end()) return;
  winPref p = it->second;
  for (double* v : {&p.OX, &p.OY, &p.W, &p.H}) *v = finiteOr0(*v);
  f.pref = p;
}

rect floatRect(const winHost& h, floatWin& f, double defW, double defH, double minW, double minH) {
  floatLoad(h, f);
  const rect b = winBounds(h.map);
  if (f.pref.Max) return b;
  const double w = sideOf(f.pref.W, defW, minW, b.w);
  const double ht = sideOf(f.pref.H, defH, minH, b.h);
  // Only the drawn place is limited, not the stored offset: a window pushed inwards by a small map
  // returns to its old place once the map grows.
  const double x = keepIn(b.x + (b.w - w) / 2 + f.pref.OX, b.x, b.x + b.w - w);
  const double y = keepIn(b.y + (b.h - ht) / 2 + f.pref.OY, b.y, b.y + b.h - ht);
  return {x, y, w, ht};
}

void floatMove(const winHost& h, floatWin& f, std::span<const rect> noDrag, rect win, double headerH) {
  if (kit.modalOn() || f.pref.Max) {
    // The place reached so far is kept, so that the next start opens there.
    if (f.moving) {
      f.moving = false;
      saveWin(h.stateDir, f.key, f.pref);
    }
    return;
  }
  if (!f.moving && !f.resizing && grabs(noDrag, win, headerH)) {
    f.moving = true;
    // A drag is worked out from its starting point, not summed frame by frame. A pointer that
    // overshoots an edge must therefore come back by the same distance before the window follows.
    f.mvx = pendingClick.x;
    f.mvy = pendingClick.y;
    f.mvox = f.pref.OX;
    f.mvoy = f.pref.OY;
  }
  if (!f.moving) return;
  // The release is handled before the pointer is read, so what is saved is the place reached in
  // the frame before.
  if (!inMouseDown(0)) {
    f.moving = false;
    saveWin(h.stateDir, f.key, f.pref);
    return;
  }
  const rect b = winBounds(h.map);
  // The offset counts from the centred place, so its limits do too: a window 400 wide in bounds of
  // 1000 is centred at 300 and may have offsets from -300 to 300.
  const double cx = b.x + (b.w - win.w) / 2, cy = b.y + (b.h - win.h) / 2;
  auto [px, py] = pointer();
  f.pref.OX = keepIn(f.mvox + (px - f.mvx), b.x - cx, b.x + b.w - win.w - cx);
  f.pref.OY = keepIn(f.mvoy + (py - f.mvy), b.y - cy, b.y + b.h - win.h - cy);
}

void floatGrip(Image& dst, const winHost& h, floatWin& f, rect win, double minW, double minH) {
  if (f.pref.Max) {
    f.resizing = false;
    return;
  }
  drawGrip(dst, win);
  if (!f.resizing && !f.moving && !kit.modalOn() && clicked(cornerOf(win))) {
    f.resizing = true;
    f.rsx = pendingClick.x;
    f.rsy = pendingClick.y;
    f.rsw = win.w;
    f.rsh = win.h;
  }
  if (!f.resizing) return;
  if (!inMouseDown(0)) {
    f.resizing = false;
    saveWin(h.stateDir, f.key, f.pref);
    return;
  }
  const rect b = winBounds(h.map);
  auto [px, py] = pointer();
  // The size may grow only to the far edge of the bounds, as the top left corner is fixed; the
  // minimum wins where the two conflict.
  f.pref.W = std::max(minW, std::min(f.rsw + (px - f.rsx), b.x + b.w - win.x));
  f.pref.H = std::max(minH, std::min(f.rsh + (py - f.rsy), b.y + b.h - win.y));
  // The place is measured from the centre, so the offset takes half of the
  // change of size: the top left corner stays where it is.
  const double w = sideOf(f.pref.W, 0, minW, b.w), ht = sideOf(f.pref.H, 0, minH, b.h);
  // Widening from 400 to 500 in bounds of 1000 moves the centred place from 300 to 250, so a
  // window at 300 gets the offset 50.
  f.pref.OX = win.x - b.x - (b.w - w) / 2;
  f.pref.OY = win.y - b.y - (b.h - ht) / 2;
}

void floatMaximize(const winHost& h, floatWin& f, bool on) {
  // Loaded first, or a window not yet drawn would save zeros over its stored place.
  floatLoad(h, f);
  f.moving = f.resizing = false;
  if (f.pref.Max == on) return;
  f.pref.Max = on;
  saveWin(h.stateDir, f.key, f.pref);
}

// ---- shared pieces -----------------------------------------------------------

bool grabs(std::span<const rect> rects, rect win, double headerH) {
  if (!clicked({win.x, win.y, win.w, headerH})) return false;
  for (const rect& r : rects)
    if (r.has(pendingClick.x, pendingClick.y)) return false;
  return true;
}

void drawGrip(Image& dst, rect win) {
  const double gx = win.x + win.w - 3, gy = win.y + win.h - 3;
  // Each line has d dots and runs down to the left, from (gx, gy - d) to (gx - d + 1, gy - 1).
  for (int d : {5, 10, 15})
    for (int k = 0; k < d; ++k) fillRect(dst, gx - k, gy - d + k, 2, 2, colDim);
}

// ---- window boxes ------------------------------------------------------------

rect winBox::rect(desk::rect def, desk::rect b, double minW, double minH) const {
  const bool own = w > 0 && h > 0;
  const double bw = std::max(0.0, b.w), bh = std::max(0.0, b.h);
  // The bound is applied after the minimum and so wins over it.
  const double ww = std::min(std::max(own ? w : def.w, minW), bw);
  const double hh = std::min(std::max(own ? h : def.h, minH), bh);
  return {keepIn(def.x + ox, b.x, b.x + bw - ww), keepIn(def.y + oy, b.y, b.y + bh - hh), ww, hh};
}

void winBox::drag(std::span<const desk::rect> noDrag, desk::rect def, desk::rect b, desk::rect win, double headerH) {
  if (!moving && !resizing && grabs(noDrag, win, headerH)) {
    moving = true;
    mv = {pendingClick.x, pendingClick.y, ox, oy};
  }
  if (!moving) return;
  if (!inMouseDown(0)) {
    moving = false;
    return;
  }
  auto [px, py] = pointer();
  ox = keepIn(mv.ox + (px - mv.x), b.x - def.x, b.x + b.w - win.w - def.x);
  oy = keepIn(mv.oy + (py - mv.y), b.y - def.y, b.y + b.h - win.h - def.y);
}

void winBox::grip(Image& dst, desk::rect b, desk::rect win, double minW, double minH) {
  drawGrip(dst, win);
  if (!resizing && !moving && clicked(cornerOf(win))) {
    resizing = true;
    rs = {pendingClick.x, pendingClick.y, win.w, win.h};
  }
  if (!resizing) return;
  if (!inMouseDown(0)) {
    resizing = false;
    return;
  }
  auto [px, py] = pointer();
  // No offset correction is needed here, unlike in floatGrip: the box is placed from def's top
  // left corner, not from a centre.
  w = std::max(minW, std::min(rs.w + (px - rs.x), b.x + b.w - win.x));
  h = std::max(minH, std::min(rs.h + (py - rs.y), b.y + b.h - win.y));
}

// ---- keeping two windows apart -------------------------------------------------

double exposeAxis(bool moveFirst, double t, double tl, double u, double ul, double lo, double hi) {
  constexpr double show = 50;
  // The second window must stick out by 50 before the first one's start or after its end; pieces
  // on both sides are not added up.
  auto enough = [&](double t0, double u0) { return t0 - u0 >= show || (u0 + ul) - (t0 + tl) >= show; };
  const double cur = moveFirst ? t : u, len = moveFirst ? tl : ul;
  if (enough(t, u)) return cur;
  double cand[2] = {moveFirst ? u + show : t - show, moveFirst ? u + ul - show - tl : t + tl + show - ul};
  bool good[2];
  for (int i = 0; i < 2; ++i) {
    // Keeping a candidate within the limits can spoil it, so it is tested afterwards. With both
    // windows at 700, 300 long and hi 1000, 750 falls back to 700 and shows nothing, while 650
    // passes.
    cand[i] = keepIn(cand[i], lo, hi - len);
    good[i] = moveFirst ? enough(cand[i], u) : enough(t, cand[i]);
  }
  // The nearest good candidate; with none good, the nearest; a tie keeps the first.
  const bool anyGood = good[0] || good[1];
  int best = -1;
  for (int i = 0; i < 2; ++i) {
    if (anyGood && !good[i]) continue;
    if (best < 0 || std::abs(cand[i] - cur) < std::abs(cand[best] - cur)) best = i;
  }
  return cand[best];
}

void keepVisible(rect mapArea, const apartPair& p, bool social) {
  if (!p.techOpen || !p.socialOpen || p.socialMax) return;
  if (!contains(p.social, p.tech) && !contains(p.tech, p.social)) return;
  const rect b = winBounds(mapArea);
  const rect& s = p.social;
  const rect& t = p.tech;
  // The social window is the first one in both calls, whichever of the two moves.
  const double nx = exposeAxis(social, s.x, s.w, t.x, t.w, b.x, b.x + b.w);
  const double ny = exposeAxis(social, s.y, s.h, t.y, t.h, b.y, b.y + b.h);
  if (social) {
    // The difference is added to the offset, which works whatever place that offset is measured
    // from.
    if (p.socialOX) *p.socialOX += nx - s.x;
    if (p.socialOY) *p.socialOY += ny - s.y;
  } else if (p.techWin) {
    p.techWin->ox += nx - t.x;
    p.techWin->oy += ny - t.y;
  }
}

}  // namespace qm::desk
