/*
 * Polls the server for the state of the final assault and shows it as a countdown box on the map,
 * a section listing the waves and a popup for a single wave. tickApocHud keeps the last good reply
 * in a panel held by the scene, and both drawApocCountdown and drawApocWaves call it before they
 * draw from that stored reply. Neither draws anything until a reply marked active has arrived.
 * Placement runs from alertTop through apocCountdown to alertBottom, so the drawn box and the
 * reported bottom edge come from the same rectangle. Wave numbers count from zero in the data and
 * are shown plus one.
 */
#include "internal/desk/quests/apochud.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/restartbanner.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/quests/worldevents.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

// Creates the panel on first use, so s.apocHud is non-null after any call; tickApocHud relies on
// this when it takes its weak pointer.
apocPanel& apocOf(playScene& s) {
  if (!s.apocHud) s.apocHud = std::make_shared<apocPanel>();
  return *s.apocHud;
}

namespace {

// Gives a shared empty object until the first good reply, so callers can look up keys without
// testing for data. The reference points into the panel, and a later reply overwrites what it
// refers to.
const json& apocDataOf(playScene& s) {
  static const json none = json::object();
  const apocPanel& a = apocOf(s);
  return a.data ? *a.data : none;
}

int64_t apocServerMs(playScene& s) { return s.m ? s.m->ServerNow() : eventsWallMs(); }

// Rounds up, so a countdown reaches 0 only once the moment has come: 1 ms left gives 1, 1500 ms
// gives 2, and 500 ms past gives 0. Longer past times come out negative.
int64_t apocSecondsTo(playScene& s, int64_t ms) {
  return static_cast<int64_t>(std::ceil(static_cast<double>(ms - apocServerMs(s)) / 1000.0));
}

}  // namespace

// Meant to be called on every draw: it sends a request only when none is pending and the interval
// has run out. The interval is 5 seconds after a failure, 20 while the event is active and 60
// otherwise, counted from the last reply rather than the last request.
void tickApocHud(playScene& s) {
  apocPanel& a = apocOf(s);
  const auto now = apocNow();
  const auto every = a.failed ? std::chrono::seconds(5)
                              : inv::yes(apocDataOf(s), "active") ? std::chrono::seconds(20) : std::chrono::seconds(60);
  // A request unanswered for 30 seconds is given up, otherwise one lost reply would stop the
  // polling for good.
  if (a.busy && now - a.asked > std::chrono::seconds(30)) a.busy = false;
  if (a.busy) return;
  // A default time point means no reply has come yet, so the first request goes out without
  // waiting.
  if (a.at != playClock::time_point{} && now - a.at < every) return;
  a.busy = true;
  a.asked = now;
  // The serial marks the newest request. If an older one was given up and its reply comes late,
  // the numbers differ and the reply is dropped.
  const uint64_t serial = ++a.serial;
  std::weak_ptr<apocPanel> held = s.apocHud;
  playScene* sp = &s;
  s.command("apoc_state", json::object(), [held, sp, serial](const game::Result& r) {
    // The raw scene pointer is used only after this lock succeeds, since the scene holds the
    // panel.
    auto a = held.lock();
    if (!a || a->serial != serial) return;
    a->busy = false;
    a->at = apocNow();
    a->failed = !r.OK;
    // A failed or malformed reply leaves the earlier data in place, so the display carries on from
    // the last known state.
    if (!r.OK) return;
    json d = jsontext::Parse(r.Data.empty() ? std::string("{}") : r.Data);
    if (!d.is_object()) return;
    a->data = std::move(d);
    // Must follow the assignment above, because apocAssaultOn reads the stored data. Once the
    // assault is on, any building selection is dropped.
    if (apocAssaultOn(*sp)) buildOf(*sp).buildSel.reset();
  });
}

// Either the started flag or the opening words of the phase text is enough, but the event must be
// active as well. The phase test depends on the exact English wording sent by the server.
bool apocAssaultOn(playScene& s) {
  const json& d = apocDataOf(s);
  return inv::yes(d, "active") && (inv::yes(d, "started") || inv::str(d, "phase").starts_with("The assault is on"));
}

// Hours appear only when needed and the leading part is not padded: 3725 gives 1:02:05, 125 gives
// 2:05, and negative input gives 0:00.
std::string fmtClock(int64_t sec) {
  sec = std::max<int64_t>(0, sec);
  char buf[40];
  if (const int64_t h = sec / 3600; h > 0)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(h),
                  static_cast<long long>(sec % 3600 / 60), static_cast<long long>(sec % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(sec / 60), static_cast<long long>(sec % 60));
  return buf;
}

