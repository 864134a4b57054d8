/*
 * Offers to light up a fogged map cell with a vision orb or an empire tower, in a small box beside
 * that cell. offerOrb decides what is available, reading the inventory first if it is stale, and
 * fills s.orb, which the layout, input and drawing code all read. The orb's square is moved by
 * orbSnap to waste less on ground already seen, while the tower keeps the chosen cell. Reveal
 * leads to askOrb, whose dialog sends the command. Map outlines are in device pixels and the box
 * in interface pixels, with uk as the factor between them.
 */
#include "internal/desk/store/orb_use.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "engine/input.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/overlays.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr double kBoxW = 320;
constexpr RGBA kBoxFill{24, 20, 14, 242};

// Zero and negative values count as not set and give the default, so a radius or a duration is at
// least 1 as long as the default is.
int positive(const nlohmann::json& rec, const char* k, int def) {
  const int v = wholeOf<int>(jn(inv::key(rec, k)));
  return v > 0 ? v : def;
}

std::string hoursText(int h) { return lang::N("time.hour", h, h); }

// The screen point of a cell's centre in logical pixels.
pt cellPoint(playScene& s, Game& g, double x, double y) {
  const pt p = s.screenOf(x, y, mapRectN(g));
  return {p.x / uk, p.y / uk};
}

}  // namespace

const nlohmann::json* orbItem(playScene& s) { return invItem(s, "vision_orb"); }
// A radius counts cells on each side of the middle one, so the default 12 makes a square of 25 by
// 25.
int orbRadius(playScene& s) { return positive(invOf(s).data, "orb_radius", 12); }
int orbHours(playScene& s) { return positive(invOf(s).data, "orb_hours", 48); }

// Slides the square one cell at a time away from a side that is wholly seen while the opposite
// side is not. If both sides or neither are seen, that axis rests. With radius 1 at (0,5) on
// unseen ground, the left column lies at x = -1 and counts as seen, so the square moves to (1,5)
// and stops there.
orbSnapped orbSnap(int x, int y, int r, const std::function<bool(int, int)>& visible) {
  // Cells left of or above the map count as seen, which pushes the square inward from those edges.
  // They are also kept away from the visible callback.
  auto seen = [&](int cx, int cy) { return cx < 0 || cy < 0 || visible(cx, cy); };
  auto column = [&](int cx, int cy) {
    for (int j = cy - r; j <= cy + r; ++j)
      if (!seen(cx, j)) return false;
    return true;
  };
  auto row = [&](int cx, int cy) {
    for (int i = cx - r; i <= cx + r; ++i)
      if (!seen(i, cy)) return false;
    return true;
  };
  std::set<std::pair<int, int>> been;
  // Bounds the walk: radius 12 allows 200 steps.
  const int steps = 8 * (2 * r + 1);
  for (int n = 0; n < steps; ++n) {
    been.insert({x, y});
    const bool left = column(x - r, y), right = column(x + r, y);
    const bool top = row(x, y - r), bottom = row(x, y + r);
    const int dx = left && !right ? 1 : right && !left ? -1 : 0;
    const int dy = top && !bottom ? 1 : bottom && !top ? -1 : 0;
    // Stops when no side pulls, or when the next step would return to a place already visited;
    // otherwise the square could circle until the step limit.
    if ((dx == 0 && dy == 0) || been.contains({x + dx, y + dy})) break;
    x += dx;
    y += dy;
  }
  int count = 0;
  for (int j = y - r; j <= y + r; ++j)
    for (int i = x - r; i <= x + r; ++i) count += seen(i, j);
  // More than half must be seen: with 625 cells that begins at 313. The side is odd, so an exact
  // half cannot occur.
  const int side = 2 * r + 1;
  return {x, y, side * side < 2 * count};
}

orbSnapped orbPlace(playScene& s) {
  game::Map* m = s.m.get();
  // Without a map every cell counts as seen, so the square stays put and is reported as mostly
  // seen, which disables Reveal.
  return orbSnap(s.orb.x, s.orb.y, orbRadius(s), [m](int x, int y) { return !m || m->Visible(x, y); });
}

void offerOrb(playScene& s, int x, int y) {
  // The old offer closes before the checks, so choosing a cell that cannot be offered still
  // removes the box.
  s.orb.on = false;
  if (!s.m || !s.m->Fog() || x < 0 || y < 0) return;
  // Each request takes a new number. The inventory answer may come after another cell was chosen,
  // and show then finds a different number and does nothing.
  const int64_t seq = ++s.orb.seq;
  if (auto me = s.player(); me && !me->Empire.empty()) slot(playHook.empireBuildingsReload, s);
  auto show = [x, y, seq](playScene& s) {
    if (s.orb.seq != seq) return;
    const bool orb = orbUsable(orbItem(s));
    const bool tower = slot(playHook.towerChoices, s) > 0;
    if (!orb && !tower) return;
    s.orb = {true, x, y, seq, orb, tower};
  };
  invState& st = invOf(s);
  // An unset time means the inventory has to be read. A recent enough one is used at once, without
  // a command.
  if (st.at != playClock::time_point{} && storeNow() - st.at < orbFreshFor) return show(s);
  playScene* sp = &s;
  s.command("inventory", nlohmann::json::object(), [sp, show](const game::Result& r) {
    // If the record cannot be applied, nothing is offered, since the orb count would be unknown.
    if (!applyInventory(*sp, r)) return;
    invOf(*sp).at = storeNow();
    show(*sp);
  });
}

