// The castle-area screen on a phone: the grid fits the screen's width and
// can be pinched or zoomed with buttons and dragged; a tap chooses a free
// area or says what holds the tapped one; the key and the notice stand
// above the grid in place of the desktop's side column.
#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Handles and draws the phone form of the screen in one call per frame: drawPhone installs the
// touch filter, lets phoneInput change zoom and pan, and then paints the result. The grid's corner
// is the view's corner plus panX and panY, and areaCell turns zoom into the cell side; tapping,
// painting and the axis numbers share these values. clampPan follows changes of either, so the
// grid cannot be dragged out of the view. A tap on a free area sets sel, after which the grid
// ignores input until the confirmation closes.
constexpr double maxCellPx = 70;
constexpr double zoomStep = 1.15;

// An empty grid counts as one cell, which keeps the division in areaPhoneView away from zero.
int64_t sideOf(const game::ZoneAreas& m) { return std::max<int64_t>(m.Size, 1); }

// A base of 28 allows a zoom of 2.5, which makes cells of 70. A base above 70 gives 1, never less,
// so the range that zoomAt clamps to stays valid.
double maxZoom(double base) { return std::max(1.0, maxCellPx / base); }

void clampAxis(double& pan, double V, double G) {
  // A grid of 200 in a view of 300 is centred with a pan of 50. One of 500 may pan from -200 to 0,
  // so no gap opens at either end.
  if (V >= G) pan = (V - G) / 2;
  else pan = std::clamp(pan, V - G, 0.0);
}

}  // namespace

areaView areaScreen::areaPhoneView(const Game& g) const {
  areaView v;
  v.view = {28, 124, g.w - 32.0, g.h - 244.0};
  // With a window width of 390 and 13 areas, 358 / 13 floors to 27. With 100 areas the minimum of
  // 4 makes the grid 400 wide, so it has to be dragged even at zoom 1.
  v.base = std::max(4.0, std::floor((g.w - 32.0) / double(sideOf(m))));
  return v;
}

double areaScreen::areaCell(double base) {
  if (zoom < 1) zoom = 1;
  return std::min(zoom, maxZoom(base)) * base;
}

void areaScreen::clampPan(int64_t size, rect view, double cell) {
  const double G = double(std::max<int64_t>(size, 1)) * cell;
  clampAxis(panX, view.w, G);
  clampAxis(panY, view.h, G);
}

void areaScreen::zoomAt(int64_t size, rect view, double base, double px, double py, double factor) {
  const double c0 = areaCell(base);
  zoom = std::clamp(factor * zoom, 1.0, maxZoom(base));
  // Measured again rather than multiplied by factor, because the zoom may have stopped at a limit.
  const double c1 = areaCell(base);
  // With the point 100 into the view, pan 0 and the cell going from 20 to 30, the pan becomes 100
  // - 100 / 20 * 30 = -50. Cell 5 then starts at 150 - 50 = 100, under the same point. The clamp
  // afterwards may still shift it near the grid's edges.
  panX = px - view.x - (px - view.x - panX) / c0 * c1;
  panY = py - view.y - (py - view.y - panY) / c0 * c1;
  clampPan(size, view, c1);
}

bool areaScreen::touchGrab(const Game& g, int x, int y) const {
  if (sel || busy) return false;
  return areaPhoneView(g).view.has(x, y);
}

std::pair<RGBA, bool> areaScreen::cellFill(game::Area a) const {
  switch (m.At(a)) {
    case game::AreaFree: return {colAreaFree, false};
    case game::AreaEmpire: return {colAreaEmpire, false};
    case game::AreaOwn: return {colAreaOwn, false};
    case game::AreaRuined: return {colAreaRuined, true};
    default: return {colAreaTaken, true};
  }
}

void areaScreen::tap(Game&, rect view, double base, double x, double y) {
  const int64_t size = sideOf(m);
  const double c = areaCell(base), side = double(size) * c;
  auto a = areaAt(size, view.x + panX, view.y + panY, side, side, c, x, y);
  // The view clips the grid: a point beside the view is beside the grid too.
  if (!a || !view.has(int(std::floor(x)), int(std::floor(y)))) return;
  if (m.At(*a) == game::AreaFree) {
    sel = a;
    notice.clear();
    // phoneInput calls this before drawPhone reaches drawConfirm in the same frame, so the touch
    // that chose the area must not reach the dialog's buttons.
    fresh = true;
    return;
  }
  notice = describeArea(*a, settler, m);
  noticeBad = false;
}

