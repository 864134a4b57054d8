/*
 * Draws sliders and page tabs and handles their input in the same call, once per frame. A slider
 * keeps no value: the caller passes the current one and stores the returned one. What lasts
 * between frames is sliderDrag, the id of the slider being dragged, so ids must differ between
 * sliders shown together.
 */
#include "internal/desk/kit/slider.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/printf.h"

namespace qm::desk {

namespace {

constexpr RGBA kTabSel{106, 82, 32, 255};
constexpr RGBA kTabSelH{122, 96, 42, 255};

// The hooks, when set, replace the real pointer and button for sliders only.
std::pair<int, int> sliderPointer() { return sliderCursor ? sliderCursor() : pointer(); }
bool sliderHeld() { return sliderDown ? sliderDown() : inMouseDown(0); }

// The share of the track left of px, 0 to 1; 0 for a track without length.
double along(double px, double x, double len) {
  if (len <= 0) return 0;
  return std::clamp((px - x) / len, 0.0, 1.0);
}

int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The knob is centred on the end of the fill, so at 0 it sticks out 5 px left of the track; it
// also reaches 6 px above and below.
void paintTrack(Image& dst, double x, double top, double len, double frac) {
  fillRect(dst, x, top, len, 8, colLine);
  double fill = len * std::clamp(frac, 0.0, 1.0);
  fillRect(dst, x, top, fill, 8, colGold);
  double kx = x + fill - 5, ky = top - 6;
  fillRect(dst, kx, ky, 10, 20, colText);
  strokeRect(dst, kx, ky, 10, 20, 1, colLine);
}

}  // namespace

sliderResult pane::slider(const std::string& id, std::string_view lbl, int pct) {
  const bool wide = w >= 580;
  const double labelW = wide ? 200 : 0;
  // A pane 200 wide gets a track of 120, leaving 80 for the percentage.
  const double track = wide ? 300 : std::clamp(w - 80, 60.0, 300.0);
  const double h = wide ? 30 : 52;
  rect row = place(std::min(w, labelW + track + 80), h);
  if (!vis(row)) return {pct, false};
  const double tx = row.x + labelW;
  const double top = wide ? row.y + h / 2 - 4 : row.y + 34;

  auto [px, py] = sliderPointer();
  bool down = sliderHeld();
  // Releasing ends the drag before a new one may start.
  if (!down && sliderDrag == id) sliderDrag.clear();
  // Pane widgets are inert under a modal dialog as well as under a hold.
  if (down && sliderDrag.empty() && !kit.modalOn() && pendingClick.ok && px >= tx - 8 && px <= tx + track + 8 &&
      py >= top - 12 && py <= top + 20) {
    sliderDrag = id;
  }
  sliderResult res{pct, false};
  if (down && sliderDrag == id) {
    // Once grabbed, the pointer may leave the track, as the share is clamped. With the track from
    // 100 to 400, a pointer at 250 gives 50.
    res.value = track > 0 ? roundHalfUp(100 * along(px, tx, track)) : 0;
    res.changed = res.value != pct;
  }

  drawText(dst, fit(lbl, 15, row.w), row.x, row.y + 6, 15, colText);
  paintTrack(dst, tx, top, track, res.value / 100.0);
  drawText(dst, lang::Format("%d%%", res.value), tx + track + 14, wide ? row.y + 6 : top - 6, 15, colGold);
  return res;
}

sliderResult pane::sliderIn(const std::string& id, rect rt, int val, int lo, int hi) {
  // Clamped first, so an out-of-range val alone is not reported as a change.
  val = std::max(std::min(val, hi), lo);
  sliderResult res{val, false};
  if (!vis(rt)) return res;
  // The inset of 6 keeps the knob, 5 px to each side, inside rt.
  const double tx = rt.x + 6, len = rt.w - 12, top = rt.y + rt.h / 2 - 4;

  auto [px, py] = sliderPointer();
  bool down = sliderHeld();
  if (!down && sliderDrag == id) sliderDrag.clear();
  if (down && sliderDrag.empty() && !kit.modalOn() && pendingClick.ok && rt.has(px, py) && hit(rt)) {
    sliderDrag = id;
  }
  if (down && sliderDrag == id) {
    res.value = (len <= 0 || lo >= hi) ? lo : lo + roundHalfUp((hi - lo) * along(px, tx, len));
    res.changed = res.value != val;
  }
  double frac = hi > lo ? static_cast<double>(res.value - lo) / (hi - lo) : 0;
  paintTrack(dst, tx, top, len, frac);
  return res;
}

bool pageTab(Image& dst, rect r, std::string_view label, bool selected) {
  if (phoneStyle) return bronzeButton(dst, r, label, true, false, selected);
  return buttonColored(dst, r, label, true, selected ? kTabSel : colButton, selected ? kTabSelH : colButtonH);
}

pageTabsResult drawPageTabs(Image& dst, double x, double y, double w, const std::vector<pageTabDef>& tabs,
                            std::string_view cur) {
  pageTabsResult res;
  double cx = x, cy = y;
  for (const pageTabDef& t : tabs) {
    double tw = 30 + textWidth(t.name, 15);
    // The first tab of a row never wraps, however wide it is.
    if (cx > x && cx + tw > x + w) {
      cx = x;
      cy += 40;
    }
    bool sel = t.id == cur;
    // pageTab comes first in the condition so that the selected tab is drawn too.
    if (pageTab(dst, {cx, cy, tw, 34}, t.name, sel) && !sel) {
      kit.consumed = true;
      res.pressed = t.id;
    }
    cx += tw + 6;
  }
  // Two rows give 40 + 34 + 6 = 80.
  res.h = tabs.empty() ? 6 : cy + 34 - y + 6;
  return res;
}

}  // namespace qm::desk
