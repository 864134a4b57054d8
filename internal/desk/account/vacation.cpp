/*
 * Shows a player's vacation state, lets them read the rules, pick a start and a length, and ask
 * for a vacation or cancel one. reload, request and cancel send their call in the background; a
 * good answer goes through setVacation, which stores the record and fits pick and days to its
 * limits. draw chooses what to show from that record, and its buttons change the fields or start
 * the next call. An answer is dropped when the session's token has changed since the call was
 * sent. Times stay in milliseconds since 1970 and become UTC or local text for display.
 */
#include "internal/desk/account/vacation.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <expected>
#include <functional>
#include <utility>

#include "core/auth/client.h"
#include "internal/desk/account/account.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto vacationTimeout = std::chrono::seconds(30);
constexpr int64_t vacDayMs = 86'400'000, vacHourMs = 3'600'000;
// How far ahead a start may lie, counted from the record's NowMS and not from this computer's
// clock.
constexpr int64_t thirtyDaysMs = 30 * vacDayMs;

constexpr const char* vacMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* vacDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

int64_t vacNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Rounds down for negative a too, where plain division would round toward zero: -1 by 1000 gives
// -1, not 0, so a time just before 1970 falls in the right second. b must be positive.
int64_t vacFloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The broken-down time of ms in UTC or this computer's zone, with the zone's abbreviation.
struct tm brokenAt(int64_t ms, bool local, std::string& zone) {
  time_t t = static_cast<time_t>(vacFloorDiv(ms, 1000));
  struct tm tm {};
  // When the local conversion fails, the code falls through to UTC and the zone says so. The
  // abbreviation is copied into a string, so the caller does not depend on the pointer in tm.
  if (local && localtime_r(&t, &tm)) {
    zone = tm.tm_zone ? tm.tm_zone : "";
    return tm;
  }
  gmtime_r(&t, &tm);
  zone = "UTC";
  return tm;
}

void vacBack(Game& g) { backToAccount(g); }

using vacAnswer = std::expected<auth::Vacation, auth::Error>;

// The content writer: the scrolled vacColumn of texts and buttons.
struct vacColumn {
  Image& dst;
  vacationScene& s;
  double x, top, w, areaTop, areaBottom;
  double y;  // the next line's top, before the scroll
  double cy() const { return y - s.scroll; }

  void text(std::string_view t, double size, RGBA c) {
    for (const std::string& line : wrap(t, size, w)) {
      const double ly = cy();
      // A line shows once its top is above the area's foot.
      if (ly + size + 5 > areaTop - 4 && ly < areaBottom) drawText(dst, line, x, ly, size, c);
      y += size + 5;
    }
  }
  void gap(double n) { y += n; }
  // A content-wide button; kind "red" for the red colours.
  bool wide(const std::string& key, std::string_view label, bool enabled, bool red, double h = 42, double step = 52) {
    // The rectangle is taken before y moves on. A button wholly outside the area takes up its step
    // but is neither drawn, recorded in drawn nor pressable; one partly inside is drawn whole.
    const rect r{x, cy(), w, h};
    y += step;
    if (r.y + r.h < areaTop || r.y > areaBottom) return false;
    s.drawn.emplace_back(key, r);
    return red ? redButton(dst, r, label, enabled) : button(dst, r, label, enabled);
  }
};

}  // namespace

