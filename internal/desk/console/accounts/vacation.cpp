/*
 * Shows an account's vacation to staff and sends their changes of it to the server. Each draw
 * decodes the vacation from the profile again and picks rows and buttons by its State. A pressed
 * button goes through the same chain: the right to make changes, the typed fields, a question, and
 * a POST once that is confirmed. Refusals go into the tab's msg and msgBad, the line drawn under
 * the buttons, and the reply's outcome is directed there too. Times are held as milliseconds since
 * 1970, and a typed end is read as UTC.
 */
#include "internal/desk/console/accounts/vacation.h"

#include <fmt/core.h>

#include <cctype>
#include <chrono>

#include "internal/desk/console/accounts/maychange.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kVacationTimeout{45};
constexpr const char* kEndBox = "u.vac.end";
// Both forms of the window, for a confirmed vacation and for a waiting request, draw their reason
// box under this name, and vacationReason reads it back from there.
constexpr const char* kReasonBox = "u.vac.reason";

// Zero or less stands for a step that has not happened, so it does not show as a date in 1970.
std::string timeOrNever(std::int64_t ms) { return ms > 0 ? fmtMs(static_cast<double>(ms)) : "never"; }

// n digits of t from at, as a number; -1 when one is not a digit.
int digits(std::string_view t, std::size_t at, std::size_t n) {
  // Checked first so that the loop never reads past the end. Signs and blanks are refused like
  // letters, which leaves -1 free to mean failure.
  if (at + n > t.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    // isdigit is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return -1;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

}  // namespace

// Without an object v keeps its default values, and drawVacation treats an empty State like
// "none".
auth::Vacation vacationOf(const json& prof) {
  auth::Vacation v;
  const json& j = inv::key(prof, "vacation");
  if (j.is_object()) auth::from_json(j, v);
  return v;
}

// A request still waiting for its email link gets no tag.
std::optional<std::string> vacationTagText(const json& prof) {
  auth::Vacation v = vacationOf(prof);
  if (v.State == "active") return "ON VACATION until " + fmtMs(static_cast<double>(v.EndAt));
  if (v.State == "scheduled") return "VACATION scheduled " + fmtMs(static_cast<double>(v.StartAt));
  return std::nullopt;
}

std::expected<std::int64_t, std::string> parseVacationEnd(std::string_view text) {
  const std::string_view t = trimSpace(text);
  // The shortest valid text has 15 characters: ten for the date, a blank, one hour digit, the
  // colon and two minute digits. Testing the length first makes the fixed positions 4, 7 and 10
  // exist.
  auto refused = std::unexpected(std::string("Write the new end as YYYY-MM-DD HH:MM in UTC, like 2026-11-10 15:00."));
  // YYYY-MM-DD, a blank, H or HH, ":", MM, and nothing after.
  if (t.size() < 15 || t[4] != '-' || t[7] != '-' || t[10] != ' ') return refused;
  const int y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  const std::size_t colon = t.find(':', 11);
  // The colon's place tells the hour's length: at 12 in "2026-11-10 9:05", at 13 in "2026-11-10
  // 15:00". Requiring exactly two characters after it refuses seconds or a zone at the end.
  if (colon == std::string_view::npos || colon < 12 || colon > 13 || t.size() != colon + 3) return refused;
  const int h = digits(t, 11, colon - 11), mi = digits(t, colon + 1, 2);
  // The -1 of a failed part must be caught before the casts below, where it would turn into a huge
  // unsigned number.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || h > 23 || mi > 59) return refused;
  using namespace std::chrono;
  const year_month_day day{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{static_cast<unsigned>(d)}};
  // The calendar check refuses what the digits alone let through, such as month 13, 31 April or 29
  // February outside a leap year.
  if (!day.ok()) return refused;
  // For example, 1970-01-02 01:30 is one day and 90 minutes: 86,400,000 + 5,400,000 = 91,800,000
  // ms.
  const auto at = sys_days{day} + std::chrono::hours{h} + std::chrono::minutes{mi};
  return duration_cast<milliseconds>(at.time_since_epoch()).count();
}

std::string utcMinute(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{ms}};
  // floor rounds towards the earlier day, also before 1970: -1 ms gives 1969-12-31 23:59, where
  // cutting towards zero would pick the wrong day. Seconds are dropped, not rounded.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<minutes>(t - day)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count());
}

// Returns the trimmed reason, or sets the message and returns nothing, upon which the callers
// stop. Characters are counted, not bytes, so five accented letters are enough and four are not.
std::optional<std::string> usersTab::vacationReason() {
  std::string why(trimSpace(kit.value(kReasonBox)));
  if (utf8::count(why) > 4) return why;
  msg = "Write the reason first (5 characters or more).";
  msgBad = true;
  return std::nullopt;
}