// Returns the lines and how many at the front belong to the warning. The count is taken after
// wrapping, so a warning that breaks into two lines is coloured on both. The wrap width of 296 is
// the box's 320 less 12 on either side.
std::pair<std::vector<std::string>, int> orbLinesWarn(playScene& s) {
  std::vector<std::string> out;
  int warn = 0;
  auto add = [&](const std::string& text, double size) {
    for (const auto& l : wrap(text, size, 296)) out.push_back(l);
  };
  if (s.orb.hasOrb) {
    if (orbPlace(s).mostlySeen) {
      add(lang::T("orb_use.already_see_most"), 13);
      warn = static_cast<int>(out.size());
    }
    add(lang::T("orb_use.you_can_use"), 13);
    add(lang::T("orb_use.it_shows_s", hoursText(orbHours(s))), 12);
    if (const nlohmann::json* it = orbItem(s)) {
      const int64_t n = inv::num(*it, "count");
      out.push_back(lang::N("orb_use.you_have_s_vision_orb_s", n, inv::c(n)));
    }
  }
  if (s.orb.hasTower) {
    const int side = slot(playHook.towerSize, s);
    add(lang::T("orb_use.tower_can_look_d_d", side, side), 13);
    add(lang::T("orb_use.tower_costs_s", slot(playHook.towerUpkeepText, s)), 12);
  }
  return {out, warn};
}

rect orbBox(playScene& s, rect M) {
  if (!s.g) return {};
  // The height follows the number of lines: four lines give 34 + 68 + 52 = 154. It has to use the
  // same lines that drawOrbOffer draws, or the buttons would run into the text.
  const double h = 34 + 17.0 * orbLinesWarn(s).first.size() + 10 + 30 + 12;
  const pt p = cellPoint(s, *s.g, s.orb.x, s.orb.y);
  const double cell = s.cell / uk;
  double x = p.x + cell / 2 + 14;
  // The box sits right of the cell and flips to the left when it would cross the edge. On a map
  // 1000 wide from 0, with the cell at 800 and 20 wide, 824 + 320 passes 994, so x becomes 456.
  if (x + kBoxW > M.x + M.w - 6) x = p.x - cell / 2 - 14 - kBoxW;
  // The upper bound is applied first and the lower one last, so on a map too small for the box its
  // left edge stays inside.
  x = std::max(M.x + 6, std::min(x, M.x + M.w - kBoxW - 6));
  double y = p.y - h / 2;
  y = std::max(M.y + 6, std::min(y, M.y + M.h - h - 6));
  return {x, y, kBoxW, h};
}

// Takes device pixels and scales them to the box's units. An open dialog hides the box, so it then
// covers nothing.
bool orbCovers(playScene& s, int dx, int dy) {
  if (!s.orb.on || !s.g || s.dlg) return false;
  return orbBox(s, mapRect(*s.g)).has(dx / uk, dy / uk);
}

// True only when this call closed the offer, so the caller can tell that the press was used.
// Escape works anywhere, the right button only over the map.
bool updateOrbOffer(playScene& s, bool onMap) {
  if (!s.orb.on) return false;
  if (keyJust(engine::Key::Escape) || (onMap && engine::isMouseButtonJustPressed(engine::MouseButton::right))) {
    s.orb.on = false;
    return true;
  }
  return false;
}

