/*
 * Paints the tutorial's layer over the drawn scene: the dark veil with its openings, the map
 * objects on the pointed-at tiles, and then the text window with its buttons. tutDraw runs these
 * stages in that order and stores the step's rectangles and the window's place in the run. The
 * geometry functions take plain rectangles and pass each fill to a callback, so their results
 * don't depend on an image. The window's height is worked out apart from its drawing, so both have
 * to use the same figures.
 */
#include "internal/desk/tutorial/veil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/map/isopass.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/primitives.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/tip.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/welcome.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Translucent: alpha 190 of 255 hides about three quarters. A pixel filled twice would come out
// visibly darker, which is why the fills below are cut up so as not to overlap.
constexpr RGBA veilColour{0, 0, 0, 190};
// holeMargin matches the 3 px by which tutDraw draws its rectangular frames outside a target.
constexpr double frameW = 2, holeMargin = 3;

bool sameRect(const rect& a, const rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Overlap with strict inequalities: touching does not count.
bool overlaps(const rect& a, const rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Grows by d on each side, so the centre stays where it was.
rect grown(const rect& r, double d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// The diamond's half width inscribed in r on the row whose middle is m.
double halfAt(const rect& r, double m) {
  // An empty rectangle has no diamond, and the division below needs a height above zero.
  if (r.h <= 0) return 0;
  // For a 96 by 48 box at the origin, m = 24 gives the full half width of 48, m = 12 gives 24, and
  // a row above or below the box gives 0 instead of a negative width.
  return std::max(0.0, (1 - std::abs(m - (r.y + r.h / 2)) / (r.h / 2)) * r.w / 2);
}

}  // namespace

// Whole edges let neighbouring fills meet without sharing a pixel. With x = 10.4 and w = 20 the
// hole runs from floor(7.4) = 7 to ceil(33.4) = 34, so it is 27 wide.
rect tutHole(rect r) {
  const double x0 = std::floor(r.x - holeMargin), y0 = std::floor(r.y - holeMargin);
  const double x1 = std::ceil(r.x + r.w + holeMargin), y1 = std::ceil(r.y + r.h + holeMargin);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Cuts the area at the top and bottom of each hole, so within one band a hole either spans the
// whole height or is absent. A 100 by 100 area with a hole at (20, 30), 10 wide and 40 high, gives
// bands 0-30, 30-70 and 70-100; the middle one is filled from 0 to 20 and from 30 to 100.
void dimBands(const std::vector<rect>& holes, rect full, const veilFill& fill) {
  const double top = full.y, bottom = full.y + full.h, left = full.x, right = full.x + full.w;
  std::vector<double> edges{top, bottom};
  // An edge outside the area is left out, so a hole that is partly off the screen cuts only where
  // it is visible.
  for (const rect& h : holes)
    for (double e : {h.y, h.y + h.h})
      if (e > top && e < bottom) edges.push_back(e);
  std::sort(edges.begin(), edges.end());
  std::vector<std::pair<double, double>> spans;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const double y0 = edges[i], y1 = edges[i + 1];
    // Holes that share an edge put it in the list twice, which makes a band of no height.
    if (y1 - y0 < 0.5) continue;
    spans.clear();
    for (const rect& h : holes)
      if (h.y <= y0 + 0.01 && h.y + h.h >= y1 - 0.01) {
        const double a = std::max(left, h.x), b = std::min(right, h.x + h.w);
        if (b > a) spans.push_back({a, b});
      }
    std::sort(spans.begin(), spans.end());
    double x = left;
    for (const auto& [a, b] : spans) {
      if (a > x) fill(x, y0, a - x, y1 - y0);
      // The maximum matters when one hole lies within another's width: after spans 10-50 and
      // 20-30, taking the last end would move x back to 30 and fill over the first hole.
      x = std::max(x, b);
    }
    if (right > x) fill(x, y0, right - x, y1 - y0);
  }
}

void dimAround(Image& dst, const std::vector<rect>& holes, RGBA c, rect full) {
  dimBands(holes, full, [&](double x, double y, double w, double h) { fillRect(dst, x, y, w, h, c); });
}

// Starts each row with the two corner spans beside the box's own diamond, then cuts every other
// diamond out of them. Without the cutting, the corners of one tile would darken the visible part
// of its neighbour, because the boxes of adjacent diamonds overlap.
void diamondCorners(rect r, const std::vector<rect>& others, const veilFill& fill) {
  const double cx = r.x + r.w / 2;
  std::vector<std::pair<double, double>> spans, cut;
  for (double y = r.y; y < r.y + r.h; y += 1) {
    // The row is measured at its middle, so the diamond's slope is sampled evenly in the upper and
    // lower halves.
    const double m = y + 0.5;
    const double half = halfAt(r, m);
    spans = {{r.x, cx - half}, {cx + half, r.x + r.w}};
    for (const rect& o : others) {
      if (!(o.y <= m && m <= o.y + o.h)) continue;
      const double oh = halfAt(o, m);
      if (oh <= 0) continue;
      const double oc = o.x + o.w / 2, a = oc - oh, b = oc + oh;
      cut.clear();
      // A span can be kept, shortened, split or dropped: 0-40 cut by a diamond reaching from 10 to
      // 25 leaves 0-10 and 25-40.
      for (const auto& [s0, s1] : spans) {
        if (s1 <= a || s0 >= b) {
          cut.push_back({s0, s1});
          continue;
        }
        if (s0 < a) cut.push_back({s0, a});
        if (s1 > b) cut.push_back({b, s1});
      }
      spans.swap(cut);
    }
    for (const auto& [s0, s1] : spans)
      if (s1 - s0 > 0) fill(s0, y, s1 - s0, 1);
  }
}

void veilOutsideDiamond(Image& dst, rect box, RGBA c, const std::vector<rect>& others) {
  diamondCorners(box, others, [&](double x, double y, double w, double h) { fillRect(dst, x, y, w, h, c); });
}

// A wanted place that is already free is returned untouched, so the window doesn't jump without
// need. If no candidate is free either, r comes back as it was and overlaps a target.
rect tutPlace(rect r, const std::vector<rect>& avoid, rect screen) {
  auto free = [&](const rect& c) {
    for (const rect& a : avoid)
      if (overlaps(c, grown(a, 10))) return false;
    return true;
  };
  if (free(r)) return r;
  auto clampTo = [&](double x, double y) {
    // The lower bound is applied last: a window too large for the screen keeps its left and top
    // edges 6 px inside and runs over on the far side.
    x = std::max(screen.x + 6, std::min(x, screen.x + screen.w - r.w - 6));
    y = std::max(screen.y + 6, std::min(y, screen.y + screen.h - r.h - 6));
    return rect{x, y, r.w, r.h};
  };
  std::vector<rect> cands;
  for (double fx : {0.0, 0.5, 1.0})
    for (double fy : {0.0, 0.5, 1.0})
      cands.push_back(clampTo(screen.x + (screen.w - r.w) * fx, screen.y + (screen.h - r.h) * fy));
  for (const rect& a : avoid) {
    // 12 px here against the 10 px in the test above leaves a candidate 2 px clear of its own
    // target. Clamping can push it back over that target, so each candidate is still tested.
    const rect g = grown(a, 12);
    cands.push_back(clampTo(g.x, g.y - r.h));
    cands.push_back(clampTo(g.x, g.y + g.h));
    cands.push_back(clampTo(g.x - r.w, g.y));
    cands.push_back(clampTo(g.x + g.w, g.y));
  }
  // Points into cands, which must not grow from here on.
  const rect* best = nullptr;
  double bestD = 0;
  for (const rect& c : cands) {
    if (!free(c)) continue;
    // Only a strictly shorter distance replaces the best, so on a tie the earlier candidate wins,
    // with the screen places ahead of those round the targets.
    const double d = std::hypot(c.x - r.x, c.y - r.y);
    if (!best || d < bestD) best = &c, bestD = d;
  }
  return best ? *best : r;
}

std::string tutPhoneText(std::string_view text) {
  // The first match wins, so longer phrases must stand before their own beginnings: with "Click "
  // first, "Click on the castle" would become "Tap on the castle". Matching is case-sensitive,
  // hence the pairs in both cases.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> words{{
      {"Hover your mouse over each resource to view your stats.",
       "Tap a resource to see how much of it you make an hour."},
      {"Scroll the Build menu with the mouse wheel to find", "Swipe the Build menu up and down to find"},
      {"with the mouse wheel", "with your finger"},
      {"Right-click", "Press and hold"},
      {"Click on the ", "Tap the "},
      {"Click on ", "Tap "},
      {"Click ", "Tap "},
      {"click on the ", "tap the "},
      {"click on ", "tap "},
      {"click ", "tap "},
  }};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool hit = false;
    for (const auto& [from, to] : words)
      if (text.substr(i, from.size()) == from) {
        // The replacement is appended and the scan moves past the original phrase, so replaced
        // words are never matched again.
        out += to;
        i += from.size();
        hit = true;
        break;
      }
    if (!hit) out += text[i++];
  }
  return out;
}