// The result keeps its default state, which callers read through shown, whenever the box must stay
// hidden: no active event, a popup, dialog or social view open, or no next wave time.
apocTexts apocCountdownTexts(playScene& s) {
  apocTexts t;
  const apocPanel& a = apocOf(s);
  if (!a.data || !inv::yes(*a.data, "active") || s.pop || s.dlg || slot(playHook.socialOpen, s)) return t;
  const json& d = *a.data;
  const int64_t next = inv::num(d, "next_wave_ms");
  if (next <= 0) return t;
  const int64_t secs = apocSecondsTo(s, next);
  const int64_t wave = inv::num(d, "next_wave");
  // Wave 0 is the start of the assault, announced only in its last hour; later waves are shown
  // however far off they are.
  if (wave == 0 && secs > 3600) return t;
  const int64_t units = inv::num(d, "wave_units");
  if (wave != 0) {
    t.first = lang::T("apochud.next_ruined_wave_in_s", fmtClock(secs));
    t.second = inv::num(d, "wave_bosses") <= 0 ? lang::T("apochud.wave_d_d_ruined", wave + 1, units)
                                               : lang::T("apochud.wave_d_d_ruined_bosses", wave + 1, units);
  } else {
    t.first = lang::T("apochud.final_assault_begins_in_s", fmtClock(secs));
    t.second = lang::T("apochud.wave_1_comes_with_it", units);
  }
  t.shown = true;
  return t;
}

double alertTop(playScene& s, Game& g) {
  double y = coordBottom(s);
  if (const auto me = s.player(); me && me->RestartLeft(bannerClock()))
    y = std::max(y, [&] {
      const rect r = restartBannerRect(mapRect(g), g.w, s.restartBannerTop());
      return r.y + r.h;
    }());
  return y;
}

// Places a box 68 high under the alerts, centred on the coordinate box where possible. It first
// tries to fit beside whatever shares its height, and moves down only when too little width is
// left.
apocBox apocCountdown(playScene& s, Game& g) {
  apocBox b;
  b.t = apocCountdownTexts(s);
  if (!b.t.shown) return b;
  const rect m = mapRect(g);
  double y = alertTop(s, g) + 8;
  const double fullL = m.x + 8, fullR = m.x + m.w - 8;
  const rect box = coordBoxRect(s);
  const double centre = box.x + box.w / 2;
  std::vector<rect> obs;
  if (const questPanelInfo q = questPanel(s, g); q.on) obs.push_back(q.r);
  if (const bannerInfo e = eventBanner(s, g); e.shown) obs.push_back(e.r);
  if (deskFrames && !g.cfg.Mobile && s.detailsOpen)
    obs.push_back({s.panelLeft ? 0.0 : g.w - sidePanelW, topBarH, sidePanelW, g.h - topBarH - panelFooterH});
  auto overlaps = [&](const rect& o) { return o.y < y + 68 && o.y + o.h > y; };
  double left = fullL, right = fullR;
  for (const auto& o : obs) {
    if (!overlaps(o)) continue;
    // An obstacle whose middle lies right of the centre limits the right edge, any other limits
    // the left, each with a gap of 8. With the centre at 500, a panel from 700 to 900 sets right
    // to 692.
    if (o.x + o.w / 2 > centre) right = std::min(right, o.x - 8);
    else left = std::max(left, o.x + o.w + 8);
  }
  if (right - left < 280) {
    left = fullL, right = fullR;
    // overlaps reads y by reference, so each later obstacle is tested against the box as already
    // lowered.
    for (const auto& o : obs)
      if (overlaps(o)) y = std::max(y, o.y + o.h + 8);
  }
  const double w = std::min(40 + std::max(textWidth(b.t.first, 23), textWidth(b.t.second, 15)), right - left);
  // Centres the box, then pulls it back inside left and right; the width cap above ensures that it
  // fits.
  const double x = std::max(left, std::min(centre - w / 2, right - w));
  b.r = {x, y, w, 68};
  return b;
}

double alertBottom(playScene& s, Game& g) {
  const double top = alertTop(s, g);
  const apocBox b = apocCountdown(s, g);
  return b.t.shown ? std::max(top, b.r.y + b.r.h) : top;
}