void areaScreen::phoneInput(Game& g, rect view, double base) {
  const int64_t size = sideOf(m);
  // The window or the grid may have changed since the last frame. This also centres a small grid
  // on the first one.
  clampPan(size, view, areaCell(base));
  if (sel || busy) {
    // Forgets the press, so that letting go after the confirmation has closed is not taken for a
    // tap.
    press.active = false;
    return;
  }
  const auto [ix, iy] = cursorPos();
  const double px = ix, py = iy;
  if (inMouseJustPressed(0) && view.has(ix, iy)) press = {true, false, px, py, px, py};
  if (press.active) {
    if (inMouseDown(0)) {
      // A finger wobbles more than a mouse: a move of 10 is still a tap by touch but already a
      // drag by mouse.
      const double slop = touchMode ? 14 : 4;
      if (!press.moved && std::hypot(px - press.x, py - press.y) > slop) {
        press.moved = true;
        // The drag is counted from where the press began, so the distance covered within the slop
        // is not lost: a first move of 20 pans by 20.
        press.lastX = press.x;
        press.lastY = press.y;
      }
      if (press.moved) {
        panX += px - press.lastX;
        panY += py - press.lastY;
        press.lastX = px;
        press.lastY = py;
        clampPan(size, view, areaCell(base));
      }
    } else {
      // The tap counts where the press began, not where it ended, so a small slip within the slop
      // cannot choose a neighbouring area.
      if (!press.moved && !(touchMode && touch.skipClick)) tap(g, view, base, press.x, press.y);
      press.active = false;
    }
  }
  if (const double w = inWheel().second; w != 0 && view.has(ix, iy)) {
    // The power makes opposite steps cancel: one step up multiplies the zoom by 1.15 and one step
    // down divides it by the same.
    zoomAt(size, view, base, px, py, std::pow(zoomStep, w));
    // A press during which the grid was zoomed becomes a drag, so its release chooses nothing.
    if (press.active) press.moved = true;
  }
}

