/*
 * Turns workers, nodes, water, hotels, tax and hunger into hourly rates and draws them as the
 * income tip and as a site's section. walkSites sums the player's entities once and keeps the
 * result in econState; siteIncomes and hotelWorkersInView both read from it. incomeLines joins
 * those sums with the player record and the catalog's rules, and drawIncomeTip wraps and paints
 * its lines. productionRows works from a single entity instead, and productionActions passes its
 * rows to the panel.
 */
#include "internal/desk/economy/production.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/core.h>

#include "core/game/map.h"
#include "core/game/player.h"
#include "internal/desk/economy/payoutbar.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Resource word to the slot of the player's four-value arrays, and to the
// role of its production site.
int workingIndex(std::string_view res) {
  // The order food, iron, gold, wood is that of Working, BonusWorking, EmpireTaxPct and the other
  // per-resource arrays. An unknown word gives -1, which must be checked before it is used as an
  // index.
  if (res == "food") return 0;
  if (res == "iron") return 1;
  if (res == "gold") return 2;
  if (res == "wood") return 3;
  return -1;
}
std::string siteRole(std::string_view res) {
  if (res == "gold") return "gold_mine";
  if (res == "iron") return "iron_mine";
  if (res == "food") return "windmill";
  if (res == "wood") return "sawmill";
  return "";
}
int64_t stockOf(const game::Player& p, std::string_view res) {
  if (res == "food") return p.Food;
  if (res == "iron") return p.Iron;
  if (res == "gold") return p.Gold;
  if (res == "wood") return p.Wood;
  return 0;
}

// A real number as a whole one: NaN as 0, held inside the 64-bit range.
int64_t wholeOf(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, which a double holds exactly. Converting a double at or above it to int64_t
  // is undefined, so both ends are caught before the cast.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// A ReadyAt of zero or less means nothing is pending. The finishing moment itself already counts
// as finished, which walkSites relies on when it compares with until.
bool finished(const game::Entity& e, int64_t now) { return e.ReadyAt <= 0 || now >= e.ReadyAt; }

// Seconds passed since a server time t: -ceil((t - now) / 1000).
double secondsSince(int64_t t, int64_t now) { return -std::ceil((double(t) - double(now)) / 1000.0); }

Image sprite(playScene& s, int64_t type) {
  if (!s.g || !s.g->assets) return Image();
  return s.g->assets->SummerSprite(type);
}
Image uiPic(playScene& s, std::string_view file) {
  if (!s.g || !s.g->assets) return Image();
  return s.g->assets->UI(file);
}

// The noun of a nature count without its number: "trees" of "2 trees".
std::string bareNoun(std::string w) {
  // isdigit is undefined for negative values other than EOF, hence the cast to unsigned char, as
  // UTF-8 bytes may be negative in a plain char.
  size_t i = 0;
  while (i < w.size() && (std::isdigit(static_cast<unsigned char>(w[i])) || w[i] == ' ')) ++i;
  return w.substr(i);
}

}  // namespace

std::string amt(double v) {
  if (std::isnan(v)) v = 0;
  std::string out;
  // The branch is chosen by the value before rounding, so 9.96 takes the last one, becomes "10.0"
  // and loses its ".0" to read "10".
  if (std::fabs(v) >= 100) {
    out = game::Num(wholeOf(std::round(v)));
  } else if (std::fabs(v) >= 10) {
    out = fmt::format("{:.0f}", v);
  } else {
    out = fmt::format("{:.1f}", v);
    if (out.ends_with(".0")) out.resize(out.size() - 2);
  }
  // A small negative amount rounds to no amount at all, not to "-0".
  if (out == "-0") out = "0";
  return out;
}

std::string signedAmt(double v) {
  // The magnitude is formatted and the sign put before it, so minus infinity ends in 807 here,
  // while amt itself ends it in 808. NaN fails this test and reads "+0".
  if (v < 0) return "-" + amt(-v);
  return "+" + amt(std::isnan(v) ? 0 : v);
}

std::string perHour(double v) { return lang::Format("%s / %s", signedAmt(v), std::string("hour")); }

std::string natureWord(int64_t typ, int64_t n) {
  const char* key = typ == 1     ? "nature.tree"
                    : typ == 186 ? "nature.iron_node"
                    : typ == 187 ? "nature.gold_node"
                    : typ == 188 ? "nature.berry_bush"
                                 : "nature.node";
  return lang::N(key, n, n);
}