void drawApocCountdown(playScene& s, Game& g, Image& dst) {
  tickApocHud(s);
  const apocBox b = apocCountdown(s, g);
  if (!b.t.shown) return;
  const rect r = b.r;
  fillRect(dst, r.x, r.y, r.w, r.h, RGBA{58, 12, 12, 240});
  strokeRect(dst, r.x, r.y, r.w, r.h, 2, colGold);
  strokeRect(dst, r.x + 4, r.y + 4, r.w - 8, r.h - 8, 1, RGBA{122, 74, 32, 255});
  // The 40 taken off here matches the padding added to the width in apocCountdown, so text is
  // shortened only when the box was capped.
  const std::string a = fit(b.t.first, 23, r.w - 40), c = fit(b.t.second, 15, r.w - 40);
  drawText(dst, a, r.x + (r.w - textWidth(a, 23)) / 2, r.y + 9, 23, colGold);
  drawText(dst, c, r.x + (r.w - textWidth(c, 15)) / 2, r.y + 42, 15, colText);
  if (kit.recording) kit.note("Ruined wave countdown", r);
  const auto [mx, my] = cursorPos();
  if (r.has(mx, my)) strokeRect(dst, r.x - 3, r.y - 3, r.w + 6, r.h + 6, 2, colGold);
  if (clicked(r) && !s.dlg && !kit.modalOn()) openFinalEventPage(s);
}

// Finds the event by name, since the stored state is matched to the list that way; without a match
// the general events list opens instead.
void openFinalEventPage(playScene& s) {
  const std::string name = inv::str(apocDataOf(s), "name");
  for (const auto& ev : eventsOf(s).list)
    if (inv::str(ev, "name") == name) {
      openEventPage(s, inv::str(ev, "id"));
      return;
    }
  openEvents(s);
}

// ---- the waves ----

std::string waveTiers(const json& wave) {
  std::string out;
  int i = 0;
  for (const auto& t : ja(inv::key(wave, "tiers"))) {
    // Counts before the share is tested, so a tier keeps its number when others are empty: shares
    // 0, 60, 40 are listed as tiers 2 and 3.
    ++i;
    if (const int64_t share = wholeOf(jn(t)); share > 0)
      out += (out.empty() ? "" : ", ") + lang::T("apochud.tier_d_d_pct", int64_t{i}, share);
  }
  return out;
}

std::string waveBrings(const json& wave) {
  const int64_t bosses = inv::num(wave, "bosses");
  std::string t = lang::T("apochud.d_ruined_at_every_castle", inv::num(wave, "units"));
  if (bosses == 1) t += lang::T("apochud.and_a_boss");
  else if (bosses > 1) t += lang::T("apochud.and_d_bosses", bosses);
  return t;
}

std::string waveBringsShort(const json& wave) {
  const int64_t bosses = inv::num(wave, "bosses");
  std::string t = lang::T("apochud.d_ruined", inv::num(wave, "units"));
  if (bosses == 1) t += lang::T("apochud.plus_boss");
  else if (bosses > 1) t += lang::T("apochud.plus_d_bosses", bosses);
  return t;
}

// Rounds to the nearest whole unit, halves up: 25 units at 30% is 7.5 and gives 8. Tiers are
// rounded separately, so they need not add up to the total: 25 units split 50/50 shows 13 and 13.
int64_t waveUnitsPerCastle(int64_t units, int64_t share) { return (units * share + 50) / 100; }

