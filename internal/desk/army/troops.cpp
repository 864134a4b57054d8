/*
 * Turns the player's own units in the map model into sorted rows, draws them in a floating window
 * that can switch to a deaths or a pool view, and sends the orders behind its buttons. On each
 * frame drawTroopMenu picks the view from the open flags, the view paints the frame and its rows,
 * and troopChrome then adds the title, the close button, moving and resizing. The flags, the
 * scroll position, the lists read from the server and the caches of rows and exposure counts share
 * one armyState per scene. Answers arrive later in callbacks that change this same state. Drawing
 * and hit testing both rely on the geometry functions, so the two must be given the same row count
 * and row height.
 */
#include "internal/desk/army/troops.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/army/troopsort.h"
#include "internal/desk/army/unitpool.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/layoutnotes.h"
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/areamini.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// The state is made on first use, so callers need no set-up step and may keep the reference while
// s.army stays the same object.
armyState& armyOf(playScene& s) {
  if (!s.army) s.army = std::make_shared<armyState>();
  return *s.army;
}

// ---- names ----


std::string firstCodePoints(std::string_view s, std::size_t n) {
  std::size_t i = 0, seen = 0;
  while (i < s.size() && seen < n) {
    // One lead byte is taken, then its continuation bytes (10xxxxxx), so a cut never splits a
    // character. For "äb" and n = 1, i runs to 2 and both bytes of "ä" are kept.
    ++i;
    while (i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80) ++i;
    ++seen;
  }
  return std::string(s.substr(0, i));
}

std::string troopNameCut(std::string_view name) {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes, which gives code points: 23 times "ä" is 46
  // bytes but n = 23, so the name is cut.
  for (char c : name) n += (uint8_t(c) & 0xC0) != 0x80;
  return n > 22 ? firstCodePoints(name, 21) : std::string(name);
}

// ---- exposure ----

int exposureState(int64_t exposeAt, int64_t exposeWarn, int64_t now) {
  // Zero means that no exposure is set. It must be tested first, because any clock value is past 0
  // and would give 2.
  if (exposeAt == 0) return 0;
  // Tested before the warning, since an exposed unit is normally past its warning time too. With
  // exposeAt 600 s ahead and exposeWarn 1 s ago the result is 1.
  if (now >= exposeAt) return 2;
  if (now >= exposeWarn) return 1;
  return 0;
}

std::pair<std::string, bool> exposureBanner(int exposed, int soon) {
  std::string t;
  if (exposed > 0) t = lang::N("troops.exposed_alert_now", exposed, int64_t(exposed));
  if (soon > 0) {
    if (!t.empty()) t += " ";
    t += lang::N("troops.exposed_alert_soon", soon, int64_t(soon));
  }
  return {t, exposed > 0};
}

std::pair<int, int> exposureCounts(playScene& s) {
  armyState& a = armyOf(s);
  const auto now = armyNow();
  // The cache ages by armyNow, not by server time, so a change on the map can take up to a second
  // to show in the counts.
  if (a.expCounted && now - a.expAt < std::chrono::seconds(1)) return {a.expNow, a.expSoon};
  // The stamp and the zeros are stored before the player and the map are checked, so without
  // either of them the answer is (0, 0) for the next second as well.
  a.expCounted = true;
  a.expAt = now;
  a.expNow = a.expSoon = 0;
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || !s.m) return {0, 0};
  const int64_t at = s.m->ServerNow();
  const int64_t id = me->ID;
  int exposed = 0, soon = 0;
  s.m->Each([&](const game::Entity& e) {
    if (e.Class != "unit" || e.Owner != id) return;
    const int st = exposureState(e.ExposeAt, e.ExposeWarn, at);
    exposed += st == 2;
    soon += st == 1;
  });
  a.expNow = exposed, a.expSoon = soon;
  return {exposed, soon};
}

