/*
 * Pins down the rules by which the backups console turns numbers, timestamps and loosely typed
 * JSON into the words and colours a staff member reads, and the pace at which it asks the server
 * again. Most tests are tables whose rows sit on either side of a threshold, so a moved limit or a
 * swapped comparison fails on a named row. The polling test drives a real tab object by setting
 * its document and load times by hand, so no server or waiting is needed. The clock test changes
 * the process's time zone and puts it back at its end.
 */
#include "internal/desk/console/ops/backups.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(backupTextsTest, SizesAndMoney) {
  struct row {
    double v;
    const char* gb;
    const char* bytes;
  };
  // gbStr goes by the value, not the rounded text: 9.999 is still two decimals.
  const row rows[] = {
      {150, "150 GB", "150 B"},        {100, "100 GB", "100 B"},
      {99.96, "100.0 GB", "100 B"},    {12.34, "12.3 GB", "12 B"},
      {9.999, "10.00 GB", "10 B"},     {0, "0.00 GB", "0 B"},
      {1023, "1023 GB", "1023 B"},     {1024, "1024 GB", "1 KB"},
      {1048575, "1048575 GB", "1024 KB"}, {1048576, "1048576 GB", "1.0 MB"},
      {1073741823, "1073741823 GB", "1024.0 MB"}, {1073741824, "1073741824 GB", "1.00 GB"},
      {161061273600.0, "161061273600 GB", "150 GB"},
  };
  // Decimals and units are chosen before rounding. 99.96 is below 100, so it keeps one decimal and
  // reads "100.0 GB"; 1048575 bytes is below a megabyte, so it reads "1024 KB" and not "1.0 MB".
  for (const row& r : rows) {
    EXPECT_EQ(gbStr(r.v), r.gb) << r.v;
    EXPECT_EQ(bytesStr(r.v), r.bytes) << r.v;
  }
  struct money {
    double v;
    const char* text;
  };
  // Half a cent is where an amount starts to show: 0.004 collapses to a bare "$0" while 0.005
  // becomes "$0.01". Negative amounts also read "$0".
  for (const money& m : {money{0.004, "$0"}, money{0, "$0"}, money{-3, "$0"}, money{0.005, "$0.01"},
                         money{1.5, "$1.50"}, money{2.55, "$2.55"}})
    EXPECT_EQ(usdStr(m.v), m.text) << m.v;
}

TEST(backupTextsTest, TheEstimateCountsOnlyWhatIsOverTenGB) {
  struct row {
    const char* tier;
    std::int64_t gb;
    const char* text;
  };
  // The first 10 GB cost nothing, so Standard at 11 GB pays for one: 0.0255, shown as "$0.03". A
  // tier that is not in the price table, such as "Archive", estimates to zero whatever its size.
  for (const row& r : {row{"Standard", 10, "$0"}, row{"Standard", 11, "$0.03"}, row{"Standard", 110, "$2.55"},
                       row{"InfrequentAccess", 110, "$1.00"}, row{"Archive", 500, "$0"}, row{"Standard", 0, "$0"}})
    EXPECT_EQ(usdStr(storeEstimate(r.tier, r.gb)), r.text) << r.tier << " " << r.gb;
}