// Built once and shared. draw hands these exact sentences to lang::Of and adds the dash
// afterwards, so changing a text here also changes what is passed for translation.
const std::vector<std::string>& vacRules() {
  static const std::vector<std::string> rules = {
      "A vacation starts at the day and hour you pick, at least 3 full days and at most 30 days from now (on the "
      "hour, UTC), and lasts the number of full days you choose, from 1 to 10, one after the other. You must confirm "
      "it by the link in the email we send you, within 24 hours: without that it never starts.",
      "You can cancel it before it starts. Once it has started it cannot be ended early, not even by you.",
      "All your towns, in every world you are in, are frozen and hidden: nobody can see them, enter them or touch "
      "anything inside, and the castle areas with their 2-tile buffer zone are covered by fog.",
      "Only your own units can stay in your town: units of other players, empire members and allies are moved out to "
      "the nearest free space when it starts.",
      "None of your timers run: no resources are collected, no research completes, no buildings go on being built. "
      "Whatever is in progress goes on where it was when you come back. Taxes stop too.",
      "Your market trades are cancelled and given back in full, with no penalty, and your market listings are hidden "
      "from everyone until you return.",
      "Troops of yours that are outside your castle areas can still be attacked. Moves they were already making go "
      "on.",
      "You cannot do anything in a world: no play, no mail, messages, forum or chat. Only Account settings (and "
      "deleting your account) stay open. What is sent to you waits for your return.",
      "After a vacation there is a cooldown before the next one: 30 days for every day you took, counted from when it "
      "ends, and never more than 180 days.",
  };
  return rules;
}

// For example, 0 with local false gives "Thu 1 Jan 1970, 00:00 UTC". Day and month names come from
// the tables above, not from the C locale; tm counts months from 0 and years from 1900.
std::string vacTime(int64_t ms, bool local) {
  std::string zone;
  const struct tm tm = brokenAt(ms, local, zone);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %d %s %d, %02d:%02d", vacDays[tm.tm_wday % 7], tm.tm_mday, vacMonths[tm.tm_mon % 12],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  std::string out = buf;
  if (!zone.empty()) out += " " + zone;
  return out;
}

std::string vacZoneName(bool local) {
  if (!local) return lang::T("scene_vacation.utc");
  // The offset is the one in force now, so with daylight saving it can differ from the offset of a
  // vacation time shown beside it.
  time_t t = static_cast<time_t>(vacNowMs() / 1000);
  struct tm tm {};
  localtime_r(&t, &tm);
  // Seconds east of UTC: 19800 gives 5 and 30, and -12600 gives -3 and 30.
  const long off = tm.tm_gmtoff;
  // Whole hours toward zero with their sign; the minutes left without one.
  return lang::T("scene_vacation.your_local_time_s_utc_d", std::string(tm.tm_zone ? tm.tm_zone : ""), int(off / 3600),
                 int(std::labs(off % 3600) / 60));
}

// Shows the two largest units and cuts off the rest: 1 day, 2 hours and 59 minutes gives the days
// and hours alone. Under an hour the minutes stand by themselves, and the last minute shows as 0.
// An end that is reached or past gives the no-time text.
std::string vacRemaining(int64_t ms, int64_t now) {
  const int64_t d = ms - now;
  if (d <= 0) return lang::T("scene_vacation.no_time");
  const int64_t H = d / vacHourMs, days = H / 24, hours = H % 24, minutes = (d / 60000) % 60;
  if (days > 0) return lang::N("time.day", days, days) + " " + lang::N("time.hour", hours, hours);
  if (hours > 0) return lang::N("time.hour", hours, hours) + " " + lang::N("time.minute", minutes, minutes);
  return lang::N("time.minute", minutes, minutes);
}

std::string vacRemaining(int64_t ms) { return vacRemaining(ms, vacNowMs()); }

// Uses this computer's zone, as the note has no switch for it. An account without a record counts
// as ending at 0, which vacRemaining treats as past.
std::string vacationNote(const auth::Account& a) {
  const int64_t end = a.Vacation ? a.Vacation->EndAt : 0;
  return lang::T("scene_vacation.you_are_on_vacation_until_s_s", vacTime(end, true), vacRemaining(end));
}

// The first load starts here, so the scene opens with loading set and draw shows its loading text
// until the answer is in.
std::unique_ptr<vacationScene> newVacationScene(Game& g) {
  auto s = std::make_unique<vacationScene>();
  s->local = true;
  s->reload(g);
  return s;
}

