/*
 * Turns Unix times into display text for the process-wide shownTime, and fills that choice from
 * the account's preferences. A show function passes its time to broken, which floors it to
 * seconds, finds the offset in force at that moment and splits the shifted time into calendar
 * fields; clockOf and dayMonth then build the text. Zone detection uses the same offset lookup,
 * comparing two dates of the year. shownTime has no lock, so formatting belongs on the UI thread,
 * and loadTimeChoice posts its answer back there.
 */
#include "internal/desk/shell/timeshow.h"

#include <time.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <date/tz.h>
#include <fmt/core.h>

#include "core/auth/client.h"
#include "core/auth/settings.h"
#include "internal/desk/shell/acctstate.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {
namespace {

// Order matters: detectedZone returns the first row that matches, so of two rows with equal
// January and July offsets the later one is never detected. The size must equal the number of
// rows, since a missing row would leave null pointers that findZone turns into a string.
constexpr std::array<namedZone, 41> kZones{{
    {"Pacific/Honolulu", "Hawaii"},
    {"America/Anchorage", "Alaska"},
    {"America/Los_Angeles", "Pacific Time (US and Canada)"},
    {"America/Phoenix", "Arizona"},
    {"America/Denver", "Mountain Time (US and Canada)"},
    {"America/Chicago", "Central Time (US and Canada)"},
    {"America/New_York", "Eastern Time (US and Canada)"},
    {"America/Halifax", "Atlantic Time (Canada)"},
    {"America/St_Johns", "Newfoundland"},
    {"America/Mexico_City", "Mexico City"},
    {"America/Bogota", "Bogota, Lima, Quito"},
    {"America/Caracas", "Caracas"},
    {"America/Sao_Paulo", "Brasilia"},
    {"America/Argentina/Buenos_Aires", "Buenos Aires"},
    {"Atlantic/Reykjavik", "Iceland"},
    {"UTC", "UTC (Coordinated Universal Time)"},
    {"Europe/London", "United Kingdom and Ireland"},
    {"Europe/Lisbon", "Lisbon"},
    {"Europe/Berlin", "Central Europe (Berlin, Paris, Rome, Madrid)"},
    {"Africa/Lagos", "West Africa (Lagos)"},
    {"Europe/Athens", "Eastern Europe (Athens, Helsinki, Kyiv)"},
    {"Africa/Cairo", "Cairo"},
    {"Africa/Johannesburg", "South Africa"},
    {"Asia/Jerusalem", "Jerusalem"},
    {"Europe/Istanbul", "Istanbul"},
    {"Europe/Moscow", "Moscow"},
    {"Africa/Nairobi", "East Africa (Nairobi)"},
    {"Asia/Dubai", "Gulf (Dubai)"},
    {"Asia/Tehran", "Tehran"},
    {"Asia/Karachi", "Pakistan"},
    {"Asia/Kolkata", "India"},
    {"Asia/Dhaka", "Dhaka"},
    {"Asia/Bangkok", "Bangkok, Jakarta"},
    {"Asia/Shanghai", "China (Beijing, Shanghai)"},
    {"Asia/Singapore", "Singapore, Kuala Lumpur"},
    {"Australia/Perth", "Perth"},
    {"Asia/Tokyo", "Japan and Korea (Tokyo, Seoul)"},
    {"Australia/Adelaide", "Adelaide"},
    {"Australia/Brisbane", "Brisbane"},
    {"Australia/Sydney", "Sydney, Melbourne"},
    {"Pacific/Auckland", "New Zealand"},
}};

// Indexed by tm_mon, which counts from 0; kDays is indexed by tm_wday, where 0 is Sunday.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The database reports an unknown name (or a missing database) by throwing;
// here that is simply "not found".
const date::time_zone* findZone(const std::string& name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Rounds down for negative times too: -1 ms gives -((1 + 999) / 1000) = -1, the last second of
// 1969, where plain division would give 0 and show 1970.
int64_t floorSeconds(int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

struct zoneAt {
  int64_t offset = 0;  // seconds east of UTC
  std::string abbrev;
};

// The offset is the one in force at secs, not now, so a summer date is shown in summer time during
// winter. If libc cannot convert the time the result is offset 0 with no abbreviation, which
// nameOf writes as UTC+00:00.
zoneAt computerZoneAt(int64_t secs) {
  time_t t = static_cast<time_t>(secs);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return {0, ""};
  return {tm.tm_gmtoff, tm.tm_zone ? tm.tm_zone : ""};
}

// utc is tested first because a null named pointer means the computer's zone, not UTC. A named
// zone whose lookup throws also falls back to the computer's zone.
zoneAt infoAt(const zoneLoc& loc, int64_t secs) {
  if (loc.utc) return {0, "UTC"};
  if (!loc.named) return computerZoneAt(secs);
  try {
    auto info = loc.named->get_info(date::sys_seconds{std::chrono::seconds{secs}});
    return {info.offset.count(), info.abbrev};
  } catch (const std::exception&) {
    return computerZoneAt(secs);
  }
}

struct shown {
  struct tm tm {};
  zoneAt zone;
};

shown broken(int64_t ms) {
  const int64_t secs = floorSeconds(ms);
  shown s;
  s.zone = infoAt(shownTime.location(), secs);
  // The offset is added first and the sum split as if it were UTC, so gmtime_r yields the zone's
  // wall clock: 09:05:07 UTC with offset 3600 becomes 10:05:07. The tm therefore knows nothing of
  // the zone, and its name must come from s.zone.
  time_t t = static_cast<time_t>(secs + s.zone.offset);
  gmtime_r(&t, &s.tm);
  return s;
}

bool twelve() { return shownTime.Clock == "12"; }

std::string clockOf(const struct tm& tm, bool seconds) {
  if (!twelve()) {
    return seconds ? fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec)
                   : fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
  }
  // Hours 0 and 12 both leave 0 and are written as 12, so 00:30 is 12:30 AM and 12:30 is 12:30 PM;
  // 13 becomes 1 PM.
  int h = tm.tm_hour % 12;
  if (h == 0) h = 12;
  const char* half = tm.tm_hour < 12 ? "AM" : "PM";
  return seconds ? fmt::format("{}:{:02}:{:02} {}", h, tm.tm_min, tm.tm_sec, half)
                 : fmt::format("{}:{:02} {}", h, tm.tm_min, half);
}

std::string dayMonth(const struct tm& tm) { return fmt::format("{} {}", tm.tm_mday, kMonths[tm.tm_mon]); }

std::string nameOf(const zoneAt& z) {
  if (z.abbrev.empty() || z.abbrev == "Local") return offsetText(z.offset);
  return z.abbrev;
}

// 12:00 UTC of 1 January and 1 July of the year of nowMs.
std::pair<int64_t, int64_t> probes(int64_t nowMs) {
  using namespace date;
  // One date in January and one in July fall on either side of the usual daylight-saving changes
  // in both hemispheres, so the two offsets tell apart zones that agree for only half the year.
  // The year is taken in UTC.
  auto day = floor<days>(sys_seconds{std::chrono::seconds{floorSeconds(nowMs)}});
  auto y = year_month_day{day}.year();
  auto at = [](sys_days d) { return (d.time_since_epoch() + std::chrono::hours(12)) / std::chrono::seconds(1); };
  return {at(sys_days{y / January / 1}), at(sys_days{y / July / 1})};
}

}  // namespace

zoneLoc timeChoice::location() const {
  if (Mode != "local") return {};
  if (Zone.empty() || Zone == "device") return {false, nullptr};
  // An unknown name gives a null pointer, the same value as the computer's zone, so no separate
  // error path is needed.
  return {false, findZone(Zone)};
}

timeChoice choiceOf(const auth::Prefs& p) {
  timeChoice c;
  // Local mode with an empty zone becomes server time here, although location would read that pair
  // as the computer's zone. An account has to name "device" to get it.
  if (p.TimeMode == "local" && !p.TimeZone.empty()) {
    c.Mode = "local";
    c.Zone = p.TimeZone;
  }
  c.Clock = p.Clock == "12" ? "12" : "24";
  return c;
}

std::span<const namedZone> timeZones() { return kZones; }

std::string showTime(int64_t ms) { return clockOf(broken(ms).tm, true); }
std::string showClock(int64_t ms) { return clockOf(broken(ms).tm, false); }
std::string showDayClock(int64_t ms) {
  auto s = broken(ms);
  return dayMonth(s.tm) + " " + clockOf(s.tm, false);
}
std::string socTime(int64_t unixSec, int64_t nowMs) {
  if (unixSec <= 0) return "-";
  constexpr int64_t kRecentMs = 20LL * 3600 * 1000;
  const int64_t ms = unixSec * 1000;
  // A moment later than nowMs gives a negative difference and so shows the clock alone. Exactly 20
  // hours back already shows the day.
  return nowMs - ms >= kRecentMs ? showDayClock(ms) : showClock(ms);
}
std::string socTime(int64_t unixSec) {
  return socTime(unixSec, std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
}
std::string showDate(int64_t ms) {
  auto s = broken(ms);
  // tm_year counts from 1900, so 125 is written as 2025.
  return fmt::format("{} {:04}", dayMonth(s.tm), s.tm.tm_year + 1900);
}
std::string showDateClock(int64_t ms) {
  auto s = broken(ms);
  return fmt::format("{} {:04} {}", dayMonth(s.tm), s.tm.tm_year + 1900, clockOf(s.tm, false));
}
std::string showWeekDayClock(int64_t ms) {
  auto s = broken(ms);
  return fmt::format("{} {} {} {}", kDays[s.tm.tm_wday], dayMonth(s.tm), clockOf(s.tm, false), nameOf(s.zone));
}

std::string zoneName(int64_t ms) { return nameOf(infoAt(shownTime.location(), floorSeconds(ms))); }

std::string offsetText(int64_t off) {
  const char sign = off >= 0 ? '+' : '-';
  // The sign is split off before dividing, so that hours and minutes are both positive: -12600
  // gives 12600 / 3600 = 3 and 1800 / 60 = 30, hence UTC-03:30. Leftover seconds are dropped.
  const int64_t a = off >= 0 ? off : -off;
  return fmt::format("UTC{}{:02}:{:02}", sign, a / 3600, a % 3600 / 60);
}

std::pair<std::string, bool> detectedZone(int64_t nowMs) {
  auto [jan, jul] = probes(nowMs);
  const int64_t mine[2] = {computerZoneAt(jan).offset, computerZoneAt(jul).offset};
  for (const auto& z : kZones) {
    const date::time_zone* tz = findZone(z.name);
    if (!tz) continue;  // a database without this zone: skip it
    zoneLoc loc{false, tz};
    // Only the offsets are compared, not names or change-over dates. A computer in Paris has 3600
    // and 7200 and is therefore reported as Europe/Berlin.
    if (infoAt(loc, jan).offset == mine[0] && infoAt(loc, jul).offset == mine[1]) return {z.name, true};
  }
  return {"", false};
}

std::string deviceZoneText(int64_t nowMs) {
  auto [name, found] = detectedZone(nowMs);
  std::string inner;
  if (found) {
    for (const auto& z : kZones)
      if (name == z.name) inner = z.label;
  } else {
    inner = offsetText(computerZoneAt(floorSeconds(nowMs)).offset);
  }
  return "This computer's time zone (" + inner + ")";
}

void loadTimeChoice(Game& g) {
  if (g.sess.Token.empty()) return;
  // Runs before the thread starts, so the account state is requested whether or not the
  // preferences arrive.
  syncAccountState(g);
  // The answer may come after the run ended: the task holds the queue, never the Game.
  std::thread([ui = g.ui(), login = g.sess.LoginURL, token = g.sess.Token] {
    auth::Client c;
    c.BaseURL = login;
    c.Version = clientVersion;
    auto r = c.GetPrefs(auth::Ctx::withTimeout(std::chrono::seconds(20)), token);
    ui.post([r = std::move(r), token](Game& g) {
      // Back on the UI thread the session may have ended or changed; comparing with the token the
      // request was sent with keeps one account's preferences from being applied to another
      // session.
      if (!r || g.sess.Token != token) return;
      shownTime = choiceOf(*r);
    });
  }).detach();
}

}  // namespace qm::desk
