/*
 * Turns a flat list of troop rows into the lines of the troop window, and draws its heads, filter
 * boxes and narrow rows. Clicks on heads and boxes are handled while drawing and store the sort
 * keys and filters in the armyState. troopItems compares those with its cache key and, when they
 * differ, has troopItemsOf filter, sort and group the rows again, so a click shows in the items
 * fetched after it. troopNarrow decides between one and two lines per unit, and both troopItems
 * and drawTroopHeads ask it, which keeps lines and heads in the same layout.
 */
#include "internal/desk/army/troopsort.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/kit/marks.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/play/windows.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

int zoneNumberOf(int64_t x, int64_t y, int64_t spanX, int64_t spanY) {
  // A span of zero or less would break the divisions below, so it falls back to 35.
  if (spanX <= 0) spanX = 35;
  if (spanY <= 0) spanY = 35;
  // Negative coordinates count as 0, so (-3, 40) with spans of 35 lies in zone column 0, row 1,
  // which is zone 4.
  const int64_t zx = std::max<int64_t>(x, 0) / spanX, zy = std::max<int64_t>(y, 0) / spanY;
  // The numbers of shell m reach (m + 1)²; past 46339 that leaves int, so
  // cells further out are held in the last shell that still fits.
  constexpr int64_t mMax = 46339;
  const int64_t m = std::min(std::max(zx, zy), mMax);
  const int64_t cx = std::min(zx, m), cy = std::min(zy, m);
  // Shell m holds the numbers m² + 1 to (m + 1)²: first down its column cx == m, then back along
  // its row towards cx 0. With spans of 35, cell (70, 35) gives m = 2, cy = 1 and 4 + 1 + 1 = 6;
  // cell (35, 70) gives cx = 1 and 2 * 4 - 1 + 1 = 8.
  const int64_t zone = cx == m ? m * m + cy + 1 : m * (m + 2) - cx + 1;
  return int(zone);
}

const std::array<const char*, 7>& troopTypeNames() {
  static const std::array<const char*, 7> n = {"Any", "Infantry", "Archers", "Cavalry", "Siege", "Science", "Special"};
  return n;
}
const std::array<RGBA, 7>& troopTypeColours() {
  static const std::array<RGBA, 7> c = {RGBA{0, 0, 0, 0},       RGBA{90, 138, 214, 255}, RGBA{90, 176, 90, 255},
                                        RGBA{214, 138, 58, 255}, RGBA{196, 86, 74, 255}, RGBA{160, 106, 208, 255},
                                        RGBA{224, 192, 74, 255}};
  return c;
}
const std::array<const char*, 8>& troopTierNames() {
  static const std::array<const char*, 8> n = {"Any", "Tier 1", "Tier 2", "Tier 3", "Tier 4", "Tier 5", "Siege", "Special"};
  return n;
}

std::string troopFoldKey(int zone) { return "troops.zone." + std::to_string(zone); }

// Kinds not matched here fall through to 1, so a new catalog kind is listed as infantry until it
// gets a line of its own.
int troopTypeOf(const game::Catalog* cat, int64_t type) {
  if (!cat) return 1;
  const std::string k = cat->UnitKind(type);
  if (k == "Archer") return 2;
  if (k == "Cavalry") return 3;
  if (k == "Siege") return 4;
  if (k == "Science") return 5;
  if (k == "Castle unit") return 6;
  return 1;
}

// Both filters must hold. Tier filters 1 to 5 compare the tier, while 6 and 7 look at the type, so
// a siege unit of tier 4 passes both "Tier 4" and "Siege". A value outside these ranges filters
// nothing.
bool troopPasses(int tierF, int typeF, const troopRow& r) {
  if (tierF >= 1 && tierF <= 5 && r.tier != tierF) return false;
  if (tierF == 6 && r.typ != 4) return false;
  if (tierF == 7 && r.typ != 6) return false;
  if (typeF >= 1 && typeF <= 6 && r.typ != typeF) return false;
  return true;
}

// The column numbers are the ones drawTroopHeads gives its heads; tier is 4 there and is also the
// answer for an unknown column.
int troopKeyOf(int col, const troopRow& r) {
  switch (col) {
    case 0: return r.hp;
    case 1: return r.energy;
    case 2: return r.xp;
    case 3: return r.typ;
    default: return r.tier;
  }
}

// A key's place in the vector is its priority. Flipping the direction keeps that place, and
// removing a key moves the later ones up.
void cycleTroopSort(std::vector<troopSortKey>& keys, int col) {
  auto it = std::find_if(keys.begin(), keys.end(), [&](const troopSortKey& k) { return k.col == col; });
  if (it == keys.end()) keys.push_back({col, true});
  else if (it->desc) it->desc = false;
  else keys.erase(it);
}

