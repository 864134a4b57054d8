/*
 * Checks the time texts, zone detection and the loading of the account's choice against fixed
 * moments in 2025. The formatting tests set shownTime directly and compare whole strings, while
 * computerZone swaps the process's TZ where the result depends on the machine. The last test goes
 * through a login server and a task queue, so it must drain the queue before it looks at
 * shownTime.
 */
#include "internal/desk/shell/timeshow.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

#include "core/auth/settings.h"
#include "internal/desk/shell/acctstate.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

constexpr int64_t kMon0905 = 1738573507000;  // Mon 3 Feb 2025 09:05:07 UTC
constexpr int64_t kNoon30 = 1751373000000;   // 1 Jul 2025 12:30:00 UTC
constexpr int64_t kNight30 = 1751329800000;  // 1 Jul 2025 00:30:00 UTC

// The computer's zone for one test (libc reads TZ), restored afterwards.
struct computerZone {
  std::string old;
  bool had;
  // The old value is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. tzset makes libc take up the new zone, as localtime_r need not reread TZ by itself.
  explicit computerZone(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    if (o) old = o;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~computerZone() {
    // A TZ that was unset must be removed again, because an empty TZ is not the same to libc as
    // none.
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

struct TimeShow : ::testing::Test {
  // shownTime outlives a test, so a choice left behind would change the texts of the next one.
  void TearDown() override { shownTime = {}; }
};

// The short list time: the clock alone for less than 20 hours back, day and
// clock from 20 hours on, in the chosen zone and clock.
TEST_F(TimeShow, SocTimeKeepsTheClockAloneForTwentyHours) {
  constexpr int64_t sec = kMon0905 / 1000;
  constexpr int64_t h = 3600 * 1000;
  struct {
    timeChoice c;
    int64_t nowMs;
    const char* want;
  } cases[] = {
      {{}, kMon0905 + 19 * h + 59 * 60000, "09:05"},
      {{}, kMon0905 + 20 * h - 1, "09:05"},
      {{}, kMon0905 + 20 * h, "3 Feb 09:05"},
      {{}, kMon0905 - h, "09:05"},  // a moment ahead of the clock
      {{"local", "America/Los_Angeles", "12"}, kMon0905 + 20 * h + 1000, "3 Feb 1:05 AM"},
      {{"server", "", "12"}, kMon0905 + 19 * h, "9:05 AM"},
  };
  // The cases sit on both sides of the limit: 1 ms under 20 hours gives the clock alone, exactly
  // 20 hours adds the day. In Los Angeles 09:05 UTC less 8 hours is 1:05 AM, still on 3 February.
  for (const auto& k : cases) {
    shownTime = k.c;
    EXPECT_EQ(socTime(sec, k.nowMs), k.want) << k.nowMs - kMon0905;
  }
  EXPECT_EQ(socTime(0, kMon0905), "-");
  EXPECT_EQ(socTime(-5, kMon0905), "-");
}

TEST_F(TimeShow, EveryShowFunctionInServerAndNamedZonesWithBothClocks) {
  struct {
    timeChoice c;
    const char *time, *clock, *dayClock, *date, *dateClock, *week;
  } cases[] = {
      {{}, "09:05:07", "09:05", "3 Feb 09:05", "3 Feb 2025", "3 Feb 2025 09:05", "Mon 3 Feb 09:05 UTC"},
      {{"server", "Asia/Tokyo", "12"}, "9:05:07 AM", "9:05 AM", "3 Feb 9:05 AM", "3 Feb 2025", "3 Feb 2025 9:05 AM",
       "Mon 3 Feb 9:05 AM UTC"},
      {{"local", "Europe/Berlin", "24"}, "10:05:07", "10:05", "3 Feb 10:05", "3 Feb 2025", "3 Feb 2025 10:05",
       "Mon 3 Feb 10:05 CET"},
      {{"local", "America/Los_Angeles", "12"}, "1:05:07 AM", "1:05 AM", "3 Feb 1:05 AM", "3 Feb 2025",
       "3 Feb 2025 1:05 AM", "Mon 3 Feb 1:05 AM PST"},
      {{"Local", "Europe/Berlin", "12 "}, "09:05:07", "09:05", "3 Feb 09:05", "3 Feb 2025", "3 Feb 2025 09:05",
       "Mon 3 Feb 09:05 UTC"},
  };
  // The Tokyo case shows that server mode ignores a zone but keeps the 12-hour clock. In the last
  // case "Local" and "12 " are near misses, which must fall back to UTC and 24 hours since both
  // are matched exactly.
  for (const auto& k : cases) {
    shownTime = k.c;
    SCOPED_TRACE(k.c.Mode + "/" + k.c.Zone + "/" + k.c.Clock);
    EXPECT_EQ(showTime(kMon0905), k.time);
    EXPECT_EQ(showClock(kMon0905), k.clock);
    EXPECT_EQ(showDayClock(kMon0905), k.dayClock);
    EXPECT_EQ(showDate(kMon0905), k.date);
    EXPECT_EQ(showDateClock(kMon0905), k.dateClock);
    EXPECT_EQ(showWeekDayClock(kMon0905), k.week);
  }
  shownTime = {"server", "", "12"};
  EXPECT_EQ(showClock(kNoon30), "12:30 PM");
  EXPECT_EQ(showClock(kNight30), "12:30 AM");
  // A day that crosses midnight in the zone, and a time before 1970.
  shownTime = {"local", "Pacific/Auckland", "24"};
  // The sum is 29 June 12:30 UTC. Auckland is 12 hours ahead in its winter, which makes it 00:30
  // on the next day, so the date has to move along with the clock.
  EXPECT_EQ(showDateClock(kNight30 - 86400000LL * 2 + 12 * 3600000LL), "30 Jun 2025 00:30");
  shownTime = {};
  // One millisecond before 1970 must round down to 23:59:59; cutting towards zero would give 1
  // January 1970.
  EXPECT_EQ(showDateClock(-1), "31 Dec 1969 23:59");
}

TEST_F(TimeShow, LocalModeWithoutAKnownZoneUsesTheComputersZone) {
  computerZone tz("America/New_York");
  // New York is 5 hours behind UTC in February, so 09:05:07 becomes 04:05:07. The July moment must
  // say EDT, which shows that the abbreviation belongs to the moment asked for.
  for (const char* zone : {"", "device", "Nowhere/Unknown"}) {
    shownTime = {"local", zone, "24"};
    EXPECT_EQ(showTime(kMon0905), "04:05:07") << zone;
    EXPECT_EQ(zoneName(kMon0905), "EST") << zone;
    EXPECT_EQ(zoneName(kNoon30), "EDT") << zone;
  }
}

TEST_F(TimeShow, OffsetTexts) {
  struct { int64_t off; const char* want; } cases[] = {
      {-12600, "UTC-03:30"}, {0, "UTC+00:00"}, {19800, "UTC+05:30"}, {-10800, "UTC-03:00"}, {45 * 60, "UTC+00:45"}};
  for (auto c : cases) EXPECT_EQ(offsetText(c.off), c.want) << c.off;
}

TEST_F(TimeShow, DetectionPicksTheFirstListedZoneWithTheSameTwoOffsets) {
  // UTC is detected as Iceland because that row comes earlier in the list with offset 0 all year.
  // In the last TZ value the POSIX sign counts west as positive, so -3:45 lies east of UTC and is
  // shown as +03:45.
  struct { const char* tz; const char* zone; const char* text; } cases[] = {
      {"Europe/Paris", "Europe/Berlin", "This computer's time zone (Central Europe (Berlin, Paris, Rome, Madrid))"},
      {"America/Lima", "America/Bogota", "This computer's time zone (Bogota, Lima, Quito)"},
      {"Asia/Kolkata", "Asia/Kolkata", "This computer's time zone (India)"},
      {"UTC", "Atlantic/Reykjavik", "This computer's time zone (Iceland)"},
      {"<+0345>-3:45", "", "This computer's time zone (UTC+03:45)"},  // no listed zone has it
  };
  for (auto c : cases) {
    computerZone tz(c.tz);
    auto [zone, found] = detectedZone(kMon0905);
    EXPECT_EQ(zone, c.zone) << c.tz;
    // An empty expected zone starts with the terminating 0, which stands for "not found".
    EXPECT_EQ(found, *c.zone != 0) << c.tz;
    EXPECT_EQ(deviceZoneText(kMon0905), c.text);
  }
}

TEST_F(TimeShow, TheAccountsPreferencesBecomeAChoice) {
  // A local choice without a zone and an unknown mode both give server time, and a clock other
  // than "12" gives 24. Default preferences must equal the default choice.
  struct { auth::Prefs p; timeChoice want; } cases[] = {
      {{"local", "Asia/Tokyo", "12"}, {"local", "Asia/Tokyo", "12"}},
      {{"local", "", "12"}, {"server", "", "12"}},
      {{"zone", "Asia/Tokyo", "24"}, {"server", "", "24"}},
      {{"local", "device", "x"}, {"local", "device", "24"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(choiceOf(c.p), c.want) << c.p.TimeMode << "/" << c.p.TimeZone;
}

class TimeChoicePeer : public testing::MirrorPeer {};

TEST_F(TimeChoicePeer, LoadingFollowsTheAccountAndDropsAStaleAnswer) {
  std::string token = signIn("ada", testing::kAdaPassword);
  auth::Prefs p{"local", "Asia/Tokyo", "12"};
  ASSERT_TRUE(client_.SetPrefs(ctx(), token, p));

  // The call without a token must return before asking; the count of one request further down
  // would be two otherwise.
  g.sess.Token.clear();
  loadTimeChoice(g);  // no session: nothing is asked
  g.sess.Token = token;
  loadTimeChoice(g);
  ASSERT_TRUE(drainUntil([] { return shownTime.Mode == "local"; }));
  EXPECT_EQ(shownTime, (timeChoice{"local", "Asia/Tokyo", "12"}));
  // Tokyo is 9 hours ahead: 09:05 UTC is 18:05 there, written 6:05 PM.
  EXPECT_EQ(showClock(kMon0905), "6:05 PM");
  EXPECT_EQ(requestsTo("GET", "/api/account/prefs").size(), 1u);
  ASSERT_TRUE(drainUntil([] { return currentAcctSync() != nullptr; })) << "the account state is fetched too";

  ASSERT_TRUE(client_.SetPrefs(ctx(), token, auth::Prefs{"server", "", "24"}));
  loadTimeChoice(g);
  // The token changes before the queue is drained, so the answer, which would set server mode,
  // meets a different session. As nothing signals a dropped answer, the test waits a fixed time
  // and checks that the old choice still stands.
  g.sess.Token = "a later session";
  drainFor(std::chrono::milliseconds(500));
  EXPECT_EQ(shownTime.Mode, "local") << "an answer for an older session changes nothing";
}

}  // namespace
}  // namespace qm::desk
