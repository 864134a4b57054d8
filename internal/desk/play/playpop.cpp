// The play scene's pop-up window: its size and place, the drag and the
// resize of a floating one, its input and its drawing.
#include <algorithm>
#include <array>
#include <cmath>

#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/windows.h"
#include "internal/desk/shell/settings.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The phone dock under a phone pop-up, and the phone top bar it sits under.
constexpr double popDockH = 72;

// An id with no field behind it counts as no focus, so Escape then goes on to the inner layer or
// the pop-up.
bool popFocusHeld() { return kit.fields.count(kit.focus) > 0; }

// Clears both records of the focus, the field's own flag and the kit's id, so that they can't
// disagree.
void popDropFocus() {
  if (auto f = kit.fields.find(kit.focus); f != kit.fields.end()) f->second.focused = false;
  kit.focus.clear();
}

}  // namespace

bool popFloats(std::string_view key) {
  static constexpr std::array<std::string_view, 8> keys = {"info",   "daily", "packs",   "events",
                                                           "quests", "record", "village", "eventboards"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A screen 700 wide cuts the default width to 620, and a wanted width of 990 on a 1000-wide screen
// becomes 960.
rect popBaseOf(double W, double H, double wide, double tall, std::pair<double, double> kept) {
  double h = std::min(tall > 0 ? tall : 600.0, H - 100);
  double w = wide > 0 ? std::min(wide, W - 40) : std::min({760.0, W - 80});
  // {0, 0} stands for no kept size, and one side alone is not enough to use it.
  if (kept.first > 0 && kept.second > 0) {
    // The minimum is applied last and wins over the screen: 900 kept on a 410-wide screen gives
    // 402, then 420, and the window starts at x = -5.
    w = std::max(std::min(kept.first, W - 8), popMinW);
    h = std::max(std::min(kept.second, H - 8), popMinH);
  }
  return {(W - w) / 2, (H - h) / 2, w, h};
}

rect popPlaceOf(rect base, std::pair<double, double> off, double W, double H) {
  rect r = base;
  // A 760-wide window on a 1280-wide screen may have its left edge from -620 to 1140. The left
  // limit is applied last, so it wins when a narrow screen can't satisfy both.
  r.x = std::max(std::min(base.x + off.first, W - popKeepW), popKeepW - base.w);
  r.y = std::max(std::min(base.y + off.second, H - popKeepH), 0.0);
  return r;
}

bool playScene::popFloating() const { return pop && !(g && g->cfg.Mobile) && popFloats(pop->key); }

// Offset and size are checked apart, each as a pair: an infinite OX drops the offset but leaves a
// good size in use. A stored size of 0 x 0 passes here and is ignored later by popBaseOf.
popPlaces popPlacesOf(const prefs& p) {
  popPlaces out;
  auto finite = [](double a, double b) { return std::isfinite(a) && std::isfinite(b); };
  for (const auto& [k, v] : p.Windows) {
    if (!k.starts_with("pop.")) continue;
    const std::string key = k.substr(4);
    if (finite(v.OX, v.OY)) out.off[key] = {v.OX, v.OY};
    if (finite(v.W, v.H)) out.size[key] = {v.W, v.H};
  }
  return out;
}

// An empty popOff means the settings have not been read yet. The first call fills both popOff and
// popSz; later calls don't touch the file, so changes made in memory stay in force.
std::pair<double, double> playScene::popOffset() {
  if (!popOff) {
    popPlaces kept = popPlacesOf(loadPrefs(g ? g->cfg.StateDir : std::string()));
    popOff = std::move(kept.off);
    for (auto& [key, sz] : kept.size) popSz[key] = sz;
  }
  if (!pop) return {0, 0};
  auto it = popOff->find(pop->key);
  return it == popOff->end() ? std::pair<double, double>{0, 0} : it->second;
}

rect playScene::popBase(const Game& gm) {
  if (!pop) return {};
  const double W = gm.w, H = gm.h;
  if (gm.cfg.Mobile) {
    const double top = playHook.topBarH ? playHook.topBarH() : 0;
    // With a top bar of 56 on a 1280 x 720 screen this gives {12, 62, 1256, 580}, which ends 6
    // pixels above the dock.
    return {12, top + 6, W - 24, H - top - popDockH - 12};
  }
  std::pair<double, double> kept{0, 0};
  if (popFloats(pop->key)) {
    // Called only for its loading: popSz holds no remembered sizes before the first popOffset.
    popOffset();
    if (auto it = popSz.find(pop->key); it != popSz.end()) kept = it->second;
  }
  return popBaseOf(W, H, pop->wide, pop->tall, kept);
}

rect playScene::popRect(const Game& gm) {
  const rect base = popBase(gm);
  if (!pop || gm.cfg.Mobile || !popFloats(pop->key)) return base;
  return popPlaceOf(base, popOffset(), gm.w, gm.h);
}

bool playScene::popCovers(int x, int y) { return popFloating() && g && popRect(*g).has(x, y); }

void playScene::popMove(Game& gm, rect r, rect base) {
  // A drag or resize of a pop-up that has since closed or been replaced
  // ends: the new one must not jump to the old one's pointer.
  if ((popMv.moving || popMv.resizing) && popMvOf.lock() != pop) popMv = {};
  if (!pop || gm.cfg.Mobile || !popFloats(pop->key) || kit.modalOn() || dlg) {
    popMv.moving = false;
    return;
  }
  const std::string key = pop->key;
  const double W = gm.w, H = gm.h;
  // Offset and size share one entry, so both are written each time; saving the offset alone would
  // lose the size. A missing size is written as 0 x 0.
  auto save = [&] {
    popOffset();
    const auto off = (*popOff)[key];
    const auto sz = popSz.count(key) ? popSz[key] : std::pair<double, double>{0, 0};
    saveWin(gm.cfg.StateDir, "pop." + key, winPref{off.first, off.second, sz.first, sz.second, false});
  };
  const rect grip{r.x + r.w - popGripSide, r.y + r.h - popGripSide, popGripSide, popGripSide};
  if (clicked(grip)) {
    popMv.resizing = true;
    popMv.rsx = pendingClick.x;
    popMv.rsy = pendingClick.y;
    popMv.rsw = r.w;
    popMv.rsh = r.h;
    popMv.rx = r.x;
    popMv.ry = r.y;
    popMvOf = pop;
  }
  // Handled before the title band and left by a return, so a resize and a drag never run in the
  // same frame.
  if (popMv.resizing) {
    if (!inMouseDown(0)) {
      popMv.resizing = false;
      save();
      return;
    }
    auto [px, py] = pointer();
    // The corner stays fixed and the far edge stops 4 pixels before the screen's: from x = 260 on
    // a 1280-wide screen the width ends at 1016.
    const double w = std::max(std::min(px - popMv.rsx + popMv.rsw, W - popMv.rx - 4), popMinW);
    const double h = std::max(std::min(py - popMv.rsy + popMv.rsh, H - popMv.ry - 4), popMinH);
    popSz[key] = {w, h};
    // The base is centred, so it shifts with the new size and the offset must make up for it.
    // Growing from 760 to 860 wide moves the base from 260 to 210; an offset of 50 keeps the
    // corner at 260.
    const rect nb = popBase(gm);
    popOffset();
    (*popOff)[key] = {popMv.rx - nb.x, popMv.ry - nb.y};
    return;
  }
  // Leaves the header's right part to the Close button, the note and the header buttons. A
  // 760-wide window can be dragged by its left 640 pixels, or 430 with a note or a bar.
  const double band = (pop->bar || pop->note) ? r.w - 330 : r.w - 120;
  if (clicked({r.x, r.y, band, popHeadH})) {
    popMv = {};
    popMv.moving = true;
    popMv.mx = pendingClick.x;
    popMv.my = pendingClick.y;
    std::tie(popMv.ox, popMv.oy) = popOffset();
    popMvOf = pop;
  }
  if (!popMv.moving) return;
  if (!inMouseDown(0)) {
    popMv.moving = false;
    save();
    return;
  }
  auto [px, py] = pointer();
  // The place comes from the whole way since the press and is limited before it is stored. A pull
  // from 300 to 5000 asks for x = 4960, gets 1140 and stores an offset of 880.
  const double y = std::max(std::min(popMv.oy + base.y + (py - popMv.my), H - popKeepH), 0.0);
  const double x = std::max(std::min(popMv.ox + base.x + (px - popMv.mx), W - popKeepW), popKeepW - base.w);
  popOffset();
  (*popOff)[key] = {x - base.x, y - base.y};
}

// Returns whether the pop-up takes this frame's input from the scene.
bool playScene::updatePop(Game& gm) {
  if (!pop) return false;
  // Skipped when the kit has already been updated, since a second update would count typed text
  // twice.
  if (!kitUpdated) kit.update();
  const bool esc = keyJust(engine::Key::Escape) && !kit.modalOn();
  // One press undoes one step: first the focus, then the inner layer, then the pop-up itself.
  if (esc) {
    if (popFocusHeld()) popDropFocus();
    else if (pop->overOn && pop->overOn()) {
      if (pop->overClose) pop->overClose();
    } else {
      pop.reset();
    }
  }
  // Also true when Escape has just closed the pop-up, so the same press does not reach the scene.
  if (!pop || gm.cfg.Mobile || !popFloats(pop->key)) return true;
  return esc || popFocusHeld();
}

void playScene::drawPlayPop(Game& gm, Image& dst) {
  // The callbacks of the end steps are those of the pop-up open now, even
  // when the body closes or replaces it.
  const std::shared_ptr<playPop> p = pop;
  if (!p) return;
  const bool phone = gm.cfg.Mobile;
  const bool floating = !phone && popFloats(p->key);
  // Kept because the click is hidden from the covered parts below, then given back to the inner
  // layer and to whatever runs after the pop-up.
  const pendingClickState click = pendingClick;
  if (dlg) pendingClick.ok = false;
  // Asked once, before the body is drawn: a layer that the body opens appears in the next frame.
  const bool inner = p->over && p->overOn && p->overOn();
  if (inner) pendingClick.ok = false;

  if (!floating) fillRect(dst, 0, 0, gm.w, phone ? gm.h - popDockH : gm.h, RGBA{0, 0, 0, 170});
  rect r = popRect(gm);
  // The card stands in front of the scene; without floating it dims all of it.
  noteLayout(layoutNote::cover, floating ? r : rect{0, 0, double(gm.w), double(gm.h)}, clipOf(dst), "pop-up");
  popMove(gm, r, popBase(gm));
  // A press on the grip resizes; it does not reach the body under it.
  if (popMv.resizing) pendingClick.ok = false;
  // Read again because popMove may just have changed the place or the size.
  r = popRect(gm);

  const bool tallHead = phone && (p->bar || p->note);
  const double hh = tallHead ? 104 : popHeadH;
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  fillRect(dst, r.x, r.y, r.w, hh, colPanel2);
  windowEdge(dst, r.x, r.y, r.w, r.h);

  const double titleW = (p->note || p->bar) ? r.w - 330 : (phone ? r.w - 150 : r.w - 130);
  // The kit's label fitting leaves 12 pixels of room; the title gets all of titleW.
  auto [title, size] = fitLabel(p->title, 22, 15, titleW + 12);
  drawText(dst, title, r.x + 16, r.y + 12 + (22 - size) / 2, size, colGold);

  const rect closeR = phone ? rect{r.x + r.w - 118, r.y + 4, 104, 42} : rect{r.x + r.w - 106, r.y + 9, 92, 32};
  double right = phone && tallHead ? r.x + r.w - 12 : closeR.x - 16;
  if (p->note) {
    const std::string note = p->note();
    std::pair<std::string, RGBA> sub;
    if (p->sub) sub = p->sub();
    const bool withSub = !sub.first.empty();
    if (phone) {
      drawText(dst, note, r.x + 16, r.y + 56 + (withSub ? 1 : 6), 18, colGold);
      if (withSub) drawText(dst, sub.first, r.x + 16, r.y + 56 + 26, 13, sub.second);
    } else {
      const double nw = textWidth(note, 18);
      drawText(dst, note, right - nw, r.y + (withSub ? 7 : 14), 18, colGold);
      if (withSub) drawText(dst, sub.first, right - textWidth(sub.first, 13), r.y + 30, 13, sub.second);
      // The header buttons start left of the note, with a gap of 16.
      right -= nw + 16;
    }
  }
  if (p->bar) p->bar(dst, right, phone ? r.y + 56 : r.y + 9);

  const std::string closeLabel = lang::Text("playpop.close");
  kit.note(closeLabel, closeR);
  if (buttonColored(dst, closeR, closeLabel, !dlg, colButton, colButtonH)) {
    // Only the scene lets go of the pop-up here; p keeps it alive for the end steps.
    pop.reset();
  } else {
    // The strip's height is taken from the body. In a 600-high window with a 50-high header, a
    // strip of 40 leaves the body 500 high, ending 6 above the lower edge.
    const double stripH = p->strip ? p->strip(dst, r.x + 10, r.y + hh + 6, r.w - 20) : 0;
    pane body = beginPane(dst, "soc.pop." + p->key,
                          {r.x + 6, r.y + hh + 4 + stripH, r.w - 12, r.h - hh - 10 - stripH});
    if (p->draw) p->draw(body);
    body.end();
  }
  if (p->after) p->after(dst);
  if (floating) drawGrip(dst, r);
  if (inner) {
    pendingClick = click;
    p->over(dst);
  }
  pendingClick = click;
}

}  // namespace qm::desk