// The player's sites summed in one walk of the model. The income tip asks
// every frame while the pointer rests on a counter, and a large world makes
// the walk the costly part, so the sums are kept while the model, the rules
// and the player stay the same and no site of the player has finished since
// (a site counts only once finished, on the server's clock).
struct siteWalk {
  // The pointers serve only to tell one model or catalog from another; they are never followed.
  struct key {
    const void* map = nullptr;
    uint64_t gen = 0;
    const void* cat = nullptr;
    int64_t player = 0;
    bool operator==(const key&) const = default;
  };
  std::optional<key> at;
  int64_t until = 0;  // the first finish time after the walk; the sums hold before it
  siteSums sums;
  int64_t hotelWorkers = 0;
};

namespace {

const siteWalk& walkSites(playScene& s, const game::Player& me) {
  econState& st = econOf(s);
  if (!st.sites) st.sites = std::make_shared<siteWalk>();
  siteWalk& w = *st.sites;
  const game::Catalog& cat = *s.cat;
  const int64_t now = s.m->ServerNow();  // once: the walk holds the model's read lock
  const siteWalk::key k{s.m.get(), s.m->Generation(), s.cat.get(), me.ID};
  // A site due at 60,000 ms lets calls up to 59,999 reuse the sums; at 60,000 finished turns true
  // for it, so the walk is made again. An empty key never matches.
  if (w.at == k && now < w.until) return w;
  // The key is dropped before the sums are cleared, so a walk cut short by an exception cannot
  // leave partial sums that look valid.
  w.at.reset();
  w.sums = {};
  w.hotelWorkers = 0;
  w.until = std::numeric_limits<int64_t>::max();
  siteSums& out = w.sums;
  s.m->Each([&](const game::Entity& e) {
    if (e.Owner != me.ID) return;
    if (e.Class == "unit") {
      // Upkeep is per day: units of 48 and 24 eat 2 + 1 = 3 an hour. Units are counted without
      // regard to ReadyAt.
      out.eat += e.Upkeep / 24;
      return;
    }
    if (e.Class != "building") return;
    if (!finished(e, now)) {
      // The earliest pending finish wins. Any unfinished building of the player sets it, whatever
      // its role, since the role is looked up only later.
      w.until = std::min(w.until, e.ReadyAt);
      return;
    }
    const std::string role = cat.Role(e.Type);
    // Levels outside 1 to 3 are clamped to stay inside the table. This stands before the Workers
    // check below, so a hotel whose own Workers is 0 still counts.
    if (role == "hotel") w.hotelWorkers += cat.Book.Buildings.HotelWorkers[size_t(std::clamp(e.Level, 1, 3) - 1)];
    if (e.Workers == 0) return;
    const std::string res = game::SiteResource(role);
    if (res.empty()) return;
    out.out[res] = out.out[res].Add(cat.SiteIncome(role, e.Workers, e.Bonus, e.Water));
    out.known[res] += e.Workers;
    out.nodeCount[res] += e.Bonus;
  });
  // The model's generation is read before the walk: a write during it makes
  // the next call walk again.
  w.at = k;
  return w;
}

}  // namespace

siteSums siteIncomes(playScene& s, const game::Player& me) {
  // walkSites dereferences the model and the catalog unchecked, so both callers must test them
  // first.
  if (!s.m || !s.cat) return {};
  return walkSites(s, me).sums;
}

int64_t hotelWorkersInView(playScene& s, const game::Player& me) {
  if (!s.m || !s.cat) return 0;
  return walkSites(s, me).hotelWorkers;
}

std::pair<double, double> hungerRates(playScene& s, const game::Player& me, double eat) {
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  double upkeep = eat, recharge = 0;
  // A daily hunger of 120 over 86,400 s is 5 an hour, which replaces an eat of 3. The larger
  // figure is taken, so units in view can raise the rate but a smaller record cannot lower it.
  if (me.HungerDaily > 0 && me.HungerPeriod > 0 &&
      secondsSince(me.HungerDailyAt, now) < 2.0 * double(me.HungerPeriod))
    upkeep = std::max(eat, 3600.0 * double(me.HungerDaily) / double(me.HungerPeriod));
  // With a 60 s tick the record counts for less than 180 s: at 179 s one energy per tick still
  // gives 60 an hour, at 180 s nothing.
  if (me.HungerEnergy > 0 && me.HungerEnergyTick > 0 &&
      secondsSince(me.HungerEnergyAt, now) < 2.0 * double(me.HungerEnergyTick) + 60)
    recharge = 3600.0 * double(me.HungerEnergy) / double(me.HungerEnergyTick);
  return {upkeep, recharge};
}

