/*
 * Draws the pool as one window with two faces, the list of units and the choice of a building for
 * a picked one, and handles their clicks in the same pass as the drawing. Both faces read
 * armyState, which keeps the last answer, the picked unit's ID and place, and the scroll position.
 * loadPool replaces that answer when the server replies; poolSpawn drops the pick, sends the order
 * and then loads again. The pick is kept as an ID and looked up anew for each draw, so no pointer
 * into the list has to outlive an answer.
 */
#include "internal/desk/army/unitpool.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/army/readers.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;


// troopPoolBtn measures this same text for its width, so the label and the button stay in step.
std::string poolButtonLabel(playScene& s) { return lang::T("unitpool.button_d", armyOf(s).troopPool.Count); }

// The button follows the deaths label, so its left edge is measured from that label's text: a
// label 150 wide puts the button at win.x + 8 + 150 + 28 + 8 = win.x + 194.
rect troopPoolBtn(playScene& s, rect win) {
  const std::shared_ptr<game::Player> me = s.player();
  // The player may not be there yet, and the list at hand may be longer than the player's total;
  // the larger number is shown.
  const int64_t deaths = std::max<int64_t>(me ? me->Deaths : 0, int64_t(armyOf(s).troopDeaths.size()));
  const std::string dl =
      deaths < 1 ? lang::T("troops.recently_died_troops_2") : lang::T("troops.recently_died_troops_d", deaths);
  const double left = win.x + 8 + textWidth(dl, 14) + 28;
  if (armyOf(s).troopPool.Count <= 0) return {left, win.y + 6, 0, 28};
  return {left + 8, win.y + 6, textWidth(poolButtonLabel(s), 14) + 28, 28};
}

// Each number falls back on its own at 0 or less: a Max of 0 with KeepSeconds 86400 reads as 50
// units for one day.
std::pair<std::string, std::string> poolDescription(const poolInfo& p) {
  const int64_t max = p.Max > 0 ? p.Max : 50;
  const int64_t keep = p.KeepSeconds > 0 ? p.KeepSeconds : 259200;
  const int64_t pct = p.EnergyPct > 0 ? p.EnergyPct : 25;
  return {lang::T("unitpool.holds_d_units_each_s", max, fmtDur(keep)), lang::T("unitpool.spawn_anywhere_d", pct)};
}

// The pointer leads into troopPool.Units and holds only until loadPool's answer replaces that
// list. A pick of 0 means none; a picked ID that is not listed gives null as well.
const poolUnit* pickedPoolUnit(playScene& s) {
  armyState& a = armyOf(s);
  if (a.troopPoolPick == 0) return nullptr;
  for (const poolUnit& u : a.troopPool.Units)
    if (u.ID == a.troopPoolPick) return &u;
  return nullptr;
}

namespace {

// Used both to size the window and to draw the text, so both callers must pass the same width, the
// window's less 24.
std::vector<std::string> descLines(playScene& s, double w) {
  const auto [a, b] = poolDescription(armyOf(s).troopPool);
  std::vector<std::string> out = wrap(a, 13, w);
  for (auto& l : wrap(b, 13, w)) out.push_back(std::move(l));
  return out;
}

}  // namespace

// The window has room for the longer of the unit list and the picked unit's buildings, and for one
// row when both are empty, so opening a choice never makes it shorter.
rect troopPoolRect(playScene& s, Game& g) {
  armyState& a = armyOf(s);
  int n = std::max<int>(1, int(a.troopPool.Units.size()));
  if (const poolUnit* u = pickedPoolUnit(s)) n = std::max(n, int(u->Trainers.size()));
  // Only the width of this first rectangle is used: the text must be wrapped before its height is
  // known. Its 18 px lines are then rounded up to whole rows; 4 lines are 72 px, or 3 rows if a
  // row were 30 px.
  const rect probe = troopMenuRect(s, g, n + 3);
  const int L = int(descLines(s, probe.w - 24).size());
  const int nav = std::max(1, int(navRowH));
  return troopMenuRectH(s, g, n + int(std::ceil(18.0 * L / nav)) + 2, nav);
}

std::string poolLeft(int64_t seconds) { return seconds > 0 ? fmtDur(seconds) : lang::T("unitpool.any_moment"); }

