/*
 * Runs the research window: opening, closing, choosing a castle and an armory, and drawing the
 * frame around the tech tree. The state lives in the scene's buildState, which the open functions
 * prepare and drawTechScreen corrects each frame before using it. Drawing and input are one pass,
 * so the order of calls decides which control gets a click and whether a change shows in this
 * frame or the next. The castle menu is drawn last, over everything else, and is given any click
 * made while it was open.
 */
#include "internal/desk/buildings/techscreen.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "internal/desk/buildings/state.h"
#include "internal/desk/buildings/techtree.h"
#include "internal/desk/economy/market.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/windows.h"
#include "internal/desk/shell/options_world.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Height of the header band, used both for its background and as the height passed to the window's
// drag.
constexpr double headerH = 52;

rect bounds(Game& g) { return winBounds(mapRect(g)); }

// Sets the id and the copy together. techArmoryNow and armoriesOf trust the copy only while its id
// equals techArmory.
void pickArmory(buildState& b, const game::Entity& a) {
  b.techArmory = a.ID;
  b.techArmoryCopy = a;
}

// The castle menu: whole rows by wheel and bar, a click on a row picks it,
// a click outside closes it.
void drawTechMenu(playScene& s, Image& dst, const game::Player& me, rect M) {
  buildState& b = buildOf(s);
  const int n = int(me.Castles.size());
  fillRect(dst, M.x, M.y, M.w, M.h, colPanel);
  strokeRect(dst, M.x, M.y, M.w, M.h, 2, colGold);
  // The wheel is read on every frame the menu is drawn but applied only with the pointer over the
  // menu.
  const int rows = rowScroll("techmenu", 28);
  const auto [px, py] = pointer();
  if (M.has(px, py)) b.techMenuScroll -= rows;
  const int v = int((M.h - 8) / 28);
  // The last first row is n - v: 20 castles with 14 visible rows stop at 6. The max gives 0 when
  // all rows fit, since clamp needs its upper bound not to be below the lower one.
  b.techMenuScroll = std::clamp(b.techMenuScroll, 0, std::max(0, n - v));
  const rect view{M.x, M.y + 4, M.w, M.h - 8};
  b.techMenuScroll = int(scrollBarInput("techmenu", view, b.techMenuScroll, n, v, true));
  b.techMenuScroll = std::clamp(b.techMenuScroll, 0, std::max(0, n - v));
  // The click that closes the menu is used up here, so nothing handled later in the frame acts on
  // it.
  if (pendingClick.ok && !M.has(pendingClick.x, pendingClick.y)) {
    b.techMenu = false;
    pendingClick.ok = false;
    return;
  }
  for (int k = 0; k < v; ++k) {
    const int i = b.techMenuScroll + k;
    if (i >= n) break;
    const rect r{M.x + 4, M.y + 4 + 28.0 * k, M.w - 8, 28};
    if (r.has(px, py)) fillRect(dst, r.x, r.y, r.w, r.h, colButtonH);
    else if (i == b.techCastle) fillRect(dst, r.x, r.y, r.w, r.h, colPanel2);
    drawText(dst, fit(castleLabel(s, i, me.Castles[size_t(i)]), 14, r.w - 16), r.x + 8, r.y + 6, 14, colText);
    if (clicked(r)) {
      // The window's content has already been drawn when the menu runs, so the picked castle
      // appears in the next frame, with its tree scrolled to the top.
      b.techCastle = i;
      b.techMenu = false;
      b.techScroll = 0;
    }
  }
  drawScrollBar(dst, view, b.techMenuScroll, n, v);
  if (n > v) drawText(dst, lang::N("techscreen.d_castles_scroll_for_more", n, n), M.x + 8, M.y + M.h + 4, 12, colDim);
}

// The role comes from the catalogue, so until one is loaded no entity counts as an armory.
bool isArmory(const playScene& s, const game::Player& me, const game::Entity& e) {
  return e.Owner == me.ID && e.Class == "building" && s.cat && s.cat->Role(e.Type) == "armory";
}