std::vector<tipLine> incomeLines(playScene& s, const game::Player& me, std::string_view res) {
  const int i = workingIndex(res);
  if (!s.cat || i < 0) return {};
  const game::Catalog& cat = *s.cat;
  const siteSums sites = siteIncomes(s, me);
  // The maps are const here, so a missing resource gives a zero value instead of a new entry.
  auto term = [](const auto& m, std::string_view k) {
    auto it = m.find(k);
    return it == m.end() ? decltype(it->second){} : it->second;
  };
  const game::Income here = term(sites.out, res);
  double iNodes = here.Nodes, iWater = here.Water;
  const size_t slot = size_t(i);
  const int64_t workers = me.Working[slot];
  const std::string role = siteRole(res);
  // The worker count comes from the player record and covers sites out of view, while the node and
  // water terms above come from the sites in view until the world-wide figures replace them.
  double iWorkers = cat.SiteIncome(role, workers, 0, false).Workers;
  int64_t taxPct = 0;
  if (me.HasProduction) {
    const game::Income w =
        cat.WorldIncome(role, workers, me.BonusWorking[slot], me.WaterWorking[slot], me.WaterBonusWorking[slot]);
    iWorkers = w.Workers, iNodes = w.Nodes, iWater = w.Water;
    taxPct = me.EmpireTaxPct[slot];
  }
  int64_t hotelW = 0;
  if (res == "gold")
    hotelW = std::min<int64_t>(std::max<int64_t>(me.HotelWorkers, hotelWorkersInView(s, me)), workers);
  // The hotel's share is the whole workers' income less what the others would make. With 6 gold
  // workers, all of them the hotel's, it is 60 - 0 = 60.
  const double hotelIn = iWorkers - cat.SiteIncome(role, workers - hotelW, 0, false).Workers;
  const int64_t have = stockOf(me, res);
  const double sum = iWorkers + iNodes + iWater;
  // Tax is taken from the whole production before hunger: 20 from workers and 20 from nodes at 10
  // % lose 4, leaving 36.
  const double taxAmt = double(taxPct) * sum / 100;
  double net = sum - taxAmt;
  double upkeep = 0, recharge = 0;
  if (res == "food") {
    std::tie(upkeep, recharge) = hungerRates(s, me, sites.eat);
    net = net - upkeep - recharge;
  }

  std::vector<tipLine> out;
  out.push_back({lang::T("income.s_income", lang::T("res." + std::string(res))), perHour(net), colGold});
  // Hunger alone is enough for the full breakdown, so a player with troops and no workers still
  // sees why food falls.
  if (sum == 0 && upkeep == 0 && recharge == 0) {
    out.push_back({lang::T("income.nothing_is_being_made_yet"), "", colDim});
  } else {
    out.push_back({lang::T("production.workers_d", workers - hotelW), signedAmt(iWorkers - hotelIn), colText});
    if (hotelW > 0) out.push_back({lang::T("income.hotel_income"), signedAmt(hotelIn), colGold});
    if (iNodes > 0)
      out.push_back({me.HasProduction ? lang::T("income.node_bonuses")
                                      : lang::T("income.nodes_d", term(sites.nodeCount, res)),
                     signedAmt(iNodes), colGood});
    if (iWater > 0) out.push_back({lang::T("production.water_bonus"), signedAmt(iWater), colGood});
    if (taxAmt > 0) out.push_back({lang::T("income.empire_tax_d", taxPct), signedAmt(-taxAmt), colBad});
    if (upkeep > 0) out.push_back({lang::T("income.troops_eat_hunger_upkeep"), signedAmt(-upkeep), colBad});
    if (recharge > 0)
      out.push_back({lang::T("income.troops_recharging_hunger_energy"), signedAmt(-recharge), colBad});
    // Fewer workers seen in view than the record holds, hotel workers aside, means that some
    // sites' nodes and water are absent from the sums.
    if (!me.HasProduction && term(sites.known, res) < workers - hotelW)
      out.push_back({lang::T("income.off_screen_sites_no_bonus_counted"), "", colDim});
  }
  out.push_back({lang::T("income.stored"), lang::Format("%s / %s", game::Num(have), game::Num(me.MaxStorage)),
                 colText});
  // Wood at 900 of 5,000 with 36 an hour needs 4,100 / 36 hours, or 410,000 s. A full store or a
  // net of zero gets no time line, which also avoids dividing by zero.
  if (net > 0 && have < me.MaxStorage) {
    const double room = double(me.MaxStorage) - double(have);
    out.push_back({lang::T("income.full_in"), fmtDur(wholeOf(room / net * 3600)), colDim});
  } else if (net < 0 && have > 0) {
    out.push_back({lang::T("income.runs_out_in"), fmtDur(wholeOf(double(have) / -net * 3600)), colBad});
  }
  return out;
}