// The two small lines stand at y - 1 and y + 14, around the y + 6 of a single line, so both forms
// fit the same row. Lines past the second are dropped.
void drawRowName(Image& dst, std::string_view name, double x, double y, double w) {
  if (textWidth(name, 14) <= w) return drawText(dst, name, x, y + 6, 14, colText);
  const std::vector<std::string> lines = wrap(name, 12, w);
  for (std::size_t i = 0; i < lines.size() && i < 2; ++i)
    drawText(dst, fit(lines[i], 12, w), x, i == 0 ? y - 1 : y + 14, 12, colText);
}

// A refused or unreadable answer leaves the pool as it was. The handler holds s by reference, so
// the scene must outlive the command.
void loadPool(playScene& s) {
  s.command("pool_state", json::object(), [&s](const game::Result& r) {
    if (!r.OK) return;
    std::optional<poolInfo> p = readPool(r.Data);
    if (!p) return;
    armyState& a = armyOf(s);
    a.troopPool = std::move(*p);
    a.troopPoolLoaded = true;
    // The choice stays open only while its unit keeps its place in the list.
    if (a.troopPoolPick != 0) {
      const auto& us = a.troopPool.Units;
      // A unit picked at place 2 slides to 1 when the first row goes; the ID at 2 then differs and
      // the choice closes, though the unit is still in the pool. The bound comes first, for a list
      // that got shorter.
      if (a.troopPoolPickAt >= us.size() || us[a.troopPoolPickAt].ID != a.troopPoolPick) a.troopPoolPick = 0;
    }
  });
}

void poolSpawn(playScene& s, const poolTrainer& t, const poolUnit& u) {
  armyOf(s).troopPoolPick = 0;
  // Copied because the handler runs later, when the list that u came from may have been replaced.
  const std::string name = u.Name;
  s.command("pool_spawn", json{{"entity", t.ID}, {"target", u.ID}}, [&s, name](const game::Result& r) {
    loadPool(s);
    if (r.OK) s.say(lang::T("unitpool.spawned_s", name));
    else s.sayBad(game::Sentence(r));
  });
}

namespace {

void drawPoolPick(playScene& s, Image& dst, rect r, double top, const poolUnit& u) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  drawText(dst, lang::T("unitpool.choose_building_s", u.Name), x + 12, top + 2, 14, colText);
  fillRect(dst, x + 8, top + 24, w - 16, 1, colLine);
  const double L = top + 26;
  const int shown = std::max(1, int(std::floor((y + h - 8 - L) / navRowH)));
  double lx = x + 250, bw = 150;
  if (w < 580) lx = x + 0.46 * w, bw = 110;
  const int n = int(u.Trainers.size());
  // One row is given up to the note when not every building fits.
  const int rows = n > shown ? std::max(0, shown - 1) : n;
  for (int i = 0; i < rows; ++i) {
    const poolTrainer& t = u.Trainers[std::size_t(i)];
    const double rt = L + 4 + i * navRowH;
    drawRowName(dst, t.Name, x + 12, rt, lx - x - 20);
    placeLink(s, dst, t.X, t.Y, lx, rt);
    if (button(dst, {x + w - bw - 10, rt, bw, navRowH - 4}, lang::T("unitpool.spawn_here"), true)) {
      // u and t refer into the pool's own list; the copies stay whole if that list is replaced
      // while the order is sent.
      const poolUnit unit = u;
      const poolTrainer trainer = t;
      poolSpawn(s, trainer, unit);
      return;
    }
  }
  if (rows < n)
    drawText(dst, lang::T("unitpool.and_d_more", int64_t(n - rows)), x + 12, L + 4 + rows * navRowH + 6, 12, colDim);
}

}  // namespace