// Dropping duplicates matters to the veil: a box listed twice would have its corners filled twice
// and look darker.
std::vector<rect> tutVeilTiles(playScene& s, const std::vector<rect>& show, const std::vector<rect>& lit) {
  std::vector<rect> out;
  auto add = [&](const rect& r) {
    if (!tutIsTile(s, r)) return;
    for (const rect& o : out)
      if (sameRect(o, r)) return;
    out.push_back(r);
  };
  for (const rect& r : lit) add(r);
  for (const rect& r : show) add(r);
  return out;
}

// Works back from a rectangle on the screen to the cell it was made from. A rectangle whose centre
// is not within a pixel of a nearby cell's centre, such as a button's, yields nothing.
std::vector<game::Entity> tutHere(playScene& s, rect r) {
  std::vector<game::Entity> out;
  if (!s.m || !s.g) return out;
  const double k = tutK(s);
  const double mx = r.x + r.w / 2, my = r.y + r.h / 2;
  // The cell under the centre and its neighbours: the one whose centre lies there.
  const auto [x0, y0] = s.cellAt(mx * k, my * k, mapRectN(*s.g));
  // The neighbours are tried too, since rounding at the centre can land in the cell next door.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const rect c = tutCell(s, x0 + dx, y0 + dy);
      if (std::abs(c.x + c.w / 2 - mx) >= 1 || std::abs(c.y + c.h / 2 - my) >= 1) continue;
      for (game::Entity& e : s.m->At(x0 + dx, y0 + dy))
        if (e.Class != "reservation") out.push_back(std::move(e));
    }
  // Later entries are drawn over earlier ones, so units come out above buildings, and buildings
  // above everything else. The stable sort keeps the map's order within a rank.
  auto rank = [](const game::Entity& e) { return e.Class == "unit" ? 2 : e.Class == "building" ? 1 : 0; };
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return out;
}