std::vector<troopItem> troopItemsOf(const std::vector<troopRow>& rows, const std::vector<troopSortKey>& keys,
                                    int tierF, int typeF, const std::function<bool(int zone)>& folded, bool narrow) {
  // Indices into rows, so the rows are copied once, into the items.
  std::vector<uint32_t> order;
  order.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (troopPasses(tierF, typeF, rows[i])) order.push_back(uint32_t(i));
  // The lower-cased names once, not once per comparison.
  std::vector<std::string> low(rows.size());
  // low is indexed like rows, not like order, so the comparison can use the same index for both;
  // entries of filtered rows stay empty.
  for (uint32_t i : order) {
    low[i] = rows[i].name;
    // The cast to uint8_t matters because std::tolower is undefined for negative char values,
    // which bytes above 127 can be.
    for (char& c : low[i]) c = char(std::tolower(uint8_t(c)));
  }
  // The zone has to be compared before the player's keys, because the grouping below takes each
  // run of equal zones as one group. The id at the end settles units of equal name on the same
  // cell, so their order doesn't depend on the input.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t ia, uint32_t ib) {
    const troopRow &a = rows[ia], &b = rows[ib];
    if (a.zone != b.zone) return a.zone < b.zone;
    for (const troopSortKey& k : keys) {
      const int va = troopKeyOf(k.col, a), vb = troopKeyOf(k.col, b);
      if (va != vb) return k.desc ? va > vb : va < vb;
    }
    if (const int c = low[ia].compare(low[ib]); c != 0) return c < 0;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.id < b.id;
  });
  std::vector<troopItem> out;
  out.reserve(order.size() * (narrow ? 2 : 1) + 8);
  for (std::size_t i = 0; i < order.size();) {
    const int zone = rows[order[i]].zone;
    std::size_t j = i;
    while (j < order.size() && rows[order[j]].zone == zone) ++j;
    troopItem h;
    // An empty std::function throws when called, hence the test before the call. The count is
    // taken from the run itself, so a folded zone still reports its passing units.
    h.head = true, h.zone = zone, h.count = int(j - i), h.folded = folded && folded(zone);
    out.push_back(h);
    if (!h.folded)
      for (std::size_t k = i; k < j; ++k) {
        troopItem& it = out.emplace_back();
        // The shade alternates by position within the zone, so it restarts under each header and
        // both narrow lines of a unit share it.
        it.zone = zone, it.alt = (k - i) % 2 == 1, it.row = rows[order[k]];
        if (narrow) {
          // The copy is made before push_back, which may move the vector's storage and leave the
          // reference it dangling.
          troopItem second = it;
          second.sub = true;
          out.push_back(std::move(second));
        }
      }
    i = j;
  }
  return out;
}

const std::vector<troopItem>& troopItems(playScene& s, Game& g, const game::Player* me) {
  armyState& a = armyOf(s);
  // The folds are read once per call from the player record, not per zone.
  std::vector<std::string> folds;
  if (const std::shared_ptr<game::Player> p = s.player()) folds = p->Folds;
  const std::vector<troopRow>& rows = troopRows(s, me);
  const bool narrow = troopNarrow(s, g);
  std::optional<armyState::itemsKey> key;
  // Without a player, a map or a rowsAt stamp there is nothing reliable to compare, so the key
  // stays empty and the items are rebuilt on every call.
  if (me && s.m && a.rowsAt) {
    key = armyState::itemsKey{*a.rowsAt, a.troopSort, a.troopTierF, a.troopTypeF, folds, narrow};
    if (a.itemsAt == key) return a.items;
  }
  auto isFolded = [&](int zone) {
    const std::string k = troopFoldKey(zone);
    return std::find(folds.begin(), folds.end(), k) != folds.end();
  };
  a.items = troopItemsOf(rows, a.troopSort, a.troopTierF, a.troopTypeF, isFolded, narrow);
  // Storing an empty key also drops the old one, so a later call with a full key can't match items
  // built without one.
  a.itemsAt = key;
  return a.items;
}