TEST(backupTextsTest, ClockIsLocalHoursMinutesSeconds) {
  const char* was = std::getenv("TZ");
  // The value is copied into a string because the pointer from getenv may stop being valid once
  // setenv changes the variable.
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // 2026-03-05 14:07:09 UTC is 15:07:09 in Berlin (winter time).
  EXPECT_EQ(clockMs(1772719629000), "15:07:09");
  EXPECT_EQ(clockMs(1772719629999), "15:07:09");  // the second is not rounded up
  // The epoch itself falls in Berlin's winter time, one hour ahead of UTC.
  EXPECT_EQ(clockMs(0), "01:00:00");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(clockMs(1772719629000), "14:07:09");
  // A time before the epoch goes down to the earlier second: -1 ms belongs to 23:59:59 of the day
  // before, where dividing towards zero would give 00:00:00.
  EXPECT_EQ(clockMs(-1), "23:59:59");
  // An unset TZ and an empty one are different things, so a variable that was absent is removed
  // again instead of being set to "".
  if (saved)
    ::setenv("TZ", saved->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(backupPollTest, PeriodByStateAndFromTheLastReply) {
  struct row {
    const char* what;
    json doc;
    int periodS;
  };
  const json creating = {{"stores", {{{"stage", "ready"}}, {{"stage", "creating"}}}}};
  json both = creating;
  both["status"] = {{"running", true}};
  const row rows[] = {
      {"nothing moving", {{"stores", {{{"stage", "ready"}}}}, {"status", {{"running", false}}}}, 15},
      {"a store being made", creating, 2},
      {"a round running", {{"status", {{"running", true}}}}, 3},
      {"a round running wins over a store being made", both, 3},
      {"running only as the value true", {{"status", {{"running", "yes"}}}}, 15},
      {"a mistyped stores list", {{"stores", "creating"}}, 15},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    backupsTab t;
    t.data = r.doc;
    EXPECT_EQ(t.pollPeriod(), std::chrono::seconds(r.periodS));
    // A load was answered at `at`: due once more than the period has passed.
    const auto at = poller::clock::now();
    // The load is sent five minutes before its answer. If the period were counted from the
    // sending, the check one millisecond short of the period would already be due and fail.
    t.loads.begin(at - std::chrono::minutes(5), "/api/admin/backups");
    ASSERT_TRUE(t.loads.accept(t.loads.seq, true));
    t.loads.at = at;
    EXPECT_FALSE(t.pollNow(at + std::chrono::seconds(r.periodS) - std::chrono::milliseconds(1)));
    EXPECT_TRUE(t.pollNow(at + std::chrono::seconds(r.periodS) + std::chrono::milliseconds(1)));
    // Never a second load while one is out.
    t.loads.begin(at, "/api/admin/backups");
    // A minute is longer than the longest period in the table, so the load still out is what holds
    // the poll back.
    EXPECT_FALSE(t.pollNow(at + std::chrono::minutes(1)));
  }
}

TEST(backupCellsTest, ThingStatesAndRunResultsCutTheirErrors) {
  // The last two characters of e71 differ from the rest, so the expected text shows that the cut
  // drops both and leaves 69.
  const std::string e70(70, 'x'), e71 = std::string(69, 'y') + "zz";
  struct row {
    const char* what;
    json thing;
    std::string text;
    RGBA colour;
  };
  // A failure counts while its try is no older than the last good backup; the row with equal times
  // fixes the tie as a failure. Once outdated, the error text is ignored and the stale flag
  // decides.
  const row things[] = {
      {"a new failure", {{"error", "disk full"}, {"try_ms", 20}, {"ok_ms", 10}}, "failed: disk full", colBad},
      {"a failure at the same moment", {{"error", "x"}, {"try_ms", 10}, {"ok_ms", 10}}, "failed: x", colBad},
      {"an older failure", {{"error", "disk full"}, {"try_ms", 5}, {"ok_ms", 10}}, "good", colGood},
      {"an older failure, stale", {{"error", "disk full"}, {"try_ms", 5}, {"ok_ms", 10}, {"stale", true}}, "overdue",
       colBad},
      {"never made", {{"ok_ms", 0}}, "never", colGold},
      {"70 characters whole", {{"error", e70}, {"try_ms", 2}, {"ok_ms", 1}}, "failed: " + e70, colBad},
      {"71 cut to 69", {{"error", e71}, {"try_ms", 2}, {"ok_ms", 1}}, "failed: " + std::string(69, 'y'), colBad},
      {"not an object", json("w1"), "never", colGold},
  };
  for (const row& r : things) {
    SCOPED_TRACE(r.what);
    const bkCell c = thingState(r.thing);
    EXPECT_EQ(c.text, r.text);
    EXPECT_EQ(c.colour, r.colour);
  }
  const std::string e60(60, 'a'), e61(61, 'b');
  // Characters are counted, not bytes: a cut never splits one.
  const std::string accents = std::string(58, 'c') + "\xc3\xa9\xc3\xa9\xc3\xa9";
  // The accents text is 61 characters in 64 bytes. Cutting to 59 characters keeps the 58 plain
  // ones and one whole two-byte letter.
  const row runs[] = {
      {"made", {{"ok", true}}, "made", colGood},
      {"made with pruning", {{"ok", true}, {"pruned", 3}}, "made; 3 old removed", colGold},
      {"60 characters whole", {{"ok", false}, {"error", e60}}, "failed: " + e60, colBad},
      {"61 cut to 59", {{"ok", false}, {"error", e61}}, "failed: " + std::string(59, 'b'), colBad},
      {"cut by characters", {{"ok", false}, {"error", accents}}, "failed: " + std::string(58, 'c') + "\xc3\xa9", colBad},
      {"ok only as the value true", {{"ok", 1}, {"error", "late"}}, "failed: late", colBad},
  };
  for (const row& r : runs) {
    SCOPED_TRACE(r.what);
    const bkCell c = runResult(r.thing);
    EXPECT_EQ(c.text, r.text);
    EXPECT_EQ(c.colour, r.colour);
  }
}

}  // namespace
}  // namespace qm::desk