void areaScreen::drawPhone(Game& g, Image& dst) {
  // Each frame: a touch on the grid is a raw press for it (device pixels in).
  touchGrabFn = [this, &g, alive = std::weak_ptr<char>(life)](int x, int y) {
    // The stored function can be called after the screen is gone, so the token is checked before
    // this is used.
    if (!alive.lock()) return false;
    // Turns device pixels into the logical ones of the view: at a scale of 3, x = 300 becomes 100.
    // The lower bound also rules out a division by zero.
    const double k = std::max(1.0, g.k);
    return touchGrab(g, int(std::floor(x / k)), int(std::floor(y / k)));
  };
  const double W = g.w, H = g.h;
  fillRect(dst, 0, 0, W, H, colBG);
  drawText(dst, fit(title, 19, W - 24), 12, 8, 19, colGold);
  drawText(dst, fit(lang::N("areascreen.s_d_of_d_castle_areas", m.Total, zoneName, m.Free, m.Total), 13, W - 24), 12,
           34, 13, colDim);
  const areaView av = areaPhoneView(g);
  const rect V = av.view;
  const double b = av.base;
  // Runs before the grid is painted, so a drag, a wheel step or a new selection shows in this same
  // frame.
  phoneInput(g, V, b);
  const int64_t size = sideOf(m);
  const double c = areaCell(b);

  // The key.
  struct keyRow {
    std::string label;
    RGBA c;
    bool hatch;
  };
  std::vector<keyRow> rows = {{lang::T("areascreen.free"), colAreaFree, false},
                              {lang::T("areascreen.key_taken"), colAreaTaken, true},
                              {lang::T("areascreen.your_empire"), colAreaEmpire, false},
                              {lang::Of("Ruined castle"), colAreaRuined, true}};
  if (settler) rows.push_back({lang::T("areascreen.key_own"), colAreaOwn, false});
  double kx = 12;
  for (const keyRow& k : rows) {
    fillRect(dst, kx, 61, 14, 14, k.c);
    if (k.hatch) areaHatch(dst, kx, 61, 14);
    drawText(dst, k.label, kx + 19, 60, 13, colText);
    kx += 19 + textWidth(k.label, 13) + 16;
  }
  // The notice.
  if (!notice.empty()) {
    const auto lines = wrap(notice, 13, W - 24);
    for (size_t i = 0; i < lines.size() && i < 2; ++i)
      drawText(dst, lines[i], 12, av.noticeY + 17 * double(i), 13, noticeBad ? colBad : colGood);
  } else {
    drawText(dst, lang::T("areascreen.tap_a_green_area"), 12, av.noticeY, 13, colDim);
  }

  // The grid, clipped to the view.
  fillRect(dst, V.x, V.y, V.w, V.h, colBG);
  {
    Image clip = dst.subImage({int(std::floor(V.x)), int(std::floor(V.y)), int(std::ceil(V.x + V.w)),
                               int(std::ceil(V.y + V.h))});
    const double gx = V.x + panX, gy = V.y + panY;
    auto range = [&](double pan, double span) {
      // Limits the loops to the cells in view: with a pan of -50, cells of 20 and a span of 100
      // they run from floor(2.5) = 2 to floor(7.5) = 7. Cells cut by the edge are included and
      // trimmed by the clip.
      const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(-pan / c)));
      const int64_t hi = std::min<int64_t>(size - 1, int64_t(std::floor((span - pan) / c)));
      return std::pair{lo, hi};
    };
    const auto [c0, c1] = range(panX, V.w);
    const auto [r0, r1] = range(panY, V.h);
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t i = c0; i <= c1; ++i) {
        // r counts from the top here, so with size 13 the screen row 0 shows the area row 12.
        const auto [col, hatch] = cellFill({i, size - r - 1});
        const double x = gx + double(i) * c, y = gy + double(r) * c;
        fillRect(clip, x + 0.5, y + 0.5, c - 1, c - 1, col);
        if (hatch) areaHatch(clip, x, y, c);
      }
    if (sel)
      strokeRect(clip, gx + double(sel->Col) * c - 1, gy + double(size - sel->Row - 1) * c - 1, c + 2, c + 2, 3, colGold);
  }
  strokeRect(dst, V.x, V.y, V.w, V.h, 1, colLine);

  // Axis numbers: every fifth below 17 px, else each.
  const int64_t step = c < 17 ? 5 : 1;
  const double gx = V.x + panX, gy = V.y + panY;
  for (int64_t i = 0; i < size; i += step) {
    const std::string t = std::to_string(i);
    const double cxm = gx + double(i) * c + c / 2;
    // The numbers are drawn outside the clip, so one whose cell centre has left the view has to be
    // skipped by hand.
    if (cxm >= V.x && cxm <= V.x + V.w) drawText(dst, t, cxm - textWidth(t, 10) / 2, V.y + V.h + 3, 10, colDim);
    const double cym = gy + double(size - i - 1) * c + c / 2;
    if (cym >= V.y && cym <= V.y + V.h) drawText(dst, t, V.x - 3 - textWidth(t, 10), cym - 6, 10, colDim);
  }

  // The buttons.
  const bool free = !busy && !sel;
  if (buttonColored(dst, {12, H - 94, 110, 40}, lang::T("areascreen.back"), free, colButton, colButtonH)) {
    // The host drops the screen here: nothing of it may be touched after.
    if (back) back();
    return;
  }
  const double cx = V.x + V.w / 2, cy = V.y + V.h / 2;
  // The tolerance keeps rounding from leaving the button enabled at the limit. The factors 2/3 and
  // 1.5 undo each other, and as the grid is already painted, the new zoom shows in the next frame.
  if (buttonColored(dst, {W - 198, H - 94, 58, 40}, "-", free && zoom > 1.001, colButton, colButtonH))
    zoomAt(size, V, b, cx, cy, 2.0 / 3);
  if (buttonColored(dst, {W - 134, H - 94, 58, 40}, "+", free && zoom < maxZoom(b) - 0.001, colButton, colButtonH))
    zoomAt(size, V, b, cx, cy, 1.5);
  if (buttonColored(dst, {W - 70, H - 94, 58, 40}, lang::T("areascreen.fit"), free && zoom > 1.001, colButton,
                    colButtonH)) {
    zoom = 1;
    panX = panY = 0;
    // Centres the grid again on an axis where it fits. Where it does not, the zero pan stays and
    // shows the left or top edge.
    clampPan(size, V, areaCell(b));
  }
  // Drawn last so that the veil and the dialog cover the grid and the buttons.
  if (sel) drawConfirm(g, dst);
}

}  // namespace qm::desk