// Draws the tile's objects a second time, above the veil that has just covered them.
void tutLift(playScene& s, Game& g, Image& dst, rect mapN, rect r) {
  if (!s.m) return;
  const std::vector<game::Entity> here = tutHere(s, r);
  if (here.empty()) return;
  const auto me = s.player();
  const int64_t now = s.m->ServerNow();
  g.mapSpace([&] {
    const engine::IntRect clip{int(std::floor(mapN.x)), int(std::floor(mapN.y)), int(std::ceil(mapN.x + mapN.w)),
                               int(std::ceil(mapN.y + mapN.h))};
    // Clipped to the map, so a tall object near the edge can't paint over the panels beside it.
    Image mapDst = dst.subImage(clip);
    for (const game::Entity& e : here) {
      if (s.iso) drawEntityIso(s, g, mapDst, me.get(), now, mapN, e);
      else s.drawEntity(g, mapDst, me.get(), now, mapN, e);
    }
  });
}

// The values follow the declaration order of tutMetrics. On a phone the width follows the window,
// less 16 px; elsewhere it is fixed.
tutMetrics tutMetricsFor(const Game& g) {
  if (g.cfg.Mobile) return {double(g.w) - 16, 46, 54, 46, 19, 17, 29, 76, 48};
  return {630, 34, 30, 30, 18, 16, 27, 40, 0};
}