// Takes in a new record: the copy in g.me is brought into line, then the choices are fitted to its
// limits. Call it again for every record that arrives, since the limits may have moved.
void vacationScene::setVacation(Game& g, std::optional<auth::Vacation> rec) {
  v = std::move(rec);
  // With ID 0 there is no account record to update. A "none" state is stored as no vacation at
  // all, so code that looks at g.me.Vacation need not know that state.
  if (g.me.ID != 0) {
    if (!v || v->State == "none") {
      g.me.Vacation.reset();
    } else {
      g.me.Vacation = v;
    }
  }
  if (!v) return;
  // 0 means nothing picked yet. A start that has become too early is pulled up to the earliest
  // one, while a later choice is kept.
  if (pick == 0 || pick < v->MinStartMS) pick = v->MinStartMS;
  // Limits of 0 or less count as 1. With 1 to 10 allowed, an unset length becomes 7; with at most
  // 5 it becomes 5. The outer min has the last word should the lower limit exceed the upper.
  const int hi = v->MaxDays <= 0 ? 1 : v->MaxDays, lo = v->MinDays <= 0 ? 1 : v->MinDays;
  if (days == 0) days = std::min(hi, 7);
  days = std::min(hi, std::max(days, lo));
}

void vacationScene::reload(Game& g) {
  loading = true;
  inBackground<vacationScene, vacAnswer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token](std::stop_token stop) {
        return auth::Client{login, clientVersion}.GetVacation(auth::Ctx::withTimeout(vacationTimeout, stop), token);
      },
      [token = g.sess.Token](Game& g, vacationScene& s, vacAnswer r) {
        // Cleared before the token check: even an answer that is then dropped has ended the call,
        // and the buttons stay disabled while loading is set.
        s.loading = false;
        // The session was switched meanwhile, so this record belongs to another account and must
        // not reach g.me.
        if (g.sess.Token != token) return;
        if (!r) {
          s.status = lang::T("scene_vacation.could_not_load_your_vacation_s", friendly(r.error()));
          s.bad = true;
          return;
        }
        s.setVacation(g, std::move(*r));
      });
}

void vacationScene::request(Game& g) {
  loading = true;
  status.clear();
  inBackground<vacationScene, vacAnswer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token, start = pick, n = days](std::stop_token stop) {
        return auth::Client{login, clientVersion}.RequestVacation(auth::Ctx::withTimeout(vacationTimeout, stop), token,
                                                                  start, n);
      },
      [token = g.sess.Token](Game& g, vacationScene& s, vacAnswer r) {
        s.loading = false;
        if (g.sess.Token != token) return;
        if (!r) {
          s.status = lang::T("scene_vacation.could_not_ask_for_the_vacation_s", friendly(r.error()));
          s.bad = true;
          return;
        }
        // A success that brought no record of the request tells nothing of
        // where the link went: the record is read again instead.
        if (r->State.empty()) return s.reload(g);
        // Copied rather than moved, because the address in r is still needed for the message
        // below.
        s.setVacation(g, *r);
        s.status = lang::T("scene_vacation.we_sent_a_link_to_s_open", trimmed(r->Email));
        s.bad = false;
      });
}

void vacationScene::cancel(Game& g) {
  loading = true;
  // Closes the question at once; if the call fails, the player starts again from the first cancel
  // button.
  confirming = false;
  status.clear();
  inBackground<vacationScene, vacAnswer>(
      g, this, life,
      [login = g.sess.LoginURL, token = g.sess.Token](std::stop_token stop) {
        return auth::Client{login, clientVersion}.CancelVacation(auth::Ctx::withTimeout(vacationTimeout, stop), token);
      },
      [token = g.sess.Token](Game& g, vacationScene& s, vacAnswer r) {
        s.loading = false;
        if (g.sess.Token != token) return;
        if (!r) {
          s.status = lang::T("scene_vacation.could_not_cancel_s", friendly(r.error()));
          s.bad = true;
          return;
        }
        // Forgets the old start, so setVacation begins again at the earliest one the new record
        // allows.
        s.pick = 0;
        s.setVacation(g, std::move(*r));
        s.status = lang::T("scene_vacation.the_vacation_was_cancelled_we_emailed");
        s.bad = false;
      });
}