std::optional<RGBA> exposurePulseColour(int exposed, int soon, double p) {
  if (exposed <= 0 && soon <= 0) return std::nullopt;
  // Alpha runs from 70 at p = 0 to 255 at p = 1; p = 0.5 gives floor(162.5) = 162. The clamp keeps
  // the value inside a byte before the conversion.
  const uint8_t alpha = uint8_t(std::clamp(std::floor(185 * p + 70), 0.0, 255.0));
  // Red wins when both counts are above zero.
  return exposed > 0 ? RGBA{255, 48, 48, alpha} : RGBA{255, 176, 48, alpha};
}

void drawExposurePulse(playScene& s, Image& dst, rect r) {
  const auto [exposed, soon] = exposureCounts(s);
  const double p = armyWallMs ? pulseAt(2.4, armyWallMs()) : pulse(2.4);
  const std::optional<RGBA> c = exposurePulseColour(exposed, soon, p);
  if (!c) return;
  strokeRect(dst, r.x - 2, r.y - 2, r.w + 4, r.h + 4, 3, *c);
}

// ---- rows ----

std::pair<int, int> zoneSpans(playScene& s) {
  // Both spans must be positive, or the pair is replaced as a whole. The spans decide the zone
  // numbers and are part of the key of the row cache.
  if (s.mini && s.mini->detail && s.mini->detail->SpanX > 0 && s.mini->detail->SpanY > 0)
    return {s.mini->detail->SpanX, s.mini->detail->SpanY};
  return {35, 35};
}

int unitTier(const game::Catalog* cat, int64_t type) {
  if (!cat) return 0;
  const int64_t t = cat->UnitTier(type);
  // A tier outside 1 to 999 becomes 0, which the list draws as "-".
  return t > 0 && t < 1000 ? int(t) : 0;
}

troopRow troopRowOf(const game::Catalog* cat, const game::Entity& e, int64_t now, int spanX, int spanY) {
  troopRow r;
  r.id = e.ID;
  const game::CatObject* o = cat ? cat->Object(e.Type) : nullptr;
  r.name = o ? plainName(o->Name) : lang::T("troops.troop");
  // The level is added only for units that have a lab maximum and are above level 1: "Golem" at
  // level 3 becomes "Golem (level 3)". It becomes part of the name the rows are sorted by.
  if (e.LabMax > 0 && e.Level > 1) r.name = lang::T("troops.name_level", r.name, int64_t(e.Level));
  r.hp = e.HP, r.maxHP = e.MaxHP;
  r.energy = energyNow(e, now);
  r.maxEnerg = e.MaxEnergy;
  r.x = e.X, r.y = e.Y;
  r.xp = e.XP, r.xpMax = e.XPMax;
  r.promoteTo = e.PromoteTo;
  r.level = e.Level, r.labMax = e.LabMax;
  // A unit counts as moving while it has a move entry, whatever the clock says; troopXP withholds
  // the promotion for that long.
  r.moving = e.Move.has_value();
  r.exposeAt = e.ExposeAt, r.exposeWarn = e.ExposeWarn;
  r.typ = troopTypeOf(cat, e.Type);
  r.tier = unitTier(cat, e.Type);
  r.zone = zoneNumberOf(e.X, e.Y, spanX, spanY);
  return r;
}

namespace {

std::string lowerName(std::string_view s) {
  std::string t(s);
  // The cast matters: std::tolower is undefined for negative values, which the bytes of UTF-8
  // names can be where char is signed.
  for (char& c : t) c = char(std::tolower(uint8_t(c)));
  return t;
}

}  // namespace

