/*
 * Checks the text and time helpers behind the event pages: UTC date texts read and written, a
 * story's paragraphs folded into one line and back, the tags of stages and scheduled events, and
 * the parts of a run's timeline. The tags and the timeline take the current time as an argument,
 * so their results do not depend on when the test runs. Only the first date test changes process
 * state, the TZ variable, and it does so through inZone.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr std::int64_t kTextNov1 = 1793556000000;  // 2026-11-01 18:00 UTC

// Runs fn with the machine's time zone set to zone, then puts it back.
template <class F>
void inZone(const char* zone, F fn) {
  // The text is copied because the pointer refers to the environment that setenv is about to
  // change. Afterwards the pointer serves only as a flag: an empty copy alone could not tell an
  // empty TZ from one that was not set.
  const char* was = std::getenv("TZ");
  const std::string old = was ? was : "";
  setenv("TZ", zone, 1);
  tzset();
  fn();
  if (was)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(EventDates, TypedDatesAreUTCWhateverTheMachinesZone) {
  std::string local[2];
  int i = 0;
  // The instant is 10:00 in Los Angeles and 23:30 in Kolkata, so a reader or writer that used the
  // machine's zone would be hours off in both passes.
  for (const char* zone : {"America/Los_Angeles", "Asia/Kolkata"})
    inZone(zone, [&] {
      EXPECT_EQ(readUTCDateTime("2026-11-01 18:00"), kTextNov1) << zone;
      EXPECT_EQ(utcDateTime(kTextNov1), "2026-11-01 18:00") << zone;
      local[i++] = fmtMs(double(kTextNov1));
    });
  // The zones did change what the machine's own clock texts say.
  EXPECT_NE(local[0], local[1]);
}

TEST(EventDates, OnlyTheWholeLayoutOfARealDateReads) {
  struct row {
    const char* text;
    std::optional<std::int64_t> ms;
  } rows[] = {
      {"2026-11-01 18:00", kTextNov1},
      {"1970-01-01 00:00", 0},
      {"2028-02-29 23:59", 1835481540000},  // a leap day
      {"2026-11-01 18", std::nullopt},
      {"2026-11-01 18:00 ", std::nullopt},  // the caller trims; the reader takes the layout only
      {"2026-11-1 18:00", std::nullopt},
      {"2026-02-30 10:00", std::nullopt},
      {"2026-11-01 24:00", std::nullopt},
      {"2026-11-01 18:60", std::nullopt},
      {"2026-13-01 18:00", std::nullopt},
      {"2026-11-01T18:00", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing optionals keeps a real 0 apart from no value: the first minute of 1970 must read as
  // 0, the empty text as nothing.
  for (const row& r : rows) EXPECT_EQ(readUTCDateTime(r.text), r.ms) << '"' << r.text << '"';
}

TEST(EventStories, ParagraphsGoThroughTheOneLineForm) {
  // The bars cut this into four pieces; each is trimmed and the blank third one is dropped, which
  // leaves three lines.
  EXPECT_EQ(storyText("  A ||B||   ||  C  "), "A\nB\nC");
  EXPECT_EQ(storyEdit("A\nB\nC"), "A || B || C");
  EXPECT_EQ(storyText(storyEdit("  First part.\nSecond part.\n")), "First part.\nSecond part.");
  EXPECT_EQ(storyText(""), "");
  EXPECT_EQ(storyText("|| ||"), "");
  EXPECT_EQ(storyText("one | two"), "one | two");  // a single bar is text
}

TEST(EventTags, ComparedWithTheConsoleClockInWholeMilliseconds) {
  const std::int64_t now = kTextNov1;
  // begin_ms itself already counts as begun: now + 1 is SCHEDULED, now is ON. A stage with a
  // trigger entry still shows SCHEDULED but is not reported as not begun.
  struct row {
    json rec;
    const char* stage;   // stageNodeTag
    bool notBegun;       // stageNotBegun
  } rows[] = {
      {{{"enabled", true}}, "ON", false},
      {{{"enabled", true}, {"begin_ms", now + 1}}, "SCHEDULED", true},
      {{{"enabled", true}, {"begin_ms", now}}, "ON", false},
      {{{"enabled", "true"}, {"begin_ms", now + 1}}, "OFF", false},  // only a JSON true is on
      {{{"enabled", false}, {"begin_ms", now + 1}}, "OFF", false},
      {{{"enabled", true}, {"begin_ms", now + 1}, {"triggers", {{{"kind", "avg_score"}}}}}, "SCHEDULED", false},
      {{{"enabled", true}, {"begin_ms", now + 1}, {"triggers", "none"}}, "SCHEDULED", true},
      {json::array(), "OFF", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(stageNodeTag(r.rec, now), r.stage) << r.rec.dump();
    EXPECT_EQ(stageNotBegun(r.rec, now), r.notBegun) << r.rec.dump();
  }
  // Being cancelled wins over the start time, and only a JSON true cancels: the number 1 leaves
  // the event BEGUN.
  struct planned {
    json rec;
    const char* tag;
  } events[] = {
      {{{"cancelled", true}, {"start_ms", now + 60000}}, "CANCELLED"},
      {{{"start_ms", now + 1}}, "SCHEDULED"},
      {{{"start_ms", now}}, "BEGUN"},
      {{{"cancelled", 1}, {"start_ms", now - 1}}, "BEGUN"},
  };
  for (const planned& e : events) EXPECT_EQ(scheduledTag(e.rec, now), e.tag) << e.rec.dump();
}

TEST(EventTimeline, ThePartGoneByIsTheAccentOfItsPhase) {
  const RGBA accent = nodeStyleOf("hill").accent, dim{74, 61, 36, 255}, dark{42, 35, 24, 255};
  // Setup from 0 to 100, the event from 100 to 400.
  auto at = [&](std::int64_t now) { return runTimelineParts("hill", 0, 100, 400, "Setup", "Event", "End", now); };
  // At 50 the setup is cut at now: 50/400 = 0.125 gone, 0.125 left, then 300/400 = 0.75 for the
  // event. At 250 the cut lies in the event, with 150/400 = 0.375 on each side.
  struct row {
    std::int64_t now;
    double f[3];
    RGBA c[3];
    const char* label[3];
  } rows[] = {
      {-50, {0, 0.25, 0.75}, {accent, dim, dark}, {"Setup", "", "Event"}},  // not begun: no accent width
      {50, {0.125, 0.125, 0.75}, {accent, dim, dark}, {"Setup", "", "Event"}},
      {100, {0.25, 0, 0.75}, {dim, accent, dark}, {"Setup", "Event", "End"}},
      {250, {0.25, 0.375, 0.375}, {dim, accent, dark}, {"Setup", "Event", "End"}},
      {900, {0.25, 0.75, 0}, {dim, accent, dark}, {"Setup", "Event", "End"}},
  };
  for (const row& r : rows) {
    auto parts = at(r.now);
    // This must stop the test, since the loop below indexes three parts.
    ASSERT_EQ(parts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(parts[i].frac, r.f[i]) << "now " << r.now << " part " << i;
      EXPECT_EQ(parts[i].c, r.c[i]) << "now " << r.now << " part " << i;
      EXPECT_EQ(parts[i].label, r.label[i]) << "now " << r.now << " part " << i;
    }
  }
  // A run with no length or with its end before its start has no fractions to show, so it gives no
  // parts.
  EXPECT_TRUE(runTimelineParts("hill", 400, 400, 400, "a", "b", "c", 0).empty());
  EXPECT_TRUE(runTimelineParts("hill", 400, 300, 100, "a", "b", "c", 0).empty());
}

}  // namespace
}  // namespace qm::desk
