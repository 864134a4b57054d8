// The Users area's vacation changes: staff move the end of a running or
// scheduled vacation (an end that has passed ends it now), or end it at once
// (a request or a schedule is cancelled), always with a reason that goes
// into the record's log.
#include <fmt/core.h>

#include <chrono>

#include "admin/admin.h"

namespace qm::peer {
namespace {

// Rounds down to the whole minute in UTC: 90061000 ms is one day, 1 h, 1 min and 1 s, and gives
// "1970-01-02 01:01".
std::string utcMinute(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> t{milliseconds{ms}};
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{floor<minutes>(t - day)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count());
}

}  // namespace

// False means the path or method is not one of the two handled here; once matched the result is
// true, refusals included. The edits below go to the copy v, so a refusal stores none of them.
bool adminUserVacation(Peer::Impl& p, adminReq& r, Account& a) {
  const auto& s = r.seg;
  if (s.size() != 4 || r.method != "POST" || (s[3] != "set-end" && s[3] != "end")) return false;
  auto b = s[3] == "set-end" ? adminBody(r, {{"reason", kText}, {"end_ms", kWhole}}) : adminBody(r, {{"reason", kText}});
  if (!b) return true;
  const std::string why = trim(str(*b, "reason"));
  if (runes(why) < 5) {
    refuse(r.res, 400, "bad_reason", "Give a reason of 5 or more characters.", "reason");
    return true;
  }
  // Settling comes before the copy is taken, so that state is judged on what settling leaves
  // behind.
  p.settleVacation(a);
  json v = a.settings.value("vacation", json{{"state", "none"}, {"history", json::array()}});
  const std::string state = v.value("state", "none");
  // A missing log and one of the wrong type both become an empty list, which the push_back calls
  // below need.
  if (!v["log"].is_array()) v["log"] = json::array();
  const std::int64_t now = p.now();
  // Ends a running vacation now (with its cooldown) or drops one not begun.
  auto endNow = [&](const std::string& line) {
    if (state == "active") {
      const std::int64_t started = v.value("started_at", std::int64_t{0});
      // The history is rebuilt to put the newest vacation first. One that never began gets neither
      // a history entry nor a cooldown.
      json h = json::array({{{"started_at", started}, {"ended_at", now}, {"ended_by", r.me.username}}});
      for (auto& e : v.value("history", json::array())) h.push_back(e);
      v["history"] = h;
      v["cooldown_end_ms"] = p.vacationCooldownEnd(started, now);
    }
    v["state"] = "none";
    v["log"].push_back({{"at", now}, {"text", line}});
  };
  if (s[3] == "end") {
    if (state == "none") {
      refuse(r.res, 409, "no_vacation", "This account has no vacation requested, scheduled or running.");
      return true;
    }
    endNow(fmt::format("{} by {}: {}", state == "active" ? "Ended" : "Cancelled", r.me.username, why));
  } else {
    auto end = b->find("end_ms");
    if (end == b->end() || !end->is_number_integer()) {
      refuse(r.res, 400, "bad_end", "Send the new end as \"end_ms\".", "end_ms");
      return true;
    }
    if (state != "active" && state != "scheduled") {
      refuse(r.res, 409, "not_running", "Only a running or scheduled vacation has an end to move.");
      return true;
    }
    const std::int64_t at = end->get<std::int64_t>();
    // An end equal to now counts as passed, and the record then gets now as its end, not the time
    // sent.
    if (at <= now) {
      endNow(fmt::format("{} by {} (the new end had passed): {}", state == "active" ? "Ended" : "Cancelled",
                         r.me.username, why));
    } else if (state == "scheduled" && at <= v.value("start_at", std::int64_t{0})) {
      // With a start at 9000, an end of 9000 is refused and 9001 is taken.
      refuse(r.res, 400, "bad_end", "The end must come after the start.", "end_ms");
      return true;
    } else {
      v["end_at"] = at;
      v["changed_by"] = r.me.username;
      v["log"].push_back({{"at", now}, {"text", fmt::format("End set to {} UTC by {}: {}", utcMinute(at), r.me.username, why)}});
    }
  }
  // The one place where the edited copy reaches the account.
  a.settings["vacation"] = v;
  reply(r.res, {{"ok", true}, {"state", v["state"]}});
  return true;
}

}  // namespace qm::peer