// A ReadyAt of zero or less means there is nothing to wait for. Without a map there is no server
// time to compare with, and a positive ReadyAt counts as unfinished.
bool finished(const playScene& s, const game::Entity& e) {
  return e.ReadyAt <= 0 || (s.m && e.ReadyAt <= s.m->ServerNow());
}

}  // namespace

// Centred in the map area across, and down in what remains after winStrip is set aside at the
// bottom.
rect techDefRect(playScene&, Game& g) {
  const rect m = mapRect(g);
  const auto [w, h] = defaultWinSize(m);
  return {m.x + (m.w - w) / 2, m.y + (m.h - winStrip - h) / 2, w, h};
}

// drawTechScreen passes the same pair of 500s to the window's grip; keep them equal.
rect techPanelRect(playScene& s, Game& g) { return buildOf(s).techWin.rect(techDefRect(s, g), bounds(g), 500, 500); }

rect techMenuRect(int n, rect win, rect name) {
  const double w = std::max(name.w, 300.0);
  // Centred under the name button, then kept 8 pixels inside the window. The left limit is applied
  // last, so it wins if the window is too narrow for both.
  const double x = std::max(win.x + 8, std::min(name.x + name.w / 2 - w / 2, win.x + win.w - w - 8));
  // Rows that fit under the header, at least 3. A window 500 high gives 410 / 28, so 14: five
  // castles make a menu 148 high, and twenty make one 400 high that scrolls.
  const int r = std::max(3, int((win.h - 90) / 28));
  return {x, name.y + name.h + 4, w, std::min(n, r) * 28.0 + 8};
}

game::CastleTech castleTechsAt(const game::Player& me, const game::XY& at) {
  for (const game::CastleTech& ct : me.CastleTechs)
    if (ct.X == at.X && ct.Y == at.Y) return ct;
  // A castle with no record gets an empty one carrying its position, so callers need no special
  // case.
  game::CastleTech none;
  none.X = at.X, none.Y = at.Y;
  return none;
}

std::vector<game::Entity> armoriesOf(playScene& s, const game::Player& me, const game::XY& at) {
  std::vector<game::Entity> out;
  if (!s.m) return out;
  std::vector<game::Entity> candidates;
  // Copies are gathered first, and castleFor is asked about each only after the walk over the map
  // has ended.
  s.m->Each([&](const game::Entity& e) {
    if (isArmory(s, me, e) && finished(s, e)) candidates.push_back(std::move(e));
  });
  // An armory is listed only under the castle that castleFor names for it, so one within reach of
  // two castles does not appear twice.
  for (game::Entity& e : candidates)
    if (auto c = castleFor(s, me, e.X, e.Y); c && c->X == at.X && c->Y == at.Y) out.push_back(std::move(e));
  const buildState& b = buildOf(s);
  const game::Entity& copy = b.techArmoryCopy;
  const int64_t radius = s.cat ? s.cat->Book.Castle.Radius : 0;
  // Keeps the selected armory listed when the map walk did not yield it, from its last known
  // record. Reach is a square: with radius 10 and the castle at (50, 50), a copy at (60, 45) is
  // kept and one at (61, 50) is not.
  if (copy.ID != 0 && copy.ID == b.techArmory && copy.Owner == me.ID &&
      std::none_of(out.begin(), out.end(), [&](const game::Entity& e) { return e.ID == copy.ID; }) &&
      std::abs(copy.X - at.X) <= radius && std::abs(copy.Y - at.Y) <= radius)
    out.push_back(copy);
  // Ordering by id keeps each button in its place from frame to frame, and makes the default
  // choice, the first entry, predictable.
  std::sort(out.begin(), out.end(), [](const game::Entity& a, const game::Entity& z) { return a.ID < z.ID; });
  return out;
}