const std::vector<troopRow>& troopRows(playScene& s, const game::Player* me) {
  // The function returns a reference, so the empty result has to outlive the call.
  static const std::vector<troopRow> none;
  if (!me || !s.m) return none;
  const auto [sx, sy] = zoneSpans(s);
  armyState& a = armyOf(s);
  // The key names what the rows are built from. The server second is in it because energy is
  // computed from the clock, so the rows are rebuilt about once a second even on a quiet map. A
  // rebuild replaces a.rows, so a reference from an earlier call must not be kept across frames.
  const armyState::rowsKey key{s.m.get(), s.m->Generation(), s.cat.get(), me->ID, s.m->ServerNow() / 1000, sx, sy};
  if (a.rowsAt && *a.rowsAt == key) return a.rows;
  std::vector<troopRow> rows;
  const game::Catalog* cat = s.cat.get();
  const int64_t id = me->ID;
  s.m->Each([&](const game::Entity& e) {
    if (e.Class != "unit" || e.Owner != id) return;
    rows.push_back(troopRowOf(cat, e, s.m->ServerNow(), sx, sy));
  });
  // Names are lower-cased once per row instead of in each comparison, and indices are sorted so
  // that the rows themselves move only once.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(lowerName(rows[i].name), i);
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Units with the same name on the same cell keep the order in which the map gave them, so they
  // do not swap places between rebuilds.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a].first != keys[b].first) return keys[a].first < keys[b].first;
    if (rows[a].x != rows[b].x) return rows[a].x < rows[b].x;
    return rows[a].y < rows[b].y;
  });
  std::vector<troopRow> out;
  out.reserve(rows.size());
  // This empties the source rows and may happen only after the sort, whose comparison reads them.
  for (std::size_t i : order) out.push_back(std::move(rows[i]));
  a.rowsAt = key;
  a.rows = std::move(out);
  return a.rows;
}

// ---- geometry ----

namespace {

winHost hostOf(playScene&, Game& g) { return {g.cfg.StateDir, mapRect(g)}; }

int64_t deathCount(playScene& s) {
  const std::shared_ptr<game::Player> me = s.player();
  const int64_t d = me ? me->Deaths : 0;
  // The record supplies the number until the list has been read. Since the larger value wins, a
  // change to the list must also go through setDeaths: with two rows left and a record still at 3,
  // the button would go on saying 3.
  return std::max<int64_t>(d, int64_t(armyOf(s).troopDeaths.size()));
}

void setDeaths(playScene& s, int32_t n) {
  std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  std::lock_guard lk(s.mu);
  me->Deaths = n;
}

std::string deathsLabel(playScene& s) {
  const int64_t n = deathCount(s);
  return n < 1 ? lang::T("troops.recently_died_troops_2") : lang::T("troops.recently_died_troops_d", n);
}

rect deathsButton(playScene& s, rect win) {
  // The width follows the label, which changes with the count. Drawing and the no-drag areas of
  // troopChrome both take the rectangle from here.
  return {win.x + 8, win.y + 6, textWidth(deathsLabel(s), 14) + 28, 28};
}

// The "%d-%d of %d (wheel scrolls)" note above the window.
void scrollNote(Image& dst, rect win, int scroll, int shown, int count) {
  if (shown >= count) return;
  // Scroll counts from 0 and the note from 1: scroll 3 with 12 of 20 rows visible reads 4-15 of
  // 20.
  drawText(dst, lang::T("troops.d_d_of_d_wheel_scrolls", int64_t(scroll + 1), int64_t(std::min(scroll + shown, count)),
                        int64_t(count)),
           win.x + 8, win.y - 18, 12, colDim);
}

}  // namespace

double troopTop(playScene& s) {
  armyState& a = armyOf(s);
  const auto [e, so] = exposureCounts(s);
  double t = 38;
  if (e != 0 || so != 0) t += 20;
  if (!a.troopDeathsOpen && !a.troopPoolOpen) t += 30;
  return t;
}

int troopRowH(playScene& s, Game& g) { return troopNarrow(s, g) ? 30 : int(navRowH); }

rect troopMenuRectH(playScene& s, Game& g, int n, double rh) {
  const double top = troopTop(s);
  // The window opens high enough for 1 to 12 rows. The 34 is the heading line with its margins:
  // rows start 30 below the top part and 4 stay free beneath. Three rows of 30 under a top of 68
  // give 192; the smallest height leaves room for two rows.
  const double defH = std::min(std::max(n, 1), 12) * rh + top + 34;
  return floatRect(hostOf(s, g), armyOf(s).troopWin, 680, defH, 560, top + 34 + 2 * rh);
}