// The phone's wording is put in before wrapping, because it changes the length of the lines. With
// no current step the result stays empty, with zero size.
tutWinText tutWindowText(playScene& s, const Game& g) {
  tutWinText out;
  const tutStep* st = tutStepNow(s);
  if (!st) return out;
  const tutMetrics m = tutMetricsFor(g);
  std::string text = st->text ? st->text(s) : std::string();
  if (g.cfg.Mobile) text = tutPhoneText(text);
  out.lines = wrap(text, 20, m.w - 32);
  // The label may be the translated word or the plain English one, so both are recognised as the
  // closing step.
  if (st->next == lang::Text("tutorial_steps.close") || st->next == "Close")
    out.hint = lang::T(g.cfg.Mobile ? "tutorial.tap_close_to_finish" : "tutorial.click_close_to_finish");
  else if (!st->next.empty())
    out.hint = lang::T(g.cfg.Mobile ? "tutorial.tap_s_to_continue" : "tutorial.click_s_to_continue", st->next);
  const double foot = st->hello || !st->next.empty() ? m.foot : 6;
  out.w = m.w;
  // On the desktop, three lines with a hint and a next button make 12 + 34 + 3 * 27 + 20 + 40 + 29
  // = 216.
  out.h = 12 + m.barH + double(out.lines.size()) * m.lh + 20 + foot + (out.hint.empty() ? 0 : 2 + m.lh);
  return out;
}

// The step is tested first, so s.tut is read only when there is one. An open dialog or the welcome
// window holds back both veil and window.
bool tutDrawsTip(playScene& s) {
  const tutStep* st = tutStepNow(s);
  return st && s.tut->entered && !s.dlg && !welcomeModal(s);
}

void drawSkipTutorialIcon(Image& dst, RGBA c, rect r) {
  const double size = std::min(r.h - 6, 20.0);
  const std::string glyph = "\xC2\xBB";  // »
  drawText(dst, glyph, r.x + (r.w - textWidth(glyph, size)) / 2, r.y + (r.h - size - 2) / 2, size, c);
}

bool tutSkipIcon(playScene& s, Image& dst, rect r) {
  const auto [px, py] = playHook.buildCursor ? playHook.buildCursor(s) : pointer();
  const bool over = r.has(px, py);
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  drawSkipTutorialIcon(dst, over ? colText : colDim, r);
  // The tip is only filed here; tutDraw draws it after the window, which would otherwise cover it.
  if (over) fileNoticeTip(s, lang::T("tutorial.skip_tutorial"), px, py);
  return clicked(r);
}