void drawPoolList(playScene& s, Game& g, Image& dst) {
  armyState& a = armyOf(s);
  if (!a.troopPoolLoaded) {
    // Set before the answer comes, or each draw until then would send the request again. A failed
    // answer does not clear it.
    a.troopPoolLoaded = true;
    loadPool(s);
  }
  const rect r = troopPoolRect(s, g);
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  noteLayout(layoutNote::cover, r, clipOf(dst), "troop window");  // in front of the scene
  drawPopFrame(dst, r);
  // Back goes one step: from the choice to the list, or from the list out of the pool with the
  // scroll reset. The rest of this pass is skipped, as it would draw the state just left.
  if (button(dst, {x + 8, y + 6, 80, 28}, lang::T("troops.back"), true)) {
    if (a.troopPoolPick != 0) a.troopPoolPick = 0;
    else a.troopPoolOpen = false, a.troopScroll = 0;
    return;
  }
  drawText(dst, lang::T("unitpool.title_d", a.troopPool.Count), x + 104, y + 11, 14, colGold);
  const std::vector<std::string> lines = descLines(s, w - 24);
  for (std::size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], x + 12, y + 38 + 18 * double(i), 13, colDim);
  const double top = y + 38 + 18 * double(lines.size()) + 6;
  if (const poolUnit* u = pickedPoolUnit(s)) return drawPoolPick(s, dst, r, top, *u);
  // A pick gets here only when its unit is no longer listed; left set, it would make the next Back
  // click clear it instead of closing the pool.
  a.troopPoolPick = 0;
  double c0 = x + 12, c1 = x + 200, c2 = x + 310, bx = x + w - 160, bw = 140;
  if (w < 580) c1 = x + 0.38 * w, c2 = x + 0.57 * w, bx = x + w - 100, bw = 90;
  drawText(dst, lang::T("troops.troop"), c0, top + 4, 13, colGold);
  drawText(dst, lang::T("troops.hp"), c1, top + 4, 13, colGold);
  drawText(dst, lang::T("unitpool.expires_in"), c2, top + 4, 13, colGold);
  fillRect(dst, x + 8, top + 24, w - 16, 1, colLine);
  const double L = top + 26;
  const auto& units = a.troopPool.Units;
  if (units.empty()) return drawText(dst, lang::T("unitpool.empty"), c0, L + 8, 14, colDim);
  const int n = int(units.size());
  const int shown = std::max(1, int(std::floor((y + h - 8 - L) / navRowH)));
  const rect view{x, L, w, shown * navRowH};
  const auto [mx, my] = cursorPos();
  if (r.has(mx, my)) a.troopScroll -= rowScroll("troops", navRowH);
  const int most = std::max(0, n - shown);
  // Held before the scroll bar reads it, since the wheel or a shorter list can leave it out of
  // range, and again after the bar's answer. 12 units with 8 shown allow 0 to 4.
  a.troopScroll = std::clamp(a.troopScroll, 0, most);
  a.troopScroll = std::clamp(int(scrollBarInput("pool", view, a.troopScroll, n, shown, true)), 0, most);
  drawScrollBar(dst, view, a.troopScroll, n, shown);
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  for (int j = 0; j < shown && a.troopScroll + j < n; ++j) {
    const std::size_t k = std::size_t(a.troopScroll + j);
    const poolUnit& u = units[k];
    const double t = L + 4 + j * navRowH;
    const std::string name = u.Level > 1 ? lang::T("troops.name_level", u.Name, u.Level) : u.Name;
    drawRowName(dst, name, c0, t, c1 - c0 - 8);
    drawText(dst, lang::OfF("%d / %d", u.HP, u.MaxHP), c1, t + 6, 14, colText);
    // Rounded up, so 500 ms still count as 1 s and "any moment" waits for the expiry itself. Under
    // 86400 s, one day, the time turns to the warning colour.
    const int64_t left = int64_t(std::ceil(double(u.Expires - now) / 1000));
    drawText(dst, poolLeft(left), c2, t + 6, 14, left < 86400 ? colBad : colText);
    const rect b{bx, t, bw, navRowH - 4};
    const bool can = !u.Trainers.empty();
    if (button(dst, b, lang::T("unitpool.spawn"), can) && can) {
      a.troopPoolPick = u.ID;
      // The place in the whole list, not on the screen, because loadPool compares it with the new
      // list.
      a.troopPoolPickAt = k;
    }
    if (!can && b.has(mx, my) && sceneNoticeTip) sceneNoticeTip(s, lang::T("unitpool.no_building"), mx, my);
  }
  if (shown < n)
    drawText(dst, lang::T("troops.d_d_of_d_wheel_scrolls", int64_t(a.troopScroll + 1),
                          int64_t(std::min(a.troopScroll + shown, n)), int64_t(n)),
             x + 8, y - 18, 12, colDim);
}

}  // namespace qm::desk