std::pair<std::string, std::string> armoryStatus(playScene& s, const game::Entity& a) {
  std::string title = lang::T("techarmories.armory_level_d", a.Level, a.X, a.Y);
  if (a.Research == 0) return {title, lang::T("techarmories.idle")};
  const int64_t ms = a.ResearchAt - (s.m ? s.m->ServerNow() : 0);
  // Rounds up, so 1500 ms shows as 2 seconds and zero appears only once the time is reached. A
  // time already past is held at zero.
  const std::string left = fmtDur(ms > 0 ? (ms + 999) / 1000 : 0);
  const std::string name = techName(s, a.Research);
  return {title, armoryBusy(s, a) ? lang::T("techarmories.researching_s_queue_full", name, left)
                                  : lang::T("techarmories.researching_s", name, left)};
}

double armoryStripHeight(int armories, double winW) {
  if (armories == 0) return 26;
  // A column is 236 wide plus a gap of 8, and the last one needs no gap, hence the + 8. A window
  // 760 wide holds 744 / 244, so 3 columns; 4 armories then take 2 rows, 110 in height.
  // drawArmoryStrip repeats this sum on an area already 24 narrower, and the two must agree or
  // rows would overlap the tree.
  const int c = std::max(1, int((winW - 24 + 8) / 244));
  return std::ceil(double(armories) / c) * 54 + 2;
}

void drawArmoryStrip(playScene& s, Image& dst, const std::vector<game::Entity>& armories, rect area) {
  if (armories.empty()) {
    drawText(dst, lang::T("techarmories.no_armory_here"), area.x + 4, area.y + 4, 13, colDim);
    return;
  }
  buildState& b = buildOf(s);
  const int c = std::max(1, int((area.w + 8) / 244));
  // Buttons stop growing at 236, and shrink below that only when the single remaining column is
  // narrower.
  const double cell = (area.w - (c - 1) * 8) / c, bw = std::min(236.0, cell);
  for (size_t i = 0; i < armories.size(); ++i) {
    const game::Entity& a = armories[i];
    // Filled row by row: with 3 columns, index 4 lands in the second column of the second row.
    const rect r{area.x + double(i % size_t(c)) * (8 + bw), area.y + double(i / size_t(c)) * 54, bw, 46};
    kit.note(fmt::format("armory:{}", a.ID), r);
    // Read before the button is handled, so a newly picked armory is highlighted from the next
    // frame, although the tree below already follows it.
    const bool sel = a.ID == b.techArmory;
    if (bronzeButton(dst, r, "", true, false, sel)) pickArmory(b, a);
    const auto [title, status] = armoryStatus(s, a);
    drawText(dst, fit(title, 14, bw - 16), r.x + 10, r.y + 5, 14, sel ? colGold : colText);
    drawText(dst, fit(status, 12, bw - 16), r.x + 10, r.y + 25, 12, colDim);
  }
}

// Prefers the map's live record and refreshes the copy from it. When the map does not have the
// armory, the copy stands in, and an armory that now belongs to someone else gives nothing.
std::optional<game::Entity> techArmoryNow(playScene& s, const game::Player& me) {
  buildState& b = buildOf(s);
  if (b.techArmory == 0) return std::nullopt;
  if (auto e = s.m ? s.m->Get(b.techArmory) : std::nullopt) {
    if (e->Owner != me.ID) return std::nullopt;
    b.techArmoryCopy = *e;
    return e;
  }
  if (b.techArmoryCopy.ID == b.techArmory && b.techArmoryCopy.Owner == me.ID) return b.techArmoryCopy;
  return std::nullopt;
}

void openResearch(playScene& s) {
  buildState& b = buildOf(s);
  const auto me = s.player();
  s.nav.castleMenu = s.nav.troopMenu = false;
  panelOf(s).adminOpen = false;
  s.gearOpen = false;
  panelOf(s).soc.open = false;
  closeMarket(s);
  slot(playHook.closeWorldMap, s);
  s.pop.reset();
  b.techOpen = true;
  b.techMenu = false;
  // No armory is chosen here: drawTechScreen finds that id 0 matches none and takes the first in
  // the castle's list.
  b.techArmory = 0;
  b.techArmoryCopy = game::Entity{};
  b.techScroll = b.techTab = 0;
  if (me && !me->Castles.empty()) {
    double best = 0;
    for (size_t i = 0; i < me->Castles.size(); ++i) {
      const double d = std::hypot(me->Castles[i].X - s.cx, me->Castles[i].Y - s.cy);
      // Picks the castle nearest to (s.cx, s.cy). The first one always sets the mark, and the
      // strict comparison lets the lower index win a tie.
      if (i == 0 || d < best) best = d, b.techCastle = int(i);
    }
  }
}