rect troopMenuRect(playScene& s, Game& g, int n) { return troopMenuRectH(s, g, n, navRowH); }

rect troopRect(playScene& s, Game& g) {
  armyState& a = armyOf(s);
  // The order of these tests has to match drawTroopMenu, and the counts and row heights those the
  // views use, or the buttons would sit beside the drawn frame.
  if (a.troopPoolOpen) return troopPoolRect(s, g);
  if (a.troopDeathsOpen) return troopMenuRect(s, g, int(a.troopDeaths.size()));
  const std::shared_ptr<game::Player> me = s.player();
  return troopMenuRectH(s, g, int(troopItems(s, g, me.get()).size()), troopRowH(s, g));
}

int troopShownNow(playScene& s, Game& g, rect r) {
  // Undoes the sum in troopMenuRectH: (192 - 68 - 34) / 30 = 3 rows. At least one row is shown
  // however low the window is.
  return std::max(1, int(std::floor((r.h - troopTop(s) - 34) / troopRowH(s, g))));
}

// In the deaths view the first row starts 68 below the window's top and 4 stay free at the bottom,
// hence 72.
int troopShown(rect r) { return std::max(1, int(std::floor((r.h - 72) / navRowH))); }

// ---- shared cells ----

bool placeLink(playScene& s, Image& dst, int32_t px, int32_t py, double x, double y) {
  const std::string t = lang::OfF("%d, %d", int64_t(px), int64_t(py));
  const double tw = textWidth(t, 14);
  const rect hot{x - 4, y + 2, tw + 8, navRowH - 6};
  const auto [mx, my] = cursorPos();
  const bool over = hot.has(mx, my);
  drawText(dst, t, x, y + 6, 14, over ? colText : colGold);
  if (over) fillRect(dst, hot.x, hot.y + hot.h - 2, hot.w, 1, colGold);
  if (clicked(hot)) {
    s.cx = px, s.cy = py;
    // The click is used up here, so that nothing handled later in the frame reacts to it as well.
    pendingClick.ok = false;
    return true;
  }
  return false;
}

void troopXP(playScene& s, Image& dst, rect r, const troopRow& row) {
  if (row.xpMax <= 0) return drawText(dst, "-", r.x, r.y + 4, 14, colDim);
  if (row.xp < row.xpMax) {
    // The bar takes 55 % of the cell, but at least 18 and never more than the cell less 4. A cell
    // 26 high gives min(22, max(18, 12.1)) = 18, centred with 4 above and below.
    const double bh = std::min(r.h - 4, std::max(18.0, 0.55 * (r.h - 4)));
    const double top = r.y + (r.h - bh) / 2;
    fillRect(dst, r.x, top, r.w, bh, colBG);
    // The cast avoids integer division, which would give 0 for any unfinished bar; 40 of 100 fills
    // 0.4 of the width.
    fillRect(dst, r.x, top, r.w * std::clamp(double(row.xp) / row.xpMax, 0.0, 1.0), bh, troopXPFill);
    strokeRect(dst, r.x, top, r.w, bh, 1, colLine);
    const std::string t = lang::OfF("%d / %d", int64_t(row.xp), int64_t(row.xpMax));
    drawText(dst, t, r.x + (r.w - textWidth(t, 12)) / 2, top + bh / 2 - 7.5, 12, colText);
    return;
  }
  std::string label, done;
  // Full experience means one of two things: a unit without lab levels turns into the type
  // promoteTo, one with them gains a level. Both send the same "promote" order and differ only in
  // the words.
  if (row.labMax <= 0) {
    const game::CatObject* o = s.cat ? s.cat->Object(row.promoteTo) : nullptr;
    const std::string next = o ? plainName(o->Name) : lang::T("troops.next_tier");
    label = lang::T("troops.promote_to_s", next);
    done = lang::T("troops.promoted_to_s", next);
  } else {
    label = lang::T("troops.level_up_to_d", int64_t(row.level) + 1);
    done = lang::T("troops.reached_level_d", int64_t(row.level) + 1);
  }
  // While the unit moves the button is drawn disabled, and the second test keeps the order back
  // whatever the button returns. The text in done is for the toast after a successful answer.
  if (button(dst, r, fit(label, 13, r.w - 12), !row.moving) && !row.moving)
    s.command("promote", json{{"entity", row.id}}, s.afterOrder(done, row.id));
}