void usersTab::drawVacation(adminScene& s, pane& p, const json& prof) {
  const auth::Vacation v = vacationOf(prof);
  p.h3("Vacation");
  if (v.State.empty() || v.State == "none") {
    p.dim("This account has no vacation requested, scheduled or running.");
  } else {
    const bool waiting = v.State == "awaiting_email";
    const bool before = v.State == "scheduled" || waiting;
    // An unknown state leaves this value empty; its times are still listed, but no branch below
    // offers it a button.
    p.kv("State", waiting                     ? "asked, waiting for the email link"
                  : v.State == "scheduled" ? "scheduled"
                  : v.State == "active"    ? "running"
                                           : "");
    p.kv("Requested", timeOrNever(v.RequestedAt));
    p.kv("Confirmed by email", timeOrNever(v.VerifiedAt));
    if (before)
      p.kv("Scheduled to start", fmtMs(static_cast<double>(v.StartAt)));
    else
      p.kv("Began", timeOrNever(v.StartedAt));
    p.kv("Scheduled to end", timeOrNever(v.EndAt));
    if (!v.ChangedBy.empty()) p.dim("The end was set by " + v.ChangedBy);
    for (const auth::VacationLogLine& l : v.Log) p.dim(fmtMs(static_cast<double>(l.At)) + "  " + l.Text);
    if (v.State == "active" || v.State == "scheduled") {
      p.nl();
      p.dim("A time (UTC) to end it at, YYYY-MM-DD HH:MM: this changes the length of the vacation. A time that has "
            "passed ends it now.");
      p.input(kEndBox, "New end (UTC)", 220, 16);
      p.input(kReasonBox, "Reason (required)", 360, 200);
      p.nl();
      if (notedButton(p, "Set the end", "u.vac.set", true, "good")) askSetVacationEnd(s, prof);
      if (notedButton(p, "End the vacation now", "u.vac.stop", true, "danger")) askEndVacation(s, prof, v.State);
    } else if (waiting) {
      p.dim("It has not been confirmed: nothing is running. The link works for 24 hours.");
      p.input(kReasonBox, "Reason (required)", 360, 200);
      // This button has the same name as "End the vacation now": the two branches exclude each
      // other, and both lead to askEndVacation, where the state passed along picks the wording.
      if (notedButton(p, "Cancel the request", "u.vac.stop", true, "danger")) askEndVacation(s, prof, v.State);
    }
  }
  // The window's line, under the buttons it answers and above the history.
  p.nl();
  p.status(msg, msgBad);
  // The history does not depend on the current state, so an account without a vacation now still
  // lists its earlier ones.
  if (!v.History.empty()) {
    p.nl();
    p.h3("Earlier vacations");
    for (const auth::VacationSpan& h : v.History)
      p.dim("began " + fmtMs(static_cast<double>(h.StartedAt)) + ", ended " + fmtMs(static_cast<double>(h.EndedAt)) +
            " (" + h.EndedBy + ")");
  }
}

namespace {

// Posts one vacation change of the account id; success reopens the account
// (its vacation read again) and reloads the list.
void postVacation(adminScene& s, usersTab& u, std::int64_t id, const std::string& suffix, json body,
                  std::string done) {
  // s and u are held by reference until the reply is handled, so both must outlive the call. The
  // id is a copy: the account reopened is the one that was changed, whatever is selected by then.
  s.callT(kVacationTimeout, "POST", fmt::format("/api/admin/users/{}/vacation/{}", id, suffix), std::move(body),
          posted(s, [&u] { return postLine{nullptr, &u.msg, &u.msgBad}; }, std::move(done), [&s, &u, id](const json&) {
            u.open(s, id);
            u.load(s);
          }));
}

}  // namespace

void usersTab::askSetVacationEnd(adminScene& s, const json& prof) {
  if (!mayChange(s, msg, msgBad)) return;
  auto end = parseVacationEnd(kit.value(kEndBox));
  // Nothing compares the end with the clock: a time in the past goes on to the question, in line
  // with the window's text that it ends the vacation now.
  if (!end) {
    msg = end.error();
    msgBad = true;
    return;
  }
  auto why = vacationReason();
  if (!why) return;
  const std::string name = js(inv::key(prof, "username"));
  std::int64_t id = 0;
  jsonx::field(prof, "id", id);
  const std::int64_t at = *end;
  // The question shows the parsed time, not the typed text, so staff confirm what will be sent:
  // "2026-11-10 9:05" comes back as "2026-11-10 09:05".
  confirm(fmt::format("Set the end of the vacation of \"{}\" to {} (UTC)?\n\nThis changes the length of the vacation. "
                      "The reason is kept in the record under your name.",
                      name, utcMinute(at)),
          "Set the end", "danger", [this, &s, id, at, reason = *why, name] {
            // The end, the reason and the name are copies taken when the question opened. Later
            // edits in the boxes, or a new profile, do not alter what is posted.
            postVacation(s, *this, id, "set-end", {{"end_ms", at}, {"reason", reason}},
                         "Done: the end of the vacation of " + name + " is set.");
          });
}

// Ending a running vacation, cancelling a scheduled one and dropping an unconfirmed request post
// the same "end" change; the state only decides how the question is worded.
void usersTab::askEndVacation(adminScene& s, const json& prof, const std::string& state) {
  if (!mayChange(s, msg, msgBad)) return;
  auto why = vacationReason();
  if (!why) return;
  const std::string name = js(inv::key(prof, "username"));
  std::int64_t id = 0;
  jsonx::field(prof, "id", id);
  std::string text = state == "active"
                         ? fmt::format("End the vacation of \"{}\" now?\n\nThe player can play again at once and is "
                                       "told by email.",
                                       name)
                         : fmt::format("Cancel the vacation of \"{}\"?\n\nIt has not started: the player is told by "
                                       "email that it was cancelled.",
                                       name);
  confirm(text + " The reason is kept in the record under your name.", "End it", "danger",
          [this, &s, id, reason = *why, name] {
            postVacation(s, *this, id, "end", {{"reason", reason}}, "Done: the vacation of " + name + " is over.");
          });
}

}  // namespace qm::desk