// Fixed columns are as wide as a long sample text, and the name takes what is left after margins
// of 12 and 10. The name never gets less than 60, so in a very slim window the columns run past
// the right edge. Without the type column x[1] equals x[2].
troopColumns troopCols(rect win) {
  troopColumns c;
  const double hp = textWidth("1200 / 1200", 14) + 16, en = hp;
  const double loc = textWidth("1000, 1000", 14) + 12;
  const double xp = textWidth("9999 / 9999", 12) + 8;
  const double tier = 44;
  c.showT = win.w >= 660;
  c.xpW = xp;
  const double name = std::max(60.0, win.w - 22 - (tier + hp + en + loc + xp + (c.showT ? c.typeW : 0)));
  double at = win.x + 12;
  c.x[0] = at;
  at += name;
  c.x[1] = at;
  if (c.showT) at += c.typeW;
  c.x[2] = at;
  at += tier;
  c.x[3] = at;
  at += hp;
  c.x[4] = at;
  at += en;
  c.x[5] = at;
  at += loc;
  c.x[6] = at;
  return c;
}

namespace {

struct head {
  std::string text;
  double x = 0, w = 0;
  // The column number for troopKeyOf, or -1 for a head that doesn't sort.
  int sort = -1;
};

void drawSortMarks(playScene& s, Image& dst, const head& h, double hy) {
  const armyState& a = armyOf(s);
  const double tw = textWidth(h.text, 13);
  for (std::size_t i = 0; i < a.troopSort.size(); ++i) {
    if (a.troopSort[i].col != h.sort) continue;
    caret(dst, h.x + tw + 5, hy + 9, !a.troopSort[i].desc);
    // The rank appears only with several keys: for HP then tier, HP shows 1 and tier shows 2.
    if (a.troopSort.size() > 1) drawText(dst, std::to_string(i + 1), h.x + tw + 16, hy + 4, 11, colDim);
  }
}

}  // namespace

void drawTroopHeads(playScene& s, Game& g, Image& dst, rect win, double y, const troopColumns& c) {
  armyState& a = armyOf(s);
  std::vector<head> heads;
  const auto [mx, my] = cursorPos();
  if (troopNarrow(s, g)) {
    const std::pair<std::string, int> bs[] = {{lang::Of("Type"), 3},           {lang::Of("Tier"), 4},
                                               {lang::T("troops.hp"), 0},      {lang::T("troops.energy"), 1},
                                               {lang::T("troops.xp"), 2}};
    double x = win.x + 14;
    for (const auto& [t, col] : bs) {
      // The extra 26 leaves room for the caret at 5 and the rank digit at 16 behind the text.
      const double w = textWidth(t, 13) + 26;
      heads.push_back({t, x, w, col});
      x += w + 6;
    }
  } else {
    heads.push_back({lang::T("troops.troop"), c.x[0], c.x[2] - c.x[0], -1});
    if (c.showT) heads.push_back({lang::Of("Type"), c.x[1], c.typeW, 3});
    heads.push_back({lang::Of("Tier"), c.x[2], c.x[3] - c.x[2], 4});
    heads.push_back({lang::T("troops.hp"), c.x[3], c.x[4] - c.x[3], 0});
    heads.push_back({lang::T("troops.energy"), c.x[4], c.x[5] - c.x[4], 1});
    heads.push_back({lang::T("troops.location"), c.x[5], c.x[6] - c.x[5], -1});
    heads.push_back({lang::T("troops.xp"), c.x[6], c.xpW, 2});
  }
  for (const head& h : heads) {
    const rect hot{h.x - 4, y, h.w, 24};
    const bool sorts = h.sort >= 0;
    drawText(dst, h.text, h.x, y + 4, 13, sorts && hot.has(mx, my) ? colText : colGold);
    if (!sorts) continue;
    kit.note(h.text, hot);
    drawSortMarks(s, dst, h, y);
    if (clicked(hot)) {
      // The click is marked as used before the keys change, and the list goes back to the top
      // because its order is about to differ.
      pendingClick.ok = false;
      cycleTroopSort(a.troopSort, h.sort);
      a.troopScroll = 0;
    }
  }
}

std::vector<std::function<void()>> drawTroopFilters(playScene& s, Image& dst, rect win, double y) {
  armyState& a = armyOf(s);
  std::vector<std::function<void()>> overlays;
  auto box = [&](double left, const char* label, const char* id, const auto& names, int& cur) {
    const std::string l = lang::Of(label);
    drawText(dst, l, left, y + 8, 13, colDim);
    std::vector<std::string> labels;
    // The position of a name in the list is the filter value stored in cur, so the name arrays
    // must keep the order troopPasses expects.
    for (const char* n : names) labels.push_back(lang::Of(n));
    selectBoxResult r = selectBox(dst, id, {left + textWidth(l, 13) + 8, y + 3, 116, 24}, labels, cur);
    if (r.changed && r.value >= 0) {
      cur = r.value;
      a.troopScroll = 0;
    }
    overlays.push_back(std::move(r.overlay));
    return left + textWidth(l, 13) + 8;
  };
  const double tierBox = box(win.x + 12, "Filter by tier", "troopTier", troopTierNames(), a.troopTierF);
  // 138 is the box width of 116 plus a gap of 22.
  box(tierBox + 138, "Filter by type", "troopType", troopTypeNames(), a.troopTypeF);
  return overlays;
}

