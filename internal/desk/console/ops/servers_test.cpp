/*
 * Checks the pure helpers behind the Servers tab by handing them literal JSON or number lists and
 * comparing what comes back, with no console, peer or drawing involved. Several tests walk a table
 * of rows whose first field describes the case and goes to SCOPED_TRACE, so a failure names its
 * row. The inputs include missing fields, numbers sent as text and records of the wrong type,
 * because the helpers are expected to turn these into plain defaults. No test leaves state behind
 * for another.
 */
#include "internal/desk/console/ops/servers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qm::desk {
namespace {

using nlohmann::json;

bool same(RGBA a, RGBA b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Pins the three cells of an event: its kind, its colour and its size. Times are in milliseconds,
// so at 1,000,000 and end 1,300,000 give 300 s, shown as "5m 0s". An end that is missing or 0
// reads "end unknown" unless the event is open, and 97.4 is shown as 97%. Anything whose type is
// not "slow" takes the capacity wording, even an empty object.
TEST(serversTabTest, EventCellsByKindAndEnd) {
  struct row {
    const char* what;
    json ev;
    const char* kind;
    RGBA colour;
    const char* size;
  };
  const row rows[] = {
      {"slow: its duration", {{"type", "slow"}, {"value", 14}}, "slow", colGold, "14s"},
      {"capacity still over", {{"type", "capacity"}, {"value", 97.4}, {"open", true}}, "over 80% - now", colBad,
       "peak 97%"},
      {"capacity ended", {{"type", "capacity"}, {"value", 91}, {"at", 1000000}, {"end", 1300000}}, "over 80%", colDim,
       "peak 91%, lasted 5m 0s"},
      {"capacity, end 0 and not open", {{"type", "capacity"}, {"value", 88}, {"end", 0}, {"open", false}},
       "over 80%", colDim, "peak 88%, end unknown"},
      {"any other type is capacity", {{"type", "memory"}, {"value", "85"}}, "over 80%", colDim,
       "peak 85%, end unknown"},
      {"nothing at all", json::object(), "over 80%", colDim, "peak 0%, end unknown"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const eventLook l = eventCells(r.ev);
    EXPECT_EQ(l.kind, r.kind);
    EXPECT_TRUE(same(l.colour, r.colour));
    EXPECT_EQ(l.size, r.size);
  }
}

// The headings follow the order of "roles", not of "instances": "a" is a login server and comes
// first among the instances, yet "Worlds" is expected first. Within a group the instances keep the
// order they came in, so "a" stands before "d".
TEST(serversTabTest, GroupsFollowRolesAndLeaveOutTheUnlisted) {
  const json o = {
      {"roles", {{{"role", "world"}}, {{"role", "login"}}, {{"role", "chat"}}}},
      {"instances",
       {{{"id", "a"}, {"role", "login"}},
        {{"id", "b"}, {"role", "world"}},
        {{"id", "c"}, {"role", "zeta"}},
        {{"id", "d"}, {"role", "login"}},
        {{"id", "e"}, {"role", "rank"}},
        {{"id", "f"}, {"role", "zeta"}},
        "not an object"}},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (const roleGroup& g : groupByRole(o)) {
    std::vector<std::string> ids;
    // The pointers lead into the instances of o, so o must outlive the groups. The "?" would make
    // a record that is no object show up in the comparison.
    for (const json* i : g.instances) ids.push_back(i->is_object() ? i->value("id", "") : "?");
    got.emplace_back(g.title, ids);
  }
  // "chat" has no instance and no heading; the roles "roles" leaves out, and
  // a record that is no object, are not shown.
  const std::vector<std::pair<std::string, std::vector<std::string>>> want{{"Worlds", {"b"}},
                                                                           {"Login server", {"a", "d"}}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(groupByRole(json::object()).empty());
}

// The range is in seconds and the samples in milliseconds, counted back from the newest sample and
// not from the clock. The hour holds 360 samples, 10 s apart: 300 s is 30 steps, so the window
// starts at 359 - 30 = 329, and 900 s gives 359 - 90 = 269. With the newest at 9000 and a range of
// 5 the cut is 4000, and the first sample after it is 5000 at index 2.
TEST(serversTabTest, WindowStartsAtTheFirstSampleInsideTheRange) {
  std::vector<std::int64_t> hour;
  for (std::int64_t t = 0; t < 3600; t += 10) hour.push_back(1'000'000 + t * 1000);  // newest at 1,000 s + 3,590 s
  struct row {
    const char* what;
    std::vector<std::int64_t> t;
    int range;
    std::size_t start;
  };
  const row rows[] = {
      {"5 minutes of an hour: the sample 300 s before the newest", hour, 300, 329},
      {"15 minutes", hour, 900, 269},
      {"the hour holds all", hour, 3600, 0},
      {"no samples", {}, 300, 0},
      {"between samples: the first after the cut", {0, 1000, 5000, 9000}, 5, 2},
      {"one sample", {42}, 300, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(windowStart(r.t, r.range), r.start);
  }
  // Confirms that the sample exactly on the cut belongs to the window.
  EXPECT_EQ(hour[329], hour.back() - 300'000);
}

// Thinning must not hide a spike, so a lone high and a lone low are planted in a flat line and
// looked for among the kept indexes.
TEST(serversTabTest, ChartSamplesKeepWhatThePlotCanShow) {
  std::vector<std::int64_t> t;
  std::vector<double> flat, wave, shortLine;
  for (int i = 0; i < 3600; ++i) {
    t.push_back(1'000'000 + i * 1000);
    flat.push_back(i == 1234 ? 50 : (i == 2222 ? -3 : 1));  // one spike up, one down
    wave.push_back(i % 97);
  }
  // A line with fewer values than there are times; the thinning has to cope with indexes past its
  // end.
  shortLine.assign(flat.begin(), flat.begin() + 100);

  // Few samples for the slices: every one.
  const std::vector<std::int64_t> few(t.begin(), t.begin() + 292);
  // 292 is two samples for each of the 146 slices, the largest count here that must come back
  // whole.
  EXPECT_EQ(chartSamples(few, {&flat}, 146).size(), 292u);
  EXPECT_TRUE(chartSamples({}, {&flat}, 146).empty());

  const auto keep = chartSamples(t, {&flat, &wave, &shortLine}, 146);
  ASSERT_FALSE(keep.empty());
  EXPECT_TRUE(std::is_sorted(keep.begin(), keep.end()));
  EXPECT_EQ(std::adjacent_find(keep.begin(), keep.end()), keep.end());
  EXPECT_EQ(keep.front(), 0u);
  EXPECT_EQ(keep.back(), 3599u);  // the legend's last value and the span stay
  // The bound allows a lowest and a highest sample per slice for each of the three lines, plus the
  // two ends: 2 + 146 * 2 * 3 = 878 of 3600.
  EXPECT_LE(keep.size(), 2 + 146u * 2 * 3);
  EXPECT_LE(chartSamples(t, {&wave}, 146).size(), 2 + 146u * 2);
  auto kept = [&](std::size_t i) { return std::binary_search(keep.begin(), keep.end(), i); };
  EXPECT_TRUE(kept(1234));
  EXPECT_TRUE(kept(2222));
  // Every peak and trough of the wave that fills a column of its own.
  double top = 0;
  for (std::size_t i : keep) top = std::max(top, wave[i]);
  // The wave runs from 0 to 96, so losing its peaks would lower this maximum.
  EXPECT_EQ(top, 96);
}

// The average and the percentiles turn into "-" unless "window" is true or a non-zero number; a
// text such as "yes" does not count. The other cells stay filled. In the last one 24,500 s is 6 h
// 48 min 20 s, cut to "6h 48m".
TEST(serversTabTest, TimingCellsHideTheWindowWithoutCalls) {
  const json base = {{"name", "GET /api/me"}, {"rate", 60},        {"avg_ms", 2.5},  {"p50_ms", 2},
                     {"p95_ms", 6},           {"p99_ms", 14},      {"max_ms", 640},  {"errors", 3},
                     {"share", 0.153},        {"total", 9800000}, {"total_time_s", 24500}};
  struct row {
    const char* what;
    json window;
    bool shown;
  };
  const row rows[] = {{"true", true, true},       {"a count", 12, true}, {"false", false, false},
                      {"0", 0, false},            {"missing", nullptr, false}, {"a text", "yes", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    json t = base;
    if (!r.window.is_null()) t["window"] = r.window;
    const auto c = timingCells(t);
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[0], "GET /api/me");
    EXPECT_EQ(c[2], r.shown ? "2.5 ms" : "-");
    EXPECT_EQ(c[5], r.shown ? "14.0 ms" : "-");
    EXPECT_EQ(c[6], "640 ms");  // the longest is since the start, shown either way
    EXPECT_EQ(c[7], "3");
    EXPECT_EQ(c[8], "15.3%");
    EXPECT_EQ(c[9], "9,800,000 - 6h 48m");
  }
}

// An unescaped "&" would add a second parameter, and a "#" or "?" would change how the address is
// split, so such characters must arrive as part of one value.
TEST(serversTabTest, PathsEscapeIdsAndKindsAsQueryValues) {
  EXPECT_EQ(eventsPath(""), "/api/admin/monitor/events");
  EXPECT_EQ(eventsPath("slow"), "/api/admin/monitor/events?kind=slow");
  EXPECT_EQ(eventsPath("slow&kind=x"), "/api/admin/monitor/events?kind=slow%26kind%3Dx");
  EXPECT_EQ(instancePath("w1"), "/api/admin/monitor/instance?id=w1");
  EXPECT_EQ(instancePath("node/2#a?b"), "/api/admin/monitor/instance?id=node%2F2%23a%3Fb");
}

// The load's limits belong to the higher step: 0.7 is already gold and 0.9 already bad. An unknown
// status falls back to the dim colour.
TEST(serversTabTest, ColoursOfStatusesFlagsAndLoad) {
  EXPECT_TRUE(same(statusColour("up"), colGood));
  EXPECT_TRUE(same(statusColour("stale"), colGold));
  EXPECT_TRUE(same(statusColour("down"), colBad));
  EXPECT_TRUE(same(statusColour(""), colDim));
  EXPECT_TRUE(same(flagColour("bad"), colBad));
  EXPECT_TRUE(same(flagColour("warn"), colGold));
  EXPECT_TRUE(same(flagColour("info"), colDim));
  EXPECT_TRUE(same(loadColour(0.69), colGood));
  EXPECT_TRUE(same(loadColour(0.7), colGold));
  EXPECT_TRUE(same(loadColour(0.9), colBad));
}

// Elements that are no number become 0 instead of being skipped, which keeps the positions in step
// with the list of times.
TEST(serversTabTest, FloatsReadEachElementLoosely) {
  EXPECT_EQ(floats(json::array({1, 2.5, "3", nullptr, "x"})), (std::vector<double>{1, 2.5, 3, 0, 0}));
  EXPECT_TRUE(floats(json::object({{"a", 1}})).empty());
  EXPECT_TRUE(floats(json()).empty());
}

}  // namespace
}  // namespace qm::desk
