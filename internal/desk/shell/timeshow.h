// How clock times and dates are shown: in server time (UTC) or a local zone,
// with a 24- or 12-hour clock. One process-wide choice, `shownTime`, follows
// the signed-in account; every screen formats through the show functions.
// Named zones come from the system's time-zone database.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace date {
class time_zone;
}

namespace qm::auth {
struct Prefs;
}

namespace qm::desk {

struct Game;

// Where a time is shown: UTC, a named zone, or the computer's own zone.
struct zoneLoc {
  bool utc = true;
  const date::time_zone* named = nullptr;  // when not utc; null: the computer's zone
};

struct timeChoice {
  std::string Mode = "server";  // "server" (UTC) or "local"
  std::string Zone;             // local mode: a zone name; "" or "device": the computer's
  std::string Clock = "24";     // "24" or "12"

  // UTC unless Mode is exactly "local"; then the named zone, or the
  // computer's zone when Zone is empty, "device" or unknown.
  zoneLoc location() const;
  bool operator==(const timeChoice&) const = default;
};

// The choice in force (UI thread only). Start and signed-out value: server, 24.
inline timeChoice shownTime;

// The account's display preferences as a choice: local only with a zone,
// the 12-hour clock only for exactly "12".
timeChoice choiceOf(const auth::Prefs& p);

struct namedZone {
  const char* name;   // the database's zone name
  const char* label;  // English, shown as written
};
// The zones the options offer, in the order that decides detection.
std::span<const namedZone> timeZones();

// Times are Unix milliseconds, shown in the zone of shownTime. Month and
// weekday names are English abbreviations.
std::string showTime(int64_t ms);          // 09:05:07 | 9:05:07 AM
std::string showClock(int64_t ms);         // 09:05 | 9:05 AM
std::string showDayClock(int64_t ms);      // 3 Feb 09:05
// A moment in Unix seconds as the short lists write it: the clock alone
// within the last 20 hours of nowMs (and for a later moment), day and clock
// before that; "-" for 0 or less.
std::string socTime(int64_t unixSec, int64_t nowMs);
std::string socTime(int64_t unixSec);  // against the computer's clock
std::string showDate(int64_t ms);          // 3 Feb 2025
std::string showDateClock(int64_t ms);     // 3 Feb 2025 09:05
std::string showWeekDayClock(int64_t ms);  // Mon 3 Feb 09:05 CET

// The zone's abbreviation at that moment (CET, EST, UTC); the offset text
// when the abbreviation is empty or "Local".
std::string zoneName(int64_t ms);
// "UTC+05:30", "UTC-03:00", "UTC+00:00" for an offset east of UTC in seconds.
std::string offsetText(int64_t offsetSeconds);

// The first zone of timeZones whose offsets on 1 January and 1 July (12:00
// UTC, this year) equal the computer's; ("", false) when none does.
std::pair<std::string, bool> detectedZone(int64_t nowMs);
// "This computer's time zone (<label or offset>)".
std::string deviceZoneText(int64_t nowMs);

// Asks the login server for the account's display preferences and sets
// shownTime on the UI thread (also starts the account-state fetch). Without
// a session token does nothing; a failed or stale answer changes nothing.
void loadTimeChoice(Game& g);

}  // namespace qm::desk