void drawIncomeTip(playScene& s, Game& g, Image& dst) {
  // This comes before the early returns, as the payout tip must show even when no resource counter
  // is hovered.
  drawPayoutTip(s, dst);
  railState& st = railOf(s);
  if (st.tipRes.empty() || !s.cat) return;
  const auto me = s.player();
  if (!me) return;
  constexpr double W = 270;
  // Wrapping comes first because the height is taken from the wrapped lines, 21 px for each.
  const std::vector<tipLine> lines = wrapTip(incomeLines(s, *me, st.tipRes), 14, W - 24);
  const double h = 16 + 21 * double(lines.size());
  const double x = std::min(st.tipRect.x, double(g.w) - W - 8);
  const double y = topBarH;
  fillRect(dst, x, y, W, h, colPanel);
  strokeRect(dst, x, y, W, h, 1, colLine);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double ly = y + 8 + 21 * double(i);
    drawText(dst, lines[i].l, x + 12, ly, 14, lines[i].c);
    if (!lines[i].r.empty()) drawText(dst, lines[i].r, x + W - 12 - textWidth(lines[i].r, 14), ly, 14, lines[i].c);
  }
}

std::vector<prodRow> productionRows(playScene& s, const std::string& role, const game::Entity& e) {
  if (!s.cat) return {};
  const game::Catalog& cat = *s.cat;
  const int64_t node = game::SiteNode(role);
  const game::Income inc = cat.SiteIncome(role, e.Workers, e.Bonus, e.Water);
  std::vector<prodRow> out;
  if (e.Workers != 0) {
    out.push_back({prodRow::plain, lang::T("production.workers_d", e.Workers), perHour(inc.Workers), colText});
    // The noun is asked for in its plural with a count of 2 and then stripped of the number,
    // giving "No trees".
    if (e.Bonus <= 0)
      out.push_back({prodRow::nodes, lang::T("production.no_s", bareNoun(natureWord(node, 2))), "+0", colDim});
    else
      out.push_back({prodRow::nodes, lang::T("production.s_beside_it", natureWord(node, e.Bonus)),
                     perHour(inc.Nodes), colGood});
    if (e.Water) out.push_back({prodRow::water, lang::T("production.water_bonus"), perHour(inc.Water), colGood});
    out.push_back({prodRow::rule, "", "", colLine});
    out.push_back({prodRow::total, lang::T("production.total"), perHour(inc.Workers + inc.Nodes + inc.Water),
                   colGold});
    return out;
  }
  out.push_back({prodRow::note, lang::T("production.no_workers_here_so_nothing_is_made"), "", colDim});
  // The site's own nodes and water are kept for the one imagined worker, so a gold mine with one
  // node promises 15. Where the rules pay nothing, the second note is left out.
  const game::Income one = cat.SiteIncome(role, 1, e.Bonus, e.Water);
  const double each = one.Workers + one.Nodes + one.Water;
  if (each > 0)
    out.push_back({prodRow::note,
                   lang::T("production.each_worker_would_make_s_s_s", amt(each), game::SiteResource(role),
                           std::string("hour")),
                   "", colDim});
  return out;
}

void productionActions(playScene& s, panel& p, const std::string& role, const game::Entity& e) {
  if (!s.cat) return;
  const std::vector<prodRow> rows = productionRows(s, role, e);
  p.heading(lang::T("production.production"));
  for (const prodRow& r : rows) {
    switch (r.k) {
      case prodRow::plain: p.kv(Image(), std::nullopt, r.l, r.r, r.c); break;
      case prodRow::nodes: p.kv(sprite(s, game::SiteNode(role)), std::nullopt, r.l, r.r, r.c); break;
      case prodRow::water: p.kv(Image(), colWater, r.l, r.r, r.c); break;
      case prodRow::rule: p.rule(); break;
      case prodRow::total: {
        const auto& icons = resIcons();
        // A role without a resource picture gets an empty image, and the total row is still added.
        auto it = icons.find(game::SiteResource(role));
        p.kv(it == icons.end() ? Image() : uiPic(s, it->second), std::nullopt, r.l, r.r, r.c);
        break;
      }
      case prodRow::note: p.note(r.l, r.c); break;
    }
  }
}

}  // namespace qm::desk