void openResearchAt(playScene& s, const game::Entity& armory) {
  buildState& b = buildOf(s);
  // The market window would stand over the research window: opening
  // research closes it, from the rail or from an armory alike.
  closeMarket(s);
  b.techOpen = true;
  pickArmory(b, armory);
  b.techScroll = b.techTab = 0;
  const auto me = s.player();
  if (!me) return;
  // The castle must be the one the armory is listed under. Otherwise drawTechScreen would not find
  // the armory in its list and would replace the selection.
  if (auto c = castleFor(s, *me, armory.X, armory.Y))
    for (size_t i = 0; i < me->Castles.size(); ++i)
      if (me->Castles[i].X == c->X && me->Castles[i].Y == c->Y) b.techCastle = int(i);
  if (s.g && s.g->cfg.Mobile) s.clearSelection();
}

void closeResearch(playScene& s) { buildOf(s).techOpen = false; }
// Reads s.bld directly, because buildOf would create the state just to answer the question.
bool researchOpen(playScene& s) { return s.bld && s.bld->techOpen; }

bool updateTechScreen(playScene& s) {
  if (!researchOpen(s)) return false;
  if (keyJust(engine::Key::Escape)) closeResearch(s);
  // Still true in the call where Escape closes the window, so the caller sees that frame as the
  // window's.
  return true;
}

