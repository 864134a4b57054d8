/*
 * Polls for running and scheduled events and shows those of the zone in view as a banner on the
 * map, which opens a newspaper popup. Drawing the banner drives the poll; an answer replaces the
 * lists and the zone size in one eventsState kept on the scene. That size turns the view position
 * into a zone number, and the zone picks the events for the banner, its badge and the newspaper.
 * Opening the newspaper marks its events as read and stores new marks in the settings. Replies
 * hold the state weakly and do nothing once it is gone.
 */
#include "internal/desk/quests/worldevents.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/play/bubbles.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/store/readers.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

// Creates the state at first use, so s.ev is set after any call. Code that takes a weak pointer
// from s.ev must call this first.
eventsState& eventsOf(playScene& s) {
  if (!s.ev) s.ev = std::make_shared<eventsState>();
  return *s.ev;
}

int64_t eventsWallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Objects of an array member; anything else counts as empty.
std::vector<json> eventObjects(const json& d, const char* k) {
  std::vector<json> out;
  for (const auto& e : ja(inv::key(d, k))) out.push_back(jm(e));
  return out;
}

bool eventHoldsZone(const json& ev, int zone) {
  for (const auto& z : ja(inv::key(ev, "zones")))
    if (wholeOf(jn(z)) == zone) return true;
  return false;
}

}  // namespace

// ---- the poll ----

bool applyEventsData(playScene& s, const std::string& data) {
  const json d = jsontext::Parse(data.empty() ? std::string("{}") : data);
  if (!d.is_object()) return false;
  // All shape checks come before the first write, so an unreadable answer leaves the old lists and
  // span whole. A null member passes and empties its list.
  for (const char* k : {"events", "upcoming"})
    if (const json& v = inv::key(d, k); !v.is_null() && !v.is_array()) return false;
  if (const json& v = inv::key(d, "span"); !v.is_null() && !v.is_object()) return false;
  eventsState& e = eventsOf(s);
  e.list = eventObjects(d, "events");
  e.up = eventObjects(d, "upcoming");
  e.spanX = inv::num(inv::key(d, "span"), "x");
  e.spanY = inv::num(inv::key(d, "span"), "y");
  return true;
}

bool applyEvents(playScene& s, const game::Result& r) { return r.OK && applyEventsData(s, r.Data); }

void tickEvents(playScene& s) {
  eventsState& e = eventsOf(s);
  if (e.busy) return;
  const auto now = eventsNow();
  // A zero time means that nothing was sent yet, so the first tick reads at once. The interval
  // runs from the sending of a read, not from its answer.
  if (e.at != playClock::time_point{} && now - e.at < eventsEvery) return;
  // Set before the command goes out, so that a reply delivered inside the call still clears it.
  e.busy = true;
  e.at = now;
  std::weak_ptr<eventsState> held = s.ev;
  playScene* sp = &s;
  s.command("world_events", json::object(), [held, sp](const game::Result& r) {
    auto e = held.lock();
    // This test must come before any use of sp: the raw scene pointer is touched only while the
    // scene's state still exists.
    if (!e) return;
    e->busy = false;
    // Backdates the last read: 13.5 s of the 15 s interval count as passed, which leaves 1.5 s
    // until the next try.
    if (!applyEvents(*sp, r)) e->at = eventsNow() - eventsFailBack;
  });
}

void openEvents(playScene& s) {
  // The comma first makes sure that the state exists. A weak pointer taken from an empty s.ev
  // would never lock, and the reply would be dropped.
  std::weak_ptr<eventsState> held = (eventsOf(s), s.ev);
  playScene* sp = &s;
  s.command("world_events", json::object(), [held, sp](const game::Result& r) {
    auto e = held.lock();
    if (!e) return;
    if (!applyEvents(*sp, r)) {
      sp->sayBad(lang::T("worldevents.the_events_could_not_be_read"));
      return;
    }
    // Restarts the poll's interval, as the list has just been read. Zone 0 below stands for the
    // whole world.
    e->at = eventsNow();
    showGazette(*sp, 0);
  });
}

// ---- zones ----

