// Layout metrics, the map rectangle and the camera projection of the play
// scene. Everything here is closed-form and runs on the UI thread.
#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

namespace {

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
double roundAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

struct metricRow {
  double* v;
  double desk, phone;
};

}  // namespace

void applyLayout(Game& g, playScene* s) {
  const bool phone = g.cfg.Mobile;
  const metricRow rows[] = {
      {&topBarH, 48, 48},      {&panelFooterH, 44, 0}, {&navRowH, 30, 46},    {&coordH, 28, 38},
      {&chatHeadH, 28, 42},    {&chatInputH, 36, 50},  {&chatTabH, 24, 38},   {&chatBoxH, 28, 40},
      {&inputBoxH, 30, 44},    {&inputCellH, 52, 70},  {&paneBtnH, 30, 46},   {&paneLinkH, 24, 40},
      {&paneCheckH, 26, 42},
  };
  for (const auto& r : rows) *r.v = phone ? r.phone : r.desk;
  sidePanelW = phone ? double(g.w) : 310;
  buildIcon = phone ? 72 : deskFrames ? 48 : 40;
  buildHead = phone ? 44 : deskFrames ? 34 : 26;
  buildGap = phone ? 6 : deskFrames ? 8 : 6;
  if (!s) return;
  if (!phone) {
    setRailFit(g.h);
    return;
  }
  // The phone map and the chat tab claim the touches that start on them.
  touchGrabFn = [s](int x, int y) { return slot(playHook.touchGrab, *s, x, y); };
  // The layout is applied again and again, so the flag limits this to the scene's first phone
  // pass; without it buildMin would be forced back to true each time.
  if (!s->phoneInit) {
    s->phoneInit = true;
    s->buildMin = true;
    slot(playHook.phoneChatInit, *s);
  }
}

// Logical pixels. The phone's hook decides only when it is set and a play scene is current;
// otherwise the desktop formula applies, where an unframed 1280 by 720 window gives 970 by 672 at
// (0, 48).
rect mapRect(const Game& g) {
  const double W = g.w, H = g.h;
  if (g.cfg.Mobile && playHook.phoneMapRect) {
    if (auto* s = dynamic_cast<playScene*>(g.current.get())) return playHook.phoneMapRect(*s, const_cast<Game&>(g));
  }
  if (deskFrames) return {railW, topBarH, std::max(100.0, W - railW), std::max(100.0, H - topBarH)};
  return {0, topBarH, std::max(100.0, W - sidePanelW), std::max(100.0, H - topBarH)};
}

rect mapRectN(const Game& g) {
  const rect m = mapRect(g);
  const double k = std::max(1.0, g.k);
  if (k == 1) return m;
  double NW = g.nw, NH = g.nh;
  if (NW <= 0 || NH <= 0) {
    NW = g.w;
    NH = g.h;
  }
  if (g.cfg.Mobile) return {0, roundAway(m.y * k), roundAway(m.w * k), roundAway(m.h * k)};
  const double X = roundAway(m.x * k), Y = roundAway(m.y * k);
  // Measured from the window's device width instead of scaling m.w, so rounding X leaves no gap at
  // the right edge: at scale 1.25 the 72 rail gives X = 90, and a 1600 pixel window leaves 1510.
  double width = NW - X;
  bool panelRight = true;
  if (auto* s = dynamic_cast<const playScene*>(g.current.get())) panelRight = !s->panelLeft;
  if (!deskFrames && panelRight) width -= roundAway(sidePanelW * k);
  return {X, Y, std::max(100.0, width), std::max(100.0, NH - Y)};
}

std::array<int32_t, 4> viewCells(bool iso, double cx, double cy, int margin, rect r, double cell) {
  if (cell <= 0) cell = 1;
  int64_t ex, ey;
  if (iso) {
    // The largest offset relCell can give at a corner of the rectangle, so the slanted axes still
    // cover all of it.
    const int64_t rr = int64_t(std::ceil((r.w / 2) / (isoScale * cell) + (r.h / 2) / (0.75 * cell)));
    ex = ey = margin + rr + 1;
  } else {
    // Half the width in cells, rounded up, plus one for the fraction that flooring the camera
    // drops: 970 pixels at 75 per cell give 7 + 1 = 8, before the margin.
    ex = margin + int64_t(std::ceil(r.w / cell / 2)) + 1;
    ey = margin + int64_t(std::ceil(r.h / cell / 2)) + 1;
  }
  // Clamps while still a double, since casting an out-of-range double to int32_t is undefined.
  auto clamp32 = [](double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
  const double fx = std::floor(cx), fy = std::floor(cy);
  return {clamp32(fx - ex), clamp32(fy - ey), clamp32(fx + ex), clamp32(fy + ey)};
}

double minCell(bool iso, rect r) {
  for (double c = 8; c < 75; c += 0.25) {
    auto v = viewCells(iso, 0, 0, 4, r, c);
    if ((int64_t(v[2]) - v[0] + 1) * (int64_t(v[3]) - v[1] + 1) <= 14400) return c;
  }
  return 75;
}

std::array<int32_t, 4> playScene::viewRect(int margin, rect mapR, double cellPx) const {
  return viewCells(iso, cx, cy, margin, mapR, cellPx);
}

void playScene::clampZoom(rect mapN, bool phone) {
  // minCell returns at most 75, below both caps, so the two limits never conflict.
  cell = std::max(minCell(iso, mapN), std::min(phone ? maxCellPhone : maxCellDesk, cell));
}

pt playScene::screenOf(double x, double y, rect r) const {
  const double u = x - cx, v = y - cy;
  if (!iso) return {r.x + r.w / 2 + u * cell, r.y + r.h / 2 - v * cell};
  const double tw = isoScale * cell, th = tw / 2;
  // World y grows upwards on the screen. With cell = 100 a tile is 150 by 75, so one step in x
  // moves 75 right and 37.5 up.
  return {r.x + r.w / 2 + (u - v) * tw / 2, r.y + r.h / 2 - (u + v) * th / 2};
}

// The inverse of screenOf, but relative to the camera: callers add cx and cy themselves.
pt playScene::relCell(double px, double py, rect r) const {
  const double dx = px - r.x - r.w / 2, dy = py - r.y - r.h / 2;
  if (!iso) return {dx / cell, -dy / cell};
  const double tw = isoScale * cell, q = dy / (tw / 2);
  return {dx / tw - q, -dx / tw - q};
}

std::pair<int, int> playScene::cellAt(double px, double py, rect r) const {
  const pt o = relCell(px, py, r);
  auto fl = [](double v) { return int(std::clamp(std::floor(v), double(INT32_MIN), double(INT32_MAX))); };
  // Cells are centred on whole coordinates, so the half makes 3.4 fall in cell 3 and 3.6 in cell
  // 4.
  return {fl(o.x + cx + 0.5), fl(o.y + cy + 0.5)};
}

}  // namespace qm::desk