void drawTechScreen(playScene& s, Game& g, Image& dst) {
  buildState& b = buildOf(s);
  if (!b.techOpen) {
    // Closing clears only techOpen, so the menu flag is dropped here and a reopened window does
    // not start with the menu showing.
    b.techMenu = false;
    return;
  }
  const auto me = s.player();
  if (!me || !s.cat) return;
  const rect R = techPanelRect(s, g), B = bounds(g);
  fillRect(dst, R.x, R.y, R.w, R.h, colPanel);
  fillRect(dst, R.x, R.y, R.w, headerH, colPanel2);
  fillRect(dst, R.x, R.y + headerH, R.w, 1, colLine);
  windowEdge(dst, R.x, R.y, R.w, R.h);
  drawText(dst, lang::T("techscreen.research"), R.x + 20, R.y + 14, 24, colGold);
  const rect closeR{R.x + R.w - 110, R.y + 10, 90, 32};
  const int n = int(me->Castles.size());
  if (n == 0) {
    const rect held[] = {closeR};
    b.techWin.drag(held, techDefRect(s, g), B, R, headerH);
    if (smallButton(dst, lang::T("techscreen.close"), colButton, colButtonH, closeR)) b.techOpen = false;
    drawText(dst, lang::T("techscreen.you_have_no_castles"), R.x + 20, R.y + 70, 15, colDim);
    b.techWin.grip(dst, B, R, 500, 500);
    return;
  }
  // The list of castles can shrink between frames, so the index is brought back into range before
  // it is used.
  b.techCastle = std::clamp(b.techCastle, 0, n - 1);
  const game::XY at = me->Castles[size_t(b.techCastle)];
  // 371 is the 255 taken by the title and close button, 80 for the two arrows, 24 of label padding
  // and 12 to spare. In a window 500 wide a label of 129 puts the right arrow at 340 to 374, clear
  // of the close button at 390.
  const std::string label = fitLabel(castleLabel(s, b.techCastle, at), 15, 11, R.w - 371).first;
  const double lw = textWidth(label, 15) + 24, nameX = R.x + 135 + (R.w - 255) / 2 - lw / 2;
  const rect nameR{nameX, R.y + 10, lw, 32}, prevR{nameX - 40, R.y + 10, 34, 32}, nextR{nameX + lw + 6, R.y + 10, 34, 32};
  const rect menuR = techMenuRect(n, R, nameR);
  // While the menu is open only the menu may take the click.
  std::optional<pendingClickState> heldClick;
  // The click is hidden from the controls below and handed back in finish. Clicking the name
  // button with the menu open therefore closes the menu as an outside click, and does not toggle
  // it here as well.
  if (b.techMenu && pendingClick.ok) heldClick = pendingClick, pendingClick.ok = false;
  std::vector<rect> held{closeR};
  if (n > 1) held.push_back(prevR), held.push_back(nextR);
  held.push_back(nameR);
  b.techWin.drag(held, techDefRect(s, g), B, R, headerH);
  auto finish = [&] {
    if (b.techMenu) {
      if (heldClick) pendingClick = *heldClick;
      drawTechMenu(s, dst, *me, menuR);
    }
    b.techWin.grip(dst, B, R, 500, 500);
  };
  if (smallButton(dst, lang::T("techscreen.close"), colButton, colButtonH, closeR)) {
    b.techOpen = false;
    return finish();
  }
  // Adding n - 1 steps back without going negative: from castle 0 of 3 it gives 2.
  if (n > 1 && smallButton(dst, "<", colButton, colButtonH, prevR)) b.techCastle = (b.techCastle + n - 1) % n;
  if (n > 1 && smallButton(dst, ">", colButton, colButtonH, nextR)) b.techCastle = (b.techCastle + 1) % n;
  if (smallButton(dst, label, colButton, colButtonH, nameR)) {
    b.techMenu = !b.techMenu;
    b.techMenuScroll = 0;
  }
  // Read again because the arrows may just have changed the index. The armories and tree follow at
  // once, while the label, made earlier, catches up in the next frame.
  const game::XY shown = me->Castles[size_t(b.techCastle)];
  const game::CastleTech ct = castleTechsAt(*me, shown);
  const std::vector<game::Entity> armories = armoriesOf(s, *me, shown);
  // Covers a fresh window, a change of castle and an armory that has gone. It must run before
  // techArmoryNow, so that the tree gets an armory of the castle shown.
  if (std::none_of(armories.begin(), armories.end(), [&](const game::Entity& a) { return a.ID == b.techArmory; })) {
    if (armories.empty()) b.techArmory = 0;
    else pickArmory(b, armories.front());
  }
  const double stripH = armoryStripHeight(int(armories.size()), R.w);
  drawArmoryStrip(s, dst, armories, rect{R.x + 12, R.y + 60, R.w - 24, stripH});
  const std::optional<game::Entity> armory = techArmoryNow(s, *me);
  // The pointer refers to the local optional and is good only for this call. The height leaves 12
  // pixels below the tree, as 66 + stripH above and 78 + stripH taken off differ by 12.
  drawTechTree(s, dst, *me, armory ? &*armory : nullptr, rect{R.x + 12, R.y + 66 + stripH, R.w - 24, R.h - 78 - stripH},
               ct);
  finish();
}

void drawResearchIcon(Image& dst, RGBA c, rect r) {
  // b is the base line and n the foot of the neck. For r.h = 45 the neck ends 16 below y and the
  // base lies 40 below it.
  const double w = r.w - 14, x = r.x + 7, y = r.y + 3, b = y + (r.h - 5), n = y + 0.4 * (r.h - 5);
  auto line = [&](double x0, double y0, double x1, double y1, double lw) {
    vecStrokeLine(dst, float(x0), float(y0), float(x1), float(y1), float(lw), c, true);
  };
  line(x + 0.35 * w, y, x + 0.65 * w, y, 2.2);
  line(x + 0.4 * w, y, x + 0.4 * w, n, 2);
  line(x + 0.6 * w, y, x + 0.6 * w, n, 2);
  line(x + 0.4 * w, n, x, b, 2);
  line(x + 0.6 * w, n, x + w, b, 2);
  line(x, b, x + w, b, 2);
  // The dot keeps its gold whatever colour c gives the outline.
  vecDrawFilledCircle(dst, float(x + 0.5 * w), float(y + 0.72 * (r.h - 5)), 2.4f, colGold, true);
}

}  // namespace qm::desk