int zoneOfCell(int64_t x, int64_t y, int64_t sx, int64_t sy) {
  // Zone 0 means no zone. Negative cells must be caught here, because integer division rounds
  // toward zero and would put cell -5 into zone 1.
  if (sx <= 0 || sy <= 0 || x < 0 || y < 0) return 0;
  const int64_t zx = x / sx, zy = y / sy, m = std::max(zx, zy);
  // Shell m holds the zones whose larger coordinate is m, numbered m*m+1 to (m+1)*(m+1): down the
  // column zx = m, then back along the row zy = m. So (0,0) is 1, (1,0) 2, (1,1) 3, (0,1) 4 and
  // (2,0) 5. With zones of 100 x 100, cell (250, 130) lies in (2,1): 1 + 4 + 1 = 6.
  return static_cast<int>(zx == m ? zy + m * m + 1 : m * (m + 2) - zx + 1);
}

int eventZone(playScene& s) {
  const eventsState& e = eventsOf(s);
  // The span is 0 until an answer brings it, so there is no zone and no banner before that.
  if (e.spanX <= 0 || e.spanY <= 0) return 0;
  // Rounds to the nearest cell, halves upward: 2.5 gives 3, and -0.6 gives -1, which zoneOfCell
  // turns into zone 0.
  const int64_t x = static_cast<int64_t>(std::floor(s.cx + 0.5)), y = static_cast<int64_t>(std::floor(s.cy + 0.5));
  return zoneOfCell(x, y, e.spanX, e.spanY);
}

std::vector<json> eventsIn(playScene& s, int zone) {
  const eventsState& e = eventsOf(s);
  // Zone 0 selects every running event. The result is a copy, so a reply that replaces e.list
  // can't disturb a caller's loop.
  if (zone <= 0) return e.list;
  std::vector<json> out;
  for (const auto& ev : e.list)
    if (eventHoldsZone(ev, zone)) out.push_back(ev);
  return out;
}

// ---- the banner ----

bannerInfo eventBanner(playScene& s, Game& g) {
  bannerInfo b;
  const int zone = eventZone(s);
  // Zone 0 has to stop here, since eventsIn would answer it with the whole world's list.
  if (zone == 0 || s.pop || s.dlg || slot(playHook.socialOpen, s)) return b;
  const std::vector<json> evs = eventsIn(s, zone);
  if (evs.empty()) return b;
  std::string names;
  for (const auto& ev : evs) names += (names.empty() ? "" : ", ") + inv::str(ev, "name");
  b.text = lang::T("worldevents.zone_d_s", static_cast<int64_t>(zone), names);
  b.shown = true;
  if (g.cfg.Mobile) {
    const rect bug = bugButtonRect(s);
    b.r = {bug.x, bug.y + bug.h + 8, bug.w, bug.h};
    return b;
  }
  const rect m = mapRect(g);
  // The 28 covers the margins and the gap between text and mark. With a text of 300 and a mark of
  // 60 the banner is 388 wide, unless 520 or the map's width less 30 is smaller.
  const double W = std::min({textWidth(b.text, 14) + textWidth(lang::T("worldevents.read_mark"), 12) + 28, 520.0,
                             m.w - 30});
  double R = m.x + m.w - 12;
  // With the side panel on the left the details lie over the map's left
  // side: the banner keeps to the map's right edge, as the quest panel does.
  if (deskFrames && s.detailsOpen && !s.panelLeft) R = g.w - sidePanelW - 44;
  double x = R - W, y = m.y + 8;
  if (const questPanelInfo q = questPanel(s, g); q.on) {
    // A quest panel in the banner's own top row sends the banner to its left. If that would cross
    // the map's left margin, it goes below the panel instead: with the map at x = 0, a panel at
    // 500 and W = 520, x would be -28.
    if (q.r.y <= m.y + 8.5) {
      x = q.r.x - W - 8;
      if (x < m.x + 8) {
        x = R - W;
        y = q.r.y + q.r.h + 8;
      }
    } else {
      x = R - W;
      y = q.r.y + q.r.h + 8;
    }
  }
  const rect box = coordBoxRect(s);
  // The coordinate box counts as wider by this much on both sides. The checks from here on only
  // move the banner down, so they must follow the quest panel's placing, and the bubble's comes
  // last because this one may push the banner to its height.
  const double widen = 6 + coordH + 8;
  if (y < coordBottom(s) + 8 && x < box.x + box.w + widen && x + W > box.x - widen) y = coordBottom(s) + 8;
  // The village bubble stands right of the box's bookmark button and lower
  // than the box: a banner that reaches under it moves below it, as the quest
  // panel does, so that the bubble never covers the banner's text.
  if (!bubbles(s).empty()) {
    const rect v = bubbleRect(s, 0);
    if (y < v.y + v.h + 8 && x < v.x + v.w + 8 && x + W > v.x - 8) y = v.y + v.h + 8;
  }
  b.r = {x, y, W, 30};
  return b;
}