bool troopNarrow(playScene& s, Game& g) {
  armyState& a = armyOf(s);
  const winHost h{g.cfg.StateDir, mapRect(g)};
  floatLoad(h, a.troopWin);
  const rect b = winBounds(h.map);
  double w = a.troopWin.pref.Max ? b.w : (a.troopWin.pref.W > 0 ? a.troopWin.pref.W : 680);
  // The width is raised to 560 first and then cut to the bounds, so only bounds below 560 make the
  // layout narrow. A preferred width of 400 becomes 560 in bounds of 800, but 500 in bounds of
  // 500.
  w = std::min(std::max(w, 560.0), b.w);
  return w < 560;
}

void drawTroopRowNarrow(playScene& s, Game&, Image& dst, rect win, double t, double rh, const troopItem& it) {
  const double x = win.x, w = win.w, mid = t + rh / 2, x0 = x + 16;
  const troopRow& row = it.row;
  fillRect(dst, x + 4, t, w - 8, rh, it.alt ? RGBA{64, 51, 32, 255} : RGBA{20, 15, 9, 255});
  // The range check keeps the index inside the colour array and leaves rows without a known type
  // unstriped.
  if (row.typ >= 1 && row.typ <= 6) fillRect(dst, x + 4, t, 4, rh, troopTypeColours()[std::size_t(row.typ)]);
  // Only the first line gets the divider, so the two lines read as one unit.
  if (!it.sub) fillRect(dst, x + 4, t, w - 8, 1, RGBA{106, 82, 36, 255});
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  const int st = exposureState(row.exposeAt, row.exposeWarn, now);
  if (st == 2) attnWashBar(dst, x + 2, t, w - 4, rh);
  const auto [mx, my] = cursorPos();
  if (!it.sub) {
    // This line is laid out from the right: XP, then tier, and the name is cut to whatever
    // remains.
    const double xpw = textWidth("9999 / 9999", 12) + 8, xpl = x + w - 10 - xpw;
    troopXP(s, dst, {xpl, t + 2, xpw, rh - 4}, row);
    const std::string tier = row.tier > 0 ? "T" + std::to_string(row.tier) : "-";
    const double tierX = xpl - 8 - textWidth(tier, 13);
    drawText(dst, tier, tierX, mid - 8, 13, colDim);
    std::string name = row.name;
    RGBA nc = colText;
    std::string tip;
    if (st == 2) name = "! " + name, nc = colBad, tip = lang::T("troops.exposed_tip_now");
    if (st == 1)
      name = "! " + name, nc = troopAmber, tip = lang::T("troops.exposed_tip_soon", fmtDur((row.exposeAt - now) / 1000));
    drawText(dst, fit(name, 14, tierX - 8 - x0), x0, mid - 10, 14, nc);
    if (!tip.empty() && my >= t && my < t + rh && mx >= x0 && mx < tierX && sceneNoticeTip)
      sceneNoticeTip(s, tip, mx, my);
    return;
  }
  drawText(dst, lang::OfF("HP %d/%d", int64_t(row.hp), int64_t(row.maxHP)), x0, mid - 8, 13, colDim);
  // The offset comes from a sample text, not the real HP, so the energy values line up from row to
  // row.
  drawText(dst,
           lang::OfF("%s %d/%d", lang::T("troops.energy"), int64_t(row.energy), int64_t(row.maxEnerg)),
           x0 + textWidth("HP 1200/1200", 13) + 14, mid - 8, 13, colDim);
  const double lw = textWidth("1000, 1000", 14);
  const double lx = x + w - 12 - lw;
  const rect hot{lx - 4, t + 2, lw + 8, rh - 4};
  const bool over = hot.has(mx, my);
  drawText(dst, lang::OfF("%d, %d", int64_t(row.x), int64_t(row.y)), lx, mid - 10, 14, over ? colText : colGold);
  if (over) fillRect(dst, hot.x, hot.y + hot.h - 2, hot.w, 1, colGold);
  if (clicked(hot)) {
    pendingClick.ok = false;
    // Clicking the location sets the scene's cx and cy to the unit's cell.
    s.cx = row.x, s.cy = row.y;
  }
}

}  // namespace qm::desk