// ---- deaths ----


void loadDeaths(playScene& s) {
  s.command("deaths", json::object(), [&s](const game::Result& r) {
    // A refused or unreadable answer leaves the old list and the old count in place.
    if (!r.OK) return;
    auto rows = readDeaths(r.Data);
    if (!rows) return;
    armyOf(s).troopDeaths = std::move(*rows);
    setDeaths(s, int32_t(std::min<std::size_t>(armyOf(s).troopDeaths.size(), INT32_MAX)));
  });
}

namespace {

// A refused removal: the server still holds the row, so its sentence is
// shown and the list is read again rather than left looking done.
std::function<void(const game::Result&)> removalDone(playScene& s) {
  return [&s](const game::Result& r) {
    if (r.OK) return;
    s.sayBad(game::Sentence(r));
    loadDeaths(s);
  };
}

}  // namespace

void removeDeath(playScene& s, uint64_t id) {
  armyState& a = armyOf(s);
  auto it = std::find_if(a.troopDeaths.begin(), a.troopDeaths.end(), [&](const deathRow& d) { return d.id == id; });
  // The row is found by id, not by position, because an answer may have replaced the list. The
  // list and the count change at once, without waiting for the server; removalDone reads the list
  // again if the server refuses.
  if (it != a.troopDeaths.end()) a.troopDeaths.erase(it);
  setDeaths(s, int32_t(a.troopDeaths.size()));
  s.command("death_remove", json{{"target", id}}, removalDone(s));
  // The size is made an int before 12 is taken off, since an unsigned 2 - 12 would wrap round.
  // With scroll 5 and two rows left, min(5, -10) is raised to 0.
  a.troopScroll = std::max(0, std::min(a.troopScroll, int(a.troopDeaths.size()) - 12));
  if (a.troopDeaths.empty()) {
    a.troopDeathsOpen = false;
    a.troopScroll = 0;
  }
}

void clearDeaths(playScene& s) {
  armyState& a = armyOf(s);
  a.troopDeaths.clear();
  setDeaths(s, 0);
  // The list is already empty on screen when the order goes out. A refusal fills it again through
  // loadDeaths, but the view stays closed.
  s.command("death_clear", json::object(), removalDone(s));
  a.troopDeathsOpen = false;
  a.troopScroll = 0;
}

// ---- the views ----