bool eventCovers(playScene& s, int x, int y) {
  if (!s.g) return false;
  // Asks for the same rectangle that the drawing uses, so the covered area follows every shift of
  // the banner.
  const bannerInfo b = eventBanner(s, *s.g);
  return b.shown && b.r.has(x, y);
}

void newspaperGlyph(Image& dst, RGBA c, rect r) {
  const double x = r.x + (r.w - 22) / 2, y = r.y + (r.h - 18) / 2;
  strokeRect(dst, x, y, 22, 18, 2, c);
  fillRect(dst, x + 3, y + 3, 16, 4, c);
  for (double ly : {9.0, 12.0, 15.0}) fillRect(dst, x + 3, y + ly, 16, 1, c);
}

std::string countBadgeText(int n) { return n > 9 ? std::string("9+") : std::to_string(n); }

void countBadge(Image& dst, int n, bool unseen, rect r) {
  const float cx = static_cast<float>(r.x + r.w - 4), cy = static_cast<float>(r.y + 4);
  RGBA num{255, 243, 207, 255};
  if (unseen) {
    // Both discs have the same red here, so an unseen badge is one solid disc; otherwise the
    // larger disc shows as a gold ring around the dark one.
    vecDrawFilledCircle(dst, cx, cy, 10.5f, RGBA{192, 32, 24, 255}, true);
    vecDrawFilledCircle(dst, cx, cy, 9.f, RGBA{192, 32, 24, 255}, true);
  } else {
    vecDrawFilledCircle(dst, cx, cy, 10.5f, RGBA{216, 176, 74, 255}, true);
    vecDrawFilledCircle(dst, cx, cy, 9.f, RGBA{28, 21, 10, 255}, true);
    num = colGold;
  }
  const std::string t = countBadgeText(n);
  drawText(dst, t, cx - textWidth(t, 12) / 2, cy - 7, 12, num);
}

void drawEventBanner(playScene& s, Game& g, Image& dst) {
  // Must run before the return for a hidden banner: the first answer brings the zone size, without
  // which the banner would stay hidden and the poll would never start.
  tickEvents(s);
  const bannerInfo b = eventBanner(s, g);
  if (!b.shown) return;
  const rect r = b.r;
  const auto [mx, my] = cursorPos();
  const bool hover = r.has(mx, my);
  const int zone = eventZone(s);
  if (g.cfg.Mobile) {
    drawTex(dst, {r.x, r.y + 2, r.w, r.h}, texShadow);
    drawTex(dst, r, hover ? texBronzeHover : texBronze);
    newspaperGlyph(dst, colGold, r);
    countBadge(dst, static_cast<int>(eventsIn(s, zone).size()), eventsUnread(s, zone), r);
  } else {
    fillRect(dst, r.x, r.y, r.w, r.h, hover ? RGBA{102, 60, 20, 242} : RGBA{74, 44, 16, 230});
    strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
    const std::string mark = lang::T("worldevents.read_mark");
    // The text gives way to the mark: in a banner of 520 with a mark of 60 it is fitted into 436.
    drawText(dst, fit(b.text, 14, r.w - textWidth(mark, 12) - 24), r.x + 12, r.y + 7, 14, colText);
    drawText(dst, mark, r.x + r.w - 10 - textWidth(mark, 12), r.y + 9, 12, colGold);
  }
  if (kit.recording) kit.note("Event banner", r);
  if (clicked(r)) showGazette(s, zone);
}

// ---- the newspaper ----

void showGazette(playScene& s, int zone) {
  eventsState& e = eventsOf(s);
  // Each opening starts on the front page, whatever tab or coming event was left open.
  e.tab = 0;
  e.detail.clear();
  markEventsRead(s, zone);
  auto p = std::make_shared<playPop>();
  p->key = "events";
  p->title = zone <= 0 ? lang::T("worldevents.world_events") : lang::T("worldevents.zone_d_events", int64_t{zone});
  playScene* sp = &s;
  p->draw = [sp, zone](pane& pn) {
    // The state is looked up again at each draw, so new lists show in an open newspaper. A coming
    // event's page replaces the tabs, but only on the newspaper tab.
    eventsState& e = eventsOf(*sp);
    if (!e.detail.empty() && e.tab == 0) {
      drawComingPage(*sp, pn, zone);
      return;
    }
    drawEventTabs(*sp, pn);
    if (e.tab == 1) drawTimeline(*sp, pn, zone);
    else drawGazette(*sp, pn, zone);
  };
  s.pop = std::move(p);
}

