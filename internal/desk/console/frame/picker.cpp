/*
 * Draws a date and time picker and applies its clicks to one dtPicker while it draws. drawDT
 * prints the label and the sentence, then shows either the closed form's buttons or drawCalendar,
 * which lays out the month grid and two steppers. The month shown (view) and the chosen moment (t)
 * move apart: the arrows change only view, and a click on a day joins view's month with t's time
 * of day. Dates are worked out from whole UTC days, so no time zone or daylight saving enters.
 */
#include "internal/desk/console/frame/picker.h"

#include <fmt/core.h>

#include <array>

#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/start/texts.h"

namespace qm::desk {
namespace {

using namespace std::chrono;

constexpr std::array<const char*, 7> kWeekdayShort = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthShort = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kMonthLong = {"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};
// The column heads run from Monday to match monthLead, while kWeekdayShort runs from Sunday
// because c_encoding gives 0 for it.
constexpr std::array<const char*, 7> kGridDays = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

utcTime firstOfMonth(utcTime t) {
  year_month_day d{floor<days>(t)};
  return utcTime{sys_days{d.year() / d.month() / 1}};
}

// The moment's time of day (hours and minutes), and the moment with another.
hh_mm_ss<seconds> timeOf(utcTime t) { return hh_mm_ss<seconds>{t - floor<days>(t)}; }
// Rebuilds t from its midnight, so the date and the seconds stay. h and m must be in range
// already: an h of 24 would land on the next day.
utcTime withTime(utcTime t, int h, int m) {
  return utcTime{floor<days>(t)} + hours(h) + minutes(m) + timeOf(t).seconds();
}

// The second modulo is needed because % keeps the sign of v: wrapped(-1, 24) is (-1 + 24) % 24 =
// 23, and wrapped(63, 60) is 3.
int wrapped(int v, int wrap) { return ((v % wrap) + wrap) % wrap; }

// value was read before the buttons run, so a click changes d at once but the cell shows the old
// number until the next frame.
void stepper(pane& p, dtPicker& d, std::string_view name, int value, bool hour) {
  int step = hour ? 1 : 5;
  if (notedButton(p, "-", fmt::format("{} -", name))) hour ? d.stepHour(-step) : d.stepMinute(-step);
  rect c = p.place(50, 30);
  if (p.vis(c)) {
    fillRect(p.dst, c.x, c.y, c.w, c.h, colPanel2);
    strokeRect(p.dst, c.x, c.y, c.w, c.h, 1, colLine);
    centred(p.dst, fmt::format("{:02}", value), c, c.y + 5, 17, colText);
  }
  if (notedButton(p, "+", fmt::format("{} +", name))) hour ? d.stepHour(step) : d.stepMinute(step);
  // The stepper's name is a small dim word beside its "+".
  rect l = p.place(textWidth(name, 13) + 4, 30);
  if (p.vis(l)) drawText(p.dst, name, l.x, l.y + 7, 13, colDim);
}

void drawCalendar(pane& p, dtPicker& d, utcTime now) {
  year_month_day v{floor<days>(d.view)};
  p.nl();
  if (notedButton(p, "<", "month <")) d.moveView(-1);
  rect m = p.place(170, 30);
  if (p.vis(m))
    centred(p.dst, fmt::format("{} {}", kMonthLong[unsigned(v.month()) - 1], int(v.year())), m, m.y + 6, 15, colGold);
  if (notedButton(p, ">", "month >")) d.moveView(1);
  p.nl();
  v = year_month_day{floor<days>(d.view)};  // the buttons may have moved it

  rect head = p.place(7 * 38, 20);
  for (int i = 0; i < 7; ++i)
    if (p.vis(head)) centred(p.dst, kGridDays[i], {head.x + 38.0 * i, head.y, 38, 20}, head.y + 2, 12, colDim);
  p.nl();

  int lead = monthLead(d.view);
  unsigned len = unsigned((v.year() / v.month() / last).day());
  // Adding 6 rounds the division up: March 2026 has lead 6 and 31 days, so (6 + 31 + 6) / 7 = 6
  // rows.
  int rows = (lead + int(len) + 6) / 7;
  rect grid = p.place(7 * 38, 28.0 * rows);
  year_month_day chosen{floor<days>(d.t)};
  for (unsigned day = 1; day <= len; ++day) {
    // The cell's index from the grid's top left: with lead 6, day 1 is cell 6 (row 0, last column)
    // and day 2 is cell 7 (row 1, first column).
    int at = lead + int(day) - 1;
    rect c{grid.x + 38.0 * (at % 7), grid.y + 28.0 * (at / 7), 38, 28};
    utcTime start = d.view + days(day - 1);
    bool past = dayPast(start, now);
    if (p.vis(c)) {
      // Whole dates are compared, so the same day number in another month is not marked.
      bool isChosen = d.set && chosen == year_month_day{floor<days>(start)};
      fillRect(p.dst, c.x, c.y, c.w, c.h, isChosen ? colGoodBg : colPanel2);
      strokeRect(p.dst, c.x, c.y, c.w, c.h, 1, colLine);
      centred(p.dst, std::to_string(day), c, c.y + 5, 14, past ? colDim : colText);
    }
    kit.note(fmt::format("day {}", day), c);
    if (!past && p.hit(c)) d.pickDay(day);
  }
  p.gap(6);
  p.dim("Time (UTC)");
  p.nl();
  auto tod = timeOf(d.t);
  stepper(p, d, "hour", int(tod.hours().count()), true);
  stepper(p, d, "minute", int(tod.minutes().count()), false);
  p.gap(4);
  if (notedButton(p, "Done", "Done", true, "good")) d.open = false;
  // clear resets every field, open among them, so this closes the calendar too.
  if (notedButton(p, "Clear the date", "Clear the date")) d.clear();
}

}  // namespace

std::string dtText(utcTime t) {
  auto day = floor<days>(t);
  year_month_day d{day};
  weekday wd{day};
  auto tod = timeOf(t);
  return fmt::format("{} {} {} {}, {:02}:{:02} UTC", kWeekdayShort[wd.c_encoding()], unsigned(d.day()),
                     kMonthShort[unsigned(d.month()) - 1], int(d.year()), tod.hours().count(), tod.minutes().count());
}

// iso_encoding numbers Monday 1 to Sunday 7, hence the - 1.
int monthLead(utcTime first) { return int(weekday{floor<days>(first)}.iso_encoding()) - 1; }

// The whole last minute counts as the day, so that today is never past.
bool dayPast(utcTime day, utcTime now) { return floor<days>(day) + days(1) <= now; }

void dtPicker::start() {
  if (!set) {
    // At 10:37 on 31 January this gives 1 February 10:37, cut to 10:00, then 11:00. The result is
    // more than 24 hours ahead even when now is a whole hour.
    t = floor<hours>(utcNow() + hours(24)) + hours(1);
    set = true;
  }
  view = firstOfMonth(t);
  open = true;
}

std::string dtPicker::summary(utcTime now) const {
  if (!set) return "No open date: the world stays paused until a SuperAdmin opens it.";
  std::string d = dtText(t);
  if (t <= now) return "The date " + d + " has passed: choose a later one.";
  return fmt::format("Opens {} (in {}).", d, fmtDur((t - now).count()));
}

void dtPicker::stepHour(int delta) {
  auto tod = timeOf(t);
  t = withTime(t, wrapped(int(tod.hours().count()) + delta, 24), int(tod.minutes().count()));
}

void dtPicker::stepMinute(int delta) {
  auto tod = timeOf(t);
  t = withTime(t, int(tod.hours().count()), wrapped(int(tod.minutes().count()) + delta, 60));
}

// Adding months carries over the year's end and keeps the day number; day 1 exists in every month,
// so the new date is valid.
void dtPicker::moveView(int months) {
  year_month_day v{floor<days>(view)};
  view = utcTime{sys_days{(v.year() / v.month() / 1) + std::chrono::months(months)}};
}

// Relies on view being midnight of the first. A day beyond the month's length would spill into the
// next month; the grid offers none.
void dtPicker::pickDay(unsigned day) {
  auto tod = t - floor<days>(t);
  t = view + days(day - 1) + tod;
}

void drawDT(pane& p, dtPicker& d, std::string_view label, std::string_view help, std::string_view err) {
  utcTime now = utcNow();
  p.nl();
  p.text(label, 14, colText);
  if (!help.empty()) p.dim(help);
  p.text(d.summary(now), 14, d.set && d.t <= now ? colBad : colText);
  if (!d.open) {
    p.nl();
    // The label changes with d.set but the noted name stays the same. A click opens the calendar
    // from the next frame on, as this one is already drawing the closed form.
    if (notedButton(p, d.set ? "Change date and time..." : "Set date and time...", "dt.start")) d.start();
    if (d.set && notedButton(p, "Clear the date", "Clear the date")) d.clear();
    if (!err.empty()) {
      p.nl();
      p.bad(err);
    }
    return;
  }
  drawCalendar(p, d, now);
}

}  // namespace qm::desk