// Drawing and input are one pass: the buttons report their clicks while they are drawn, and the
// result is acted on at the very end.
void tutDraw(playScene& s, Game& g, Image& dst) {
  if (!tutDrawsTip(s)) return;
  tutorialRun& t = *s.tut;
  const tutStep& st = *tutStepNow(s);
  auto ask = [&](const tutStep::rects& f) { return f ? f(s) : std::vector<rect>{}; };
  const std::vector<rect> show = ask(st.show), click = ask(st.click), order = ask(st.order);
  // Stored before the test for a free step, so the run has the current rectangles even when no
  // veil is drawn.
  t.clicks = click;
  t.orders = order;
  std::vector<rect> lit = click;
  lit.insert(lit.end(), order.begin(), order.end());

  const rect screen{0, 0, double(g.w), double(g.h)};
  if (!st.free) {
    std::vector<rect> all = show;
    all.insert(all.end(), lit.begin(), lit.end());
    // A tile with something on it gets no hole: its ground stays dark, and the objects alone are
    // lifted above the veil.
    std::vector<rect> occupied;
    auto isOccupied = [&](const rect& r) {
      for (const rect& o : occupied)
        if (sameRect(o, r)) return true;
      return false;
    };
    for (const rect& r : all)
      if (tutIsTile(s, r) && !isOccupied(r) && !tutHere(s, r).empty()) occupied.push_back(r);
    std::vector<rect> holes;
    for (const rect& r : all)
      if (!isOccupied(r)) holes.push_back(tutHole(r));
    dimAround(dst, holes, veilColour, screen);
    std::vector<rect> boxes;
    // The same tutHole as for the openings, so the corner fills end exactly where the bands left
    // off.
    for (const rect& r : tutVeilTiles(s, show, lit))
      if (!isOccupied(r)) boxes.push_back(tutHole(r));
    std::vector<rect> others;
    for (size_t i = 0; i < boxes.size(); ++i) {
      others.clear();
      for (size_t j = 0; j < boxes.size(); ++j)
        if (j != i) others.push_back(boxes[j]);
      veilOutsideDiamond(dst, boxes[i], veilColour, others);
    }
    const RGBA fc{232, 192, 64, uint8_t(int(120 + 120 * pulse(1.6)))};
    for (const rect& r : lit) {
      if (isOccupied(r)) continue;
      if (tutIsTile(s, r))
        strokeDiamond(dst, fc, r.x + r.w / 2, r.y + r.h / 2, r.w + 6, r.h + 3, frameW);
      else
        strokeRect(dst, r.x - 3, r.y - 3, r.w + 6, r.h + 6, frameW, fc);
    }
    const rect mapN = mapRectN(g);
    for (const rect& r : lit) tutLift(s, g, dst, mapN, r);
    // Targets that are also in lit are skipped, as their objects have just been drawn.
    for (const rect& r : show) {
      bool isLit = false;
      for (const rect& l : lit) isLit = isLit || sameRect(l, r);
      if (!isLit) tutLift(s, g, dst, mapN, r);
    }
  }
  if (s.nav.buildTip) {
    // Taken out and cleared before it runs, so the tip is drawn once, above the veil.
    auto tip = std::move(s.nav.buildTip);
    s.nav.buildTip = nullptr;
    tip(dst);
  }

  // The window.
  const tutMetrics m = tutMetricsFor(g);
  const tutWinText wt = tutWindowText(s, g);
  const rect map = tutMapRect(s);
  const rect def{map.x + (map.w - wt.w) / 2, map.y + map.h - wt.h - 18, wt.w, wt.h};
  rect r = t.box.rect(def, screen, 0, 0);
  r = tutPlace(r, lit, screen);
  // The place may have been moved off a target, so the offset is updated to match what is drawn
  // before the drag below uses it.
  t.box.ox = r.x - def.x;
  t.box.oy = r.y - def.y;
  t.winR = r;
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  // The window stands in front of the veiled scene: what it hides there
  // (the chat's input, the status line) it hides on purpose.
  noteLayout(layoutNote::cover, r, clipOf(dst), "tutorial window");
  fillRect(dst, x, y, w, h, colPanel);
  strokeRect(dst, x, y, w, h, 2, colGold);
  fillRect(dst, x, y, w, m.barH, colPanel2);
  drawText(dst, lang::T("tutorial.tutorial"), x + 12, y + (m.barH - m.titleSize - 2) / 2, m.titleSize, colGold);
  const std::string count = lang::T("tutorial.step_d_of_d", t.idx + 1, int(t.steps.size()));
  const double countX = x + w - 12 - textWidth(count, m.countSize);
  drawText(dst, count, countX, y + (m.barH - m.countSize - 2) / 2, m.countSize, colDim);
  for (size_t i = 0; i < wt.lines.size(); ++i)
    drawText(dst, wt.lines[i], x + 16, y + m.barH + 8 + double(i) * m.lh, 20, colText);
  if (!wt.hint.empty())
    drawText(dst, wt.hint, x + 16, y + m.barH + 8 + double(wt.lines.size()) * m.lh + 4, 19, colGold);

  // Has to agree with the foot in tutWindowText, which is part of the height; otherwise the
  // buttons would leave the bottom edge.
  const double foot = st.hello || !st.next.empty() ? m.foot : 6;
  const double by = y + h - foot;
  std::vector<rect> controls;
  bool skip = false, next = false;
  // The greeting step has a full skip button at the bottom; the others have a small icon in the
  // title bar, left of the step counter.
  if (st.hello) {
    const rect b{x + 16, by, 110 + m.A, m.rh};
    controls.push_back(b);
    skip = button(dst, b, lang::T("tutorial.skip_now"), true);
  } else {
    const rect b{countX - 10 - m.iconW, y + 4, m.iconW, m.barH - 8};
    controls.push_back(b);
    skip = tutSkipIcon(s, dst, b);
  }
  if (!st.next.empty()) {
    const rect b{x + w - 116 - m.A, by, 100 + m.A, m.rh};
    controls.push_back(b);
    next = greenButton(dst, b, st.next, true);
  }
  t.box.drag(controls, def, screen, r, h);
  // The skip icon's hover tip stands above the veil, in this frame.
  if (!ordersOf(s).noticeTip.empty()) drawNoticeTip(s, g, dst);
  // Acted on only now, because moving the run on could change the step that st refers to while it
  // is still being drawn. Clearing the click first keeps it from also reaching whatever is handled
  // later in the frame.
  if (skip) {
    pendingClick.ok = false;
    tutAskSkip(s);
  } else if (next) {
    pendingClick.ok = false;
    tutAdvance(s);
  }
}

}  // namespace qm::desk