std::string gazetteDate(int64_t unixSec) {
  static const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
  const std::time_t t = static_cast<std::time_t>(unixSec);
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::string(days[tm.tm_wday]) + ", " + std::to_string(tm.tm_mday) + " " + months[tm.tm_mon] + " " +
         std::to_string(tm.tm_year + 1900);
}

namespace {

std::string gazetteUpper(std::string t) {
  // The cast matters: toupper is undefined for negative values, which bytes above 127 give where
  // char is signed.
  for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

}  // namespace

void drawGazette(playScene& s, pane& p, int zone) {
  const std::string title = s.w.Name.empty() ? lang::T("worldevents.the_world_gazette")
                                             : lang::T("worldevents.the_s_gazette", s.w.Name);
  p.text(gazetteUpper(title), 26, colGold);
  const std::string where = zone <= 0 ? lang::T("worldevents.events_in_the_world")
                                      : lang::T("worldevents.events_in_zone_d", int64_t{zone});
  p.dim(where + "  -  " + gazetteDate(eventsWallMs() / 1000));
  p.gap(4);
  // Without running events the page still lists the coming ones and keeps the leaderboards button.
  const std::vector<json> evs = eventsIn(s, zone);
  if (!evs.empty()) {
    for (const auto& ev : evs) {
      drawEventCard(s, p, ev, zone);
      p.gap(10);
    }
    drawComing(s, p, zone);
    p.gap(12);
    if (p.button(lang::T("worldevents.event_leaderboards"))) openEventBoardsFor(s, "");
    p.gap(6);
    p.dim(lang::T("worldevents.events_are_run_by_admins"));
    return;
  }
  p.gap(10);
  p.text(lang::T("worldevents.no_event_is_on"), 14, colText);
  drawComing(s, p, zone);
  p.gap(6);
  if (p.button(lang::T("worldevents.event_leaderboards"))) openEventBoardsFor(s, "");
}

// ---- read marks ----

std::string markKey(playScene& s, const std::string& id) {
  std::string user = s.g ? s.g->sess.Username : std::string();
  // Lower case makes the marks independent of how the name was typed. World w3, user Player1 and
  // event e9 give "w3|player1|e9", so each world and player has separate marks.
  for (auto& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s.w.ID + "|" + user + "|" + id;
}

void loadEventsRead(playScene& s) {
  eventsState& e = eventsOf(s);
  if (e.read) return;
  // Filled even without a game, so that callers may dereference e.read after this call. The
  // settings are read just once per state.
  e.read.emplace();
  if (s.g) *e.read = loadPrefs(s.g->cfg.StateDir).EventsRead;
}

bool eventsUnread(playScene& s, int zone) {
  loadEventsRead(s);
  const eventsState& e = eventsOf(s);
  for (const auto& ev : eventsIn(s, zone))
    if (!e.read->count(markKey(s, inv::str(ev, "id")))) return true;
  return false;
}

void markEventsRead(playScene& s, int zone) {
  loadEventsRead(s);
  eventsState& e = eventsOf(s);
  bool fresh = false;
  for (const auto& ev : eventsIn(s, zone)) {
    // An existing mark stays as it is and reports added = false. The settings are written only if
    // at least one event was new.
    auto [it, added] = e.read->emplace(markKey(s, inv::str(ev, "id")), true);
    fresh = fresh || added;
  }
  if (!fresh || !s.g) return;
  // As every writer of the settings does: load, set this field, save.
  prefs p = loadPrefs(s.g->cfg.StateDir);
  p.EventsRead = *e.read;
  p.save(s.g->cfg.StateDir);
}

std::string untilWords(int64_t ms, int64_t nowMs) {
  // Whole seconds, rounded toward zero: 61500 ms ahead counts as 61 s, and 999 ms ahead is already
  // "any moment".
  const int64_t secs = (ms - nowMs) / 1000;
  return secs > 0 ? fmtDur(secs) : lang::T("worldevents.any_moment");
}

}  // namespace qm::desk