namespace {

std::tm utcTm(int64_t ms) {
  // Division truncates toward zero, so negative times with a remainder need one second less: -500
  // ms becomes -1 s, not 0.
  const std::time_t t = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// Indexed directly by tm_wday and tm_mon, which start at 0 for Sunday and January, so the order
// must not change.
const char* const kUtcDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kUtcMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string utcClock(int64_t ms) {
  const std::tm tm = utcTm(ms);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return buf;
}

std::string utcWeekClock(int64_t ms) { return std::string(kUtcDays[utcTm(ms).tm_wday]) + " " + utcClock(ms); }

std::string utcLong(int64_t ms) {
  const std::tm tm = utcTm(ms);
  return std::string(kUtcDays[tm.tm_wday]) + " " + std::to_string(tm.tm_mday) + " " + kUtcMonths[tm.tm_mon] + ", " +
         utcClock(ms) + " UTC";
}

void drawApocWaves(playScene& s, pane& p) {
  tickApocHud(s);
  // Takes a copy, so the values used below stay the same even if a reply replaces the panel's
  // data.
  const json d = apocDataOf(s);
  if (!inv::yes(d, "active")) return;
  const json cur = inv::key(d, "current");
  const bool hasCur = cur.is_object() && !cur.empty();
  const json waves = ja(inv::key(d, "waves"));
  if (waves.empty() && !hasCur) return;
  p.gap(8);
  p.h3(lang::T("apochud.the_waves"));
  if (!hasCur) {
    p.text(lang::T("apochud.not_begun"), 14, colText);
  } else {
    p.label(lang::T("apochud.now_wave_d_begun_s", inv::num(cur, "n") + 1, utcClock(inv::num(cur, "at_ms"))), colGold);
    p.nl();
    if (p.button(lang::T("apochud.details_of_this_wave"))) {
      openWaveDetail(s, cur);
      // openWaveDetail has just replaced s.pop, so drawing of this section stops here.
      return;
    }
    const int64_t bonus = inv::num(cur, "bonus_pct");
    p.text(bonus < 1 ? lang::T("apochud.expect_s_mix_s", waveBrings(cur), waveTiers(cur))
                     : lang::T("apochud.expect_s_mix_s_bonus_d", waveBrings(cur), waveTiers(cur), bonus),
           14, colText);
  }
  if (waves.empty()) return;
  p.gap(4);
  p.label(lang::T("apochud.the_next_waves"), colGold);
  p.nl();
  std::vector<trow> rows;
  for (const auto& raw : waves) {
    const json w = jm(raw);
    const int64_t bonus = inv::num(w, "bonus_pct");
    trow r;
    r.cells = {{std::to_string(inv::num(w, "n") + 1)},
               {utcClock(inv::num(w, "at_ms"))},
               {fmtClock(apocSecondsTo(s, inv::num(w, "at_ms")))},
               {waveBringsShort(w)},
               {waveTiers(w)},
               {bonus > 0 ? "+" + std::to_string(bonus) + "%" : std::string("-")}};
    rows.push_back(std::move(r));
  }
  const tableClick hit = p.table({lang::T("apochud.wave"), lang::T("apochud.begins_utc"), lang::T("apochud.in"),
                                  lang::T("apochud.brings"), lang::T("apochud.tiers"), lang::T("apochud.strength")},
                                 {0.09, 0.13, 0.13, 0.31, 0.24, 0.10}, rows);
  if (const int64_t end = inv::num(d, "ends_ms"); end >= 1)
    p.dim(lang::T("apochud.ended_by_force_on_s", utcWeekClock(end)));
  // Rows were added one for each wave in the same order, so the clicked row is also the index into
  // waves.
  if (hit.row >= 0 && static_cast<std::size_t>(hit.row) < waves.size()) openWaveDetail(s, jm(waves[hit.row]));
}

void openWaveDetail(playScene& s, const json& wave) {
  auto p = std::make_shared<playPop>();
  p->key = "wavedetail";
  p->title = lang::T("apochud.wave_d", inv::num(wave, "n") + 1);
  playScene* sp = &s;
  // The closure holds its own copy of the wave, so the popup keeps these figures when newer data
  // arrives, while the time left is worked out afresh at each draw.
  p->draw = [sp, wave](pane& pn) { drawWaveDetail(*sp, pn, wave); };
  s.pop = std::move(p);
}

void drawWaveDetail(playScene& s, pane& p, const json& wave) {
  p.h3(lang::T("apochud.wave_d", inv::num(wave, "n") + 1));
  const int64_t at = inv::num(wave, "at_ms"), left = apocSecondsTo(s, at);
  p.kv(lang::T("apochud.begins"), utcLong(at));
  p.kv(lang::T("apochud.in"), left <= 0 ? lang::T("apochud.it_has_begun") : fmtClock(left));
  p.gap(6);
  p.h3(lang::T("apochud.what_it_brings"));
  const int64_t units = inv::num(wave, "units"), bosses = inv::num(wave, "bosses"), bonus = inv::num(wave, "bonus_pct");
  p.text(lang::T("apochud.d_units_come", units), 14, colText);
  if (bosses > 0) p.text(lang::T("apochud.bosses_d", bosses), 14, colText);
  if (bonus <= 0) p.dim(lang::T("apochud.no_bonus"));
  else p.text(lang::T("apochud.d_pct_stronger", bonus), 14, colText);
  p.gap(6);
  p.h3(lang::T("apochud.the_tiers"));
  std::vector<trow> rows;
  int i = 0;
  for (const auto& t : ja(inv::key(wave, "tiers"))) {
    ++i;
    const int64_t share = wholeOf(jn(t));
    if (share <= 0) continue;
    trow r;
    r.cells = {{lang::T("apochud.tier_d", int64_t{i})}, {std::to_string(share) + "%"},
               {std::to_string(waveUnitsPerCastle(units, share))}};
    rows.push_back(std::move(r));
  }
  p.table({lang::T("apochud.tier"), lang::T("apochud.share"), lang::T("apochud.units_per_castle")}, {0.4, 0.3, 0.3}, rows);
  p.dim(lang::T("apochud.drawn_by_shares"));
  p.gap(8);
  // Returns to the event page whose id is still held in the events state.
  if (p.button(lang::T("apochud.back_to_the_event"))) openEventPage(s, eventsOf(s).pageID);
}

}  // namespace qm::desk