void vacationScene::update(Game& g) {
  kit.update();
  if (keyJust(engine::Key::Escape)) vacBack(g);
}

// At most 660 wide, with 16 px left on both sides of a narrow window: a width of 1000 puts it at x
// 170, a width of 400 makes it 368 wide at x 16. On mobile it is 52 px shorter.
rect vacationScene::panel(const Game& g) const {
  const double P = std::min(660.0, g.w - 32.0);
  const double h = g.cfg.Mobile ? g.h - 84.0 : g.h - 32.0;
  return {std::floor((g.w - P) / 2), 16, P, h};
}

rect vacationScene::back(const Game& g) const {
  const rect p = panel(g);
  return {p.x + 30, p.y + p.h - 48, p.w - 60, 40};
}

// Knows the buttons of the last draw alone. One that was scrolled out of view then, or a key not
// in use, gives an empty rectangle.
rect vacationScene::buttonAt(const std::string& key) const {
  for (const auto& [k, r] : drawn)
    if (k == key) return r;
  return {};
}

// Draws and handles the presses in one pass, so a button's action takes effect in the middle of
// the frame. The content is laid out first, then the scroll is limited by its height, and the
// message and the back button come last, outside the scrolled area.
void vacationScene::draw(Game& g, Image& dst) {
  drawn.clear();
  const rect p = panel(g);
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_vacation.vacation_mode"), p, 36, 30, colGold);

  // The message line sits in the content area's foot: the content stops
  // above it rather than running under it.
  const auto statusLines = v && !status.empty() ? wrap(status, 14, p.w - 60) : std::vector<std::string>{};
  // Two message lines take 40 px off the area. The lines are a copy made before the buttons run,
  // so a press that clears status does not disturb this frame. Without a record the message is
  // drawn as content instead.
  const double statusRoom = statusLines.empty() ? 0 : 18 * double(statusLines.size()) + 4;
  // Without a message the area ends 12 px above the back button, whose place is counted from the
  // panel's foot.
  const double areaTop = 82, areaH = p.h - 126 - statusRoom, areaBottom = areaTop + areaH;
  vacColumn c{dst, *this, p.x + 30, areaTop, p.w - 60, areaTop, areaBottom, areaTop};
  const rect area{p.x, areaTop, p.w, areaH};
  {
    auto [mx, my] = pointer();
    // The wheel moves the content while the pointer is over the area; the new offset is limited at
    // the end of draw, once the content's height is known.
    if (area.has(mx, my)) scroll -= 40 * inScroll(40);  // notches of 40 px
  }

  auto rules = [&] {
    c.text(lang::Of("While you are on vacation:"), 16, colGold);
    for (const std::string& r : vacRules()) c.text("- " + lang::Of(r), 14, colText);
    c.gap(10);
  };
  // The switch acts at once: times drawn after it in the same frame already use the other zone.
  auto zoneSwitch = [&] {
    const std::string other = local ? lang::T("scene_vacation.utc") : lang::T("scene_vacation.your_local_time");
    if (c.wide("zone", lang::T("scene_vacation.showing_times_in_s_press_to_switch", vacZoneName(local), other), true,
               false))
      local = !local;
  };

  // A return in here leaves this block alone; draw still goes on to the scroll, the message and
  // the back button.
  auto stateBlock = [&] {
    const auth::Vacation& r = *v;
    if (r.State == "scheduled") {
      c.text(lang::T("scene_vacation.your_vacation_is_scheduled_it_starts_s", vacTime(r.StartAt, local),
                     vacTime(r.EndAt, local)),
             16, colGood);
      c.text(lang::T("scene_vacation.confirmed_by_email_s_you_can_cancel", vacTime(r.VerifiedAt, local)), 14, colDim);
      zoneSwitch();
      // Cancelling takes two presses: the first sets confirming, which swaps the button for the
      // question, and "yes" sends the call. While a call runs "yes" is disabled, but "no" still
      // works.
      if (confirming) {
        c.text(lang::T("scene_vacation.do_you_really_want_to_cancel"), 15, colGold);
        if (c.wide("yes", lang::T("scene_vacation.yes_cancel_my_vacation"), !loading, true)) cancel(g);
        if (c.wide("no", lang::T("scene_vacation.no_keep_it"), true, false)) confirming = false;
      } else if (c.wide("cancel", lang::T("scene_vacation.cancel_my_vacation"), !loading, true)) {
        confirming = true;
      }
    } else if (r.State == "awaiting_email") {
      c.text(lang::T("scene_vacation.your_request_is_waiting_for_you_to", r.Email, vacTime(r.ExpiresAt, local)), 15,
             colGold);
      c.text(lang::T("scene_vacation.it_would_start_s", vacTime(r.StartAt, local)), 14, colDim);
      zoneSwitch();
      if (confirming) {
        c.text(lang::T("scene_vacation.cancel_this_request_we_will_email"), 15, colGold);
        if (c.wide("yes", lang::T("scene_vacation.yes_cancel_the_request"), !loading, true)) cancel(g);
        if (c.wide("no", lang::T("scene_vacation.no_keep_waiting"), true, false)) confirming = false;
      } else if (c.wide("cancel", lang::T("scene_vacation.cancel_the_request"), !loading, true)) {
        confirming = true;
      }
    } else if (r.State == "active") {
      c.text(lang::T("scene_vacation.you_are_on_vacation_until_s_s_2", vacTime(r.EndAt, local), vacRemaining(r.EndAt)),
             16, colGood);
      c.text(lang::T("scene_vacation.it_started_s_it_cannot_be_ended", vacTime(r.StartedAt, local)), 14, colDim);
      zoneSwitch();
    } else {
      if (!r.History.empty())
        c.text(lang::T("scene_vacation.your_last_vacation_started_s_one_vacation",
                       vacTime(r.History.front().StartedAt, local)),
               14, colDim);
      if (!r.CanRequest) return;
      // The earliest start lies beyond the 30 days a start may be ahead, so there is no valid
      // choice to offer and the picker is left out.
      if (r.MinStartMS > r.NowMS + thirtyDaysMs) {
        c.text(lang::T("scene_vacation.still_cooling_down_s", vacTime(r.MinStartMS, local)), 15, colGold);
        zoneSwitch();
        return;
      }
      c.text(lang::T("scene_vacation.choose_when_your_vacation_starts_it"), 15, colText);
      zoneSwitch();
      c.text(lang::T("scene_vacation.start_s", vacTime(pick, local)), 18, colGold);
      c.text(lang::T("scene_vacation.ends_s", vacTime(pick + int64_t(days) * vacDayMs, local)), 15, colDim);
      c.text(lang::T("scene_vacation.length_s", lang::N("time.day", days, days)), 18, colGold);
      // Length times the rate, held to the maximum: 7 days at 30 each would be 210, which a
      // maximum of 180 cuts to 180. Rate and maximum count as at least 1.
      const int cool = std::min(std::max(r.CoolMaxDays, 1), days * std::max(r.CoolPerDay, 1));
      c.text(lang::T("scene_vacation.cooldown_after_s_s_s", lang::N("time.day", cool, cool), r.CoolPerDay,
                     r.CoolMaxDays),
             14, colDim);
      // Two rows of small buttons, each drawn when its row shows.
      auto row = [&](const std::vector<std::pair<std::string, std::pair<std::string, bool>>>& bs) -> int {
        // The buttons share the width with 10 px between them: at 600 px, two are 295 wide and
        // four are 142.5. The result is the index of the pressed one, or -1 for none or a row out
        // of view.
        const double n = double(bs.size()), bw = (c.w - 10 * (n - 1)) / n, y = c.cy();
        c.y += 52;
        if (y + 40 < areaTop || y > areaBottom) return -1;
        for (std::size_t i = 0; i < bs.size(); ++i) {
          const rect br{c.x + (bw + 10) * double(i), y, bw, 40};
          drawn.emplace_back(bs[i].first, br);
          if (button(dst, br, bs[i].second.first, bs[i].second.second)) return int(i);
        }
        return -1;
      };
      // The same floor of 1 as in setVacation, so the two buttons stop at the limits days was
      // fitted to.
      const int lo = std::max(r.MinDays, 1), hi = std::max(r.MaxDays, 1);
      switch (row({{"shorter", {lang::T("scene_vacation.one_day_shorter"), days > lo && !loading}},
                   {"longer", {lang::T("scene_vacation.one_day_longer"), days < hi && !loading}}})) {
        case 0: --days; break;
        case 1: ++days; break;
        default: break;
      }
      const int64_t latest = r.NowMS + thirtyDaysMs;
      // A step is offered when it lands between the earliest and the latest start, both included.
      // With pick at the earliest, both backward steps are disabled.
      auto can = [&](int64_t d) { return !loading && pick + d >= r.MinStartMS && pick + d <= latest; };
      // In the order of the buttons below, because the index of the pressed one selects the step;
      // change both together.
      const int64_t moves[] = {-vacDayMs, vacDayMs, -vacHourMs, vacHourMs};
      const int hit = row({{"day-", {lang::T("scene_vacation.day"), can(-vacDayMs)}},
                           {"day+", {lang::T("scene_vacation.day_2"), can(vacDayMs)}},
                           {"hour-", {lang::T("scene_vacation.hour"), can(-vacHourMs)}},
                           {"hour+", {lang::T("scene_vacation.hour_2"), can(vacHourMs)}}});
      if (hit >= 0) pick += moves[hit];
      if (c.wide("request", lang::T("scene_vacation.request_this_vacation_we_email_a"),
                 !loading && pick >= r.MinStartMS, false)) {
        request(g);
      }
    }
  };

  if (!v) {
    if (loading) {
      drawText(dst, lang::T("scene_vacation.loading"), c.x, c.cy(), 15, colDim);
      c.y += 20;
    } else {
      for (const std::string& line : wrap(status, 15, c.w)) {
        drawText(dst, line, c.x, c.cy(), 15, colBad);
        c.y += 20;
      }
    }
  } else {
    if (v->State != "none") {
      // Every state but "none" (an unknown one too, drawn as "none"): its
      // block, then the rules, without the step of reading them first.
      stateBlock();
      c.gap(10);
      rules();
    } else if (agreed || !v->CanRequest) {
      // "none" with the rules accepted, or with no request possible, goes straight to the block;
      // otherwise the rules come first and the agree button sets agreed. That is a field of the
      // scene, so it holds until "again" clears it.
      stateBlock();
      if (v->CanRequest && c.wide("again", lang::T("scene_vacation.read_the_rules_again"), true, false, 36, 46))
        agreed = false;
    } else {
      rules();
      const rect r{c.x, c.cy(), c.w, 42};
      c.y += 52;
      if (r.y >= areaTop && r.y + r.h <= areaBottom + 60) {
        drawn.emplace_back("agree", r);
        if (button(dst, r, lang::T("scene_vacation.i_have_read_this_choose_a"), true)) agreed = true;
      }
    }
  }

  // The scroll: within the content, at 0 when it fits.
  const double content = c.y - areaTop;
  scroll = std::clamp(scroll, 0.0, std::max(0.0, content - areaH + 10));

  if (!statusLines.empty()) {
    const auto& lines = statusLines;
    // The last line keeps a fixed place above the back button and earlier ones stack upward, into
    // the room taken off the area above.
    double ly = p.y + p.h - 78 - 18 * double(lines.size() - 1);
    for (const std::string& line : lines) {
      drawText(dst, line, p.x + 30, ly, 14, bad ? colBad : colDim);
      ly += 18;
    }
  }
  if (button(dst, back(g), lang::T("scene_vacation.back"), true)) {
    // The kit's frame is closed on this way out as well, and before vacBack, after which nothing
    // of the scene is used.
    kit.endFrame();
    return vacBack(g);
  }
  kit.endFrame();
}

}  // namespace qm::desk