void drawOrbOffer(playScene& s, Game& g, Image& dst) {
  if (!s.orb.on || s.dlg) return;
  // Outlines in the map's projection: cells (0,0), (1,0) and (0,1) give the
  // affine map from cells to the screen, so a square is a parallelogram on
  // the isometric view. This runs in the map's device pixels.
  const rect R = mapRectN(g);
  const pt o = s.screenOf(0, 0, R), ex = s.screenOf(1, 0, R), ey = s.screenOf(0, 1, R);
  auto at = [&](double cx, double cy) {
    return pt{o.x + (ex.x - o.x) * cx + (ey.x - o.x) * cy, o.y + (ex.y - o.y) * cx + (ey.y - o.y) * cy};
  };
  auto square = [&](double cx, double cy, double half, RGBA col) {
    const pt a = at(cx - half, cy - half), b = at(cx + half, cy - half), c = at(cx + half, cy + half),
             d = at(cx - half, cy + half);
    for (auto [p, q] : {std::pair{a, b}, {b, c}, {c, d}, {d, a}})
      vecStrokeLine(dst, float(p.x), float(p.y), float(q.x), float(q.y), 3, col, true);
  };
  const orbSnapped place = orbPlace(s);
  if (!overlayIsOff("item_range")) {
    if (s.orb.hasOrb)
      square(place.x, place.y, orbRadius(s) + 0.5,
             place.mostlySeen ? colBad : playHook.overlayColour("item_range", colOrb));
    if (s.orb.hasTower) {
      const int side = slot(playHook.towerSize, s);
      // For a side of 5 this gives 2 + 0.5, so the outline spans the full five cells around the
      // chosen one.
      square(s.orb.x, s.orb.y, (side - 1) / 2.0 + 0.5, playHook.overlayColour("item_range", colGold));
    }
  }
  // The box, in the interface's own pixels.
  g.uiSpace([&] {
    const rect b = orbBox(s, mapRect(g));
    const auto [lines, warn] = orbLinesWarn(s);
    fillRect(dst, b.x, b.y, b.w, b.h, kBoxFill);
    strokeRect(dst, b.x, b.y, b.w, b.h, 1, colOrb);
    if (s.orb.hasOrb) drawItemIcon(dst, "vision_orb", false, b.x + 10, b.y + 8, 30);
    const std::string title = s.orb.hasOrb && s.orb.hasTower ? lang::T("orb_use.orb_or_tower")
                              : s.orb.hasTower               ? lang::T("orb_use.empire_tower")
                                                             : lang::T("orb_use.vision_orb");
    drawText(dst, title, b.x + 48, b.y + 14, 15, colGold);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int k = static_cast<int>(i);
      const RGBA col = k < warn ? colBad : k == warn ? colText : colDim;
      drawText(dst, lines[i], b.x + 12, b.y + 38 + 17.0 * k, 12, col);
    }
    double x = b.x + 12;
    const double y = b.y + b.h - 42;
    if (s.orb.hasOrb) {
      const rect r{x, y, 96, 30};
      const std::string label = lang::T("orb_use.reveal");
      if (kit.recording) kit.note(label, r);
      if (greenButton(dst, r, label, !place.mostlySeen) && !place.mostlySeen) {
        // Passes on the moved centre, matching the outline on the map, not the cell first chosen.
        // The return then skips the other buttons for this frame.
        askOrb(s, place.x, place.y);
        return;
      }
      x += 104;
    }
    if (s.orb.hasTower) {
      const rect r{x, y, 96, 30};
      const std::string label = lang::T("orb_use.tower");
      if (kit.recording) kit.note(label, r);
      if (greenButton(dst, r, label, true)) {
        slot(playHook.askTower, s, s.orb.x, s.orb.y);
        return;
      }
      x += 104;
    }
    const rect close{x, y, 80, 30};
    if (kit.recording) kit.note("orb close", close);
    if (buttonColored(dst, close, lang::T("orb_use.close"), true, colButton, colButtonH)) s.orb.on = false;
  });
}

void askOrb(playScene& s, int x, int y) {
  const nlohmann::json* it = orbItem(s);
  // The inventory may have changed since the box opened, so the orb is tested again before its
  // record is read below.
  if (!orbUsable(it)) {
    s.orb.on = false;
    return;
  }
  const int side = 2 * orbRadius(s) + 1, hours = orbHours(s);
  const int64_t count = inv::num(*it, "count"), limit = inv::num(*it, "limit"), left = inv::num(*it, "left");
  dialog d;
  d.title = lang::T("orb_use.use_a_vision_orb");
  d.lines.push_back(lang::T("orb_use.use_1_around_d_d", x, y, side, side, hoursText(hours)));
  d.lines.push_back(lang::T("orb_use.left_after_s", inv::c(count - 1)));
  const int days = invDays(s, *it);
  // A negative limit means there is none. Otherwise the line shows what remains after this use, so
  // 3 left reads as 2.
  d.lines.push_back(limit < 0 ? lang::T("orb_use.no_limit")
                              : lang::T("orb_use.after_this_s_in_s", inv::c(left - 1), lang::N("time.day", days, days)));
  playScene* sp = &s;
  // The place and hours are copied into the action, so the dialog sends what its text says even if
  // the offer changes meanwhile.
  d.buttons.push_back({lang::T("orb_use.reveal"), [sp, x, y, hours] {
                         nlohmann::json f{{"item", "vision_orb"}, {"on_spot", true}, {"x", x}, {"y", y}};
                         sp->command("item_use", f, [sp, x, y, hours](const game::Result& r) {
                           if (!r.OK) {
                             sp->sayBad(game::Sentence(r));
                             // Clearing the time makes the next offerOrb read the inventory again,
                             // as a refusal may mean that the held record is out of date. The box
                             // stays open.
                             invOf(*sp).at = {};
                             return;
                           }
                           // Accepted is accepted: the orb is spent even when the
                           // record that came with it cannot be read, which is
                           // then read again at once.
                           if (applyInventory(*sp, r)) invOf(*sp).at = storeNow();
                           else invOf(*sp).at = {};
                           sp->orb.on = false;
                           sp->say(lang::T("orb_use.revealing_d_d_s", x, y, hoursText(hours)));
                         });
                       }});
  d.buttons.push_back({lang::T("orb_use.cancel"), nullptr});
  s.dlg = std::make_shared<dialog>(std::move(d));
}

}  // namespace qm::desk