namespace {

// Wheel and bar over a list of count rows, shown of them visible.
void scrollList(playScene& s, rect win, const char* bar, rect view, int count, int shown, double rh) {
  armyState& a = armyOf(s);
  const auto [mx, my] = cursorPos();
  // The wheel counts only while the pointer is over the window.
  if (win.has(mx, my)) a.troopScroll -= rowScroll("troops", rh);
  const int most = std::max(0, count - shown);
  // Clamped before the bar reads the position, because the list may have shrunk: 20 rows with 12
  // visible allow at most 8. The bar's own result is clamped again below.
  a.troopScroll = std::clamp(a.troopScroll, 0, most);
  a.troopScroll = std::clamp(int(scrollBarInput(bar, view, a.troopScroll, count, shown, true)), 0, most);
}

void drawDeathList(playScene& s, Game& g, Image& dst) {
  armyState& a = armyOf(s);
  const rect r = troopMenuRect(s, g, int(a.troopDeaths.size()));
  const double x = r.x, y = r.y, w = r.w;
  noteLayout(layoutNote::cover, r, clipOf(dst), "troop window");  // in front of the scene
  drawPopFrame(dst, r);
  if (button(dst, {x + 8, y + 6, 80, 28}, lang::T("troops.back"), true)) {
    a.troopDeathsOpen = false;
    a.troopScroll = 0;
    return;
  }
  drawText(dst, lang::T("troops.recently_died_troops"), x + 104, y + 11, 14, colGold);
  if (button(dst, {x + w - 190, y + 6, 110, 28}, lang::T("troops.remove_all"), !a.troopDeaths.empty()))
    return clearDeaths(s);
  double c0 = x + 12, c1 = x + 190, c2 = x + 290;
  // In a narrow window the columns become shares of the width, so that the killer's name keeps
  // some room before the remove button: at 560 they start at about 190 and at 280.
  if (w < 580) c1 = x + 0.34 * w, c2 = x + 0.5 * w;
  drawText(dst, lang::T("troops.troop"), c0, y + 42, 13, colGold);
  drawText(dst, lang::T("troops.died_at"), c1, y + 42, 13, colGold);
  drawText(dst, lang::T("troops.killed_by"), c2, y + 42, 13, colGold);
  fillRect(dst, x + 8, y + 62, w - 16, 1, colLine);
  const double L = y + 64;
  const int shown = troopShown(r);
  const int n = int(a.troopDeaths.size());
  if (n == 0) return drawText(dst, lang::T("troops.no_troops_have_died_lately"), c0, L + 8, 14, colDim);
  const rect view{x, L, w, shown * navRowH};
  scrollList(s, r, "deaths", view, n, shown, navRowH);
  drawScrollBar(dst, view, a.troopScroll, n, shown);
  // The removal waits until the loop is over, because removeDeath erases from the vector that the
  // loop and its reference d still read.
  std::optional<uint64_t> remove;
  for (int j = 0; j < shown && a.troopScroll + j < n; ++j) {
    const deathRow& d = a.troopDeaths[std::size_t(a.troopScroll + j)];
    const double t = L + 4 + j * navRowH;
    drawRowName(dst, d.name, c0, t, c1 - c0 - 8);
    placeLink(s, dst, d.x, d.y, c1, t);
    drawRowName(dst, d.killer, c2, t, (x + w - 98) - c2 - 8);
    if (button(dst, {x + w - 98, t, 90, navRowH - 4}, lang::T("troops.remove"), true)) remove = d.id;
  }
  scrollNote(dst, r, a.troopScroll, shown, n);
  if (remove) removeDeath(s, *remove);
}

void drawTroopRowWide(playScene& s, Image& dst, rect win, const troopColumns& c, double t, double rh,
                      const troopRow& row, int64_t now) {
  const double x = win.x, w = win.w;
  // The state is worked out from the server clock in each frame, so a row can turn red before the
  // cached counts of the banner follow.
  const int st = exposureState(row.exposeAt, row.exposeWarn, now);
  std::string name = troopNameCut(row.name);
  RGBA nc = colText;
  std::string tip;
  if (st == 2) {
    attnWashBar(dst, x + 2, t, w - 4, rh - 2);
    // The mark is added after the name was cut, so it does not use up any of the 22 code points.
    name = "! " + name, nc = colBad;
    tip = lang::T("troops.exposed_tip_now");
  } else if (st == 1) {
    name = "! " + name, nc = troopAmber;
    tip = lang::T("troops.exposed_tip_soon", fmtDur((row.exposeAt - now) / 1000));
  }
  drawText(dst, name, c.x[0], t + 6, 14, nc);
  const auto [mx, my] = cursorPos();
  // The tip belongs to the name and type columns only, from c.x[0] up to c.x[2], and is skipped
  // while no handler is set.
  if (!tip.empty() && my >= t && my < t + rh && mx >= c.x[0] && mx < c.x[2] && sceneNoticeTip)
    sceneNoticeTip(s, tip, mx, my);
  // The clamp keeps the index between 0 and 6 for the table of type names.
  if (c.showT) drawText(dst, lang::Of(troopTypeNames()[std::size_t(std::clamp(row.typ, 0, 6))]), c.x[1], t + 6, 14, colDim);
  drawText(dst, row.tier > 0 ? std::to_string(row.tier) : "-", c.x[2], t + 6, 14, colDim);
  drawText(dst, lang::OfF("%d / %d", int64_t(row.hp), int64_t(row.maxHP)), c.x[3], t + 6, 14, colText);
  drawText(dst, lang::OfF("%d / %d", int64_t(row.energy), int64_t(row.maxEnerg)), c.x[4], t + 6, 14, colText);
  placeLink(s, dst, row.x, row.y, c.x[5], t);
  troopXP(s, dst, {c.x[6], t, c.xpW, rh - 4}, row);
}

void drawTroopBody(playScene& s, Game& g, Image& dst) {
  armyState& a = armyOf(s);
  const std::shared_ptr<game::Player> me = s.player();
  const int rh = troopRowH(s, g);
  // Nothing below asks for the list again before the rows are drawn.
  const std::vector<troopItem>& items = troopItems(s, g, me.get());
  const rect r = troopMenuRectH(s, g, int(items.size()), rh);
  const double x = r.x, y = r.y, w = r.w;
  const int shown = troopShownNow(s, g, r);
  noteLayout(layoutNote::cover, r, clipOf(dst), "troop window");  // in front of the scene
  drawPopFrame(dst, r);
  const rect db = deathsButton(s, r);
  if (button(dst, db, deathsLabel(s), deathCount(s) > 0)) {
    a.troopDeathsOpen = true;
    a.troopScroll = 0;
    // Opening the view asks for the list again, so deaths since the window opened are included.
    loadDeaths(s);
    return;
  }
  if (!a.troopPoolLoaded) {
    // Set before the answer is there, so that the frames in between do not ask again;
    // resetTroopMenu clears it.
    a.troopPoolLoaded = true;
    loadPool(s);
  }
  if (a.troopPool.Count > 0) {
    if (button(dst, troopPoolBtn(s, r), poolButtonLabel(s), true)) {
      a.troopPoolOpen = true;
      a.troopScroll = 0;
      a.troopPoolPick = 0;
      loadPool(s);
      return;
    }
  }
  const auto [exposed, soon] = exposureCounts(s);
  if (auto [text, urgent] = exposureBanner(exposed, soon); !text.empty())
    drawText(dst, fit(text, 12, w - 24), x + 12, y + 39, 12, urgent ? colBad : troopAmber);
  const troopColumns c = troopCols(r);
  const double hy = y + troopTop(s);
  // An open filter list must cover the rows, so its drawing comes back as functions to be run
  // last. From here on every way out has to call drawOverlays, the empty list's included.
  std::vector<std::function<void()>> overlays = drawTroopFilters(s, dst, r, hy - 30);
  auto drawOverlays = [&] {
    for (auto& o : overlays)
      if (o) o();
  };
  drawTroopHeads(s, g, dst, r, hy, c);
  fillRect(dst, x + 8, hy + 24, w - 16, 1, colLine);
  const double L = hy + 26;
  if (items.empty()) {
    // The unfiltered rows tell the two cases apart: no troops at all, or troops that the filters
    // hide.
    const bool any = !troopRows(s, me.get()).empty();
    drawText(dst, any ? lang::T("troops.no_troops_match_the_filters") : lang::T("troops.you_have_no_troops"), x + 12,
             L + 8, 14, colDim);
    return drawOverlays();
  }
  const int n = int(items.size());
  const rect view{x, L, w, shown * double(rh)};
  scrollList(s, r, "troops", view, n, shown, rh);
  drawScrollBar(dst, view, a.troopScroll, n, shown);
  const bool narrow = troopNarrow(s, g);
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  // Zone headings are items like the troops, so they take up a line and count towards the scroll
  // position.
  for (int i = 0; i < shown && a.troopScroll + i < n; ++i) {
    const troopItem& it = items[std::size_t(a.troopScroll + i)];
    const double t = L + 4 + i * rh;
    if (it.head) {
      const rect plate{x + 6, t, w - 12, rh - 2.0};
      drawTintPlate(dst, plate, troopZonePlate);
      drawFoldMark(dst, it.folded, c.x[0], t + rh / 2.0 - 5);
      const std::string label = lang::OfF("Zone %d  (%d)", int64_t(it.zone), int64_t(it.count));
      drawText(dst, label, c.x[0] + 16, t + 6, 14, colGold);
      kit.note(label, plate);
      if (clicked(plate)) {
        pendingClick.ok = false;
        setFolded(s, troopFoldKey(it.zone), !it.folded);
      }
      continue;
    }
    if (narrow) drawTroopRowNarrow(s, g, dst, r, t, rh, it);
    else drawTroopRowWide(s, dst, r, c, t, rh, it.row, now);
  }
  scrollNote(dst, r, a.troopScroll, shown, n);
  drawOverlays();
}

void troopChrome(playScene& s, Game& g, Image& dst) {
  armyState& a = armyOf(s);
  const rect r = troopRect(s, g);
  const double x = r.x, y = r.y, w = r.w;
  const rect close{x + w - 76, y + 6, 68, 28};
  // Presses on these rectangles must not start dragging the window. Their numbers repeat those of
  // the buttons in the views, so a button moved there has to be moved here too.
  std::vector<rect> still{close};
  const bool list = !a.troopPoolOpen && !a.troopDeathsOpen;
  if (a.troopPoolOpen) still.push_back({x + 8, y + 6, 80, 28});
  if (a.troopDeathsOpen) still.insert(still.end(), {rect{x + 8, y + 6, 80, 28}, rect{x + w - 190, y + 6, 110, 28}});
  if (list) {
    const rect db = deathsButton(s, r);
    const rect pb = troopPoolBtn(s, r);
    still.insert(still.end(), {db, pb});
    // The title is centred between the last button on the left and the close button, with 10 free
    // on either side, and is left out where it does not fit. Without a pool button pb has no width
    // and the deaths button sets the edge.
    const double left = (pb.w > 0 ? pb.x + pb.w : db.x + db.w) + 10, right = close.x - 10;
    const std::string title = lang::T("troops.troop_locations");
    const double tw = textWidth(title, 16);
    if (tw <= right - left) drawText(dst, title, left + (right - left - tw) / 2, y + 10, 16, colGold);
  }
  const winHost h = hostOf(s, g);
  floatMove(h, a.troopWin, still, r, 38);
  if (button(dst, close, lang::T("troops.close"), true)) {
    s.nav.troopMenu = false;
    return;
  }
  // The least size is the same as in troopMenuRectH, with two rows of the ordinary height.
  floatGrip(dst, h, a.troopWin, r, 560, troopTop(s) + 34 + 2 * navRowH);
}

}  // namespace

void drawTroopMenu(playScene& s, Game& g, Image& dst) {
  armyState& a = armyOf(s);
  if (!s.player()) return;
  if (!a.troopDeathsLoaded) {
    // The flag is set before asking, so one opening sends one request even if the answer is
    // refused.
    a.troopDeathsLoaded = true;
    loadDeaths(s);
  }
  if (a.troopPoolOpen) drawPoolList(s, g, dst);
  else if (a.troopDeathsOpen) drawDeathList(s, g, dst);
  else drawTroopBody(s, g, dst);
  // The chrome comes after the view, whose frame would otherwise paint over the title and the
  // close button.
  if (s.nav.troopMenu) troopChrome(s, g, dst);
}

void resetTroopMenu(playScene& s) {
  armyState& a = armyOf(s);
  a.troopScroll = 0;
  // Clearing the loaded flags makes the next opening ask again. The rows already read stay until
  // an answer replaces them, and the sort order and the filters are not touched.
  a.troopDeathsOpen = a.troopDeathsLoaded = false;
  a.troopPoolOpen = a.troopPoolLoaded = false;
  a.troopPoolPick = 0;
}

}  // namespace qm::desk
