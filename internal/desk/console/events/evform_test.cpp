/*
 * Checks how the event form turns its choices and typed text into a begin moment, a kind, a
 * problem sentence and a warning about moved dates. Each test sets the "ev." fields in the
 * fixture's kit or fills the stage record, then calls the form's functions with a fixed moment, so
 * no result hangs on the real clock. buildEvent also writes back into the kit, so some tests read
 * fields after the call rather than its answer. Kit values stay from row to row within a test,
 * which is why the rows set every field they depend on.
 */
#include <gtest/gtest.h>

#include "internal/desk/console/events/empire.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stages.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr std::int64_t kFormNov1 = 1793556000000;  // 2026-11-01 18:00 UTC

using EventForm = testing::kitTest;

// An unreadable date is a problem only in a mode that reads it: "nonsense" passes for an immediate
// start. An empty date fails under "date" but gives 0 under "triggers", where the date is
// optional.
TEST_F(EventForm, TheBeginMomentByMode) {
  struct row {
    const char* mode;
    const char* date;
    std::int64_t ms;
    bool bad;
  } rows[] = {
      {"immediate", "nonsense", 0, false},
      {"", "nonsense", 0, false},  // no choice yet: immediately
      {"date", "2026-11-01 18:00", kFormNov1, false},
      {"date", "  2026-11-01 18:00 ", kFormNov1, false},
      {"date", "2026-11-01 18", 0, true},
      {"date", "", 0, true},
      {"triggers", "", 0, false},  // no "not before"
      {"triggers", "2026-11-01 18:00", kFormNov1, false},
      {"triggers", "soon", 0, true},
  };
  for (const row& r : rows) {
    kit.setChoice("ev.begin", r.mode);
    kit.setValue("ev.date", r.date);
    auto [ms, problem] = evBeginMS();
    EXPECT_EQ(ms, r.ms) << r.mode << " " << r.date;
    EXPECT_EQ(problem, r.bad ? "The date and time are like 2026-11-01 18:00 (UTC)." : "") << r.mode << " " << r.date;
  }
}

TEST_F(EventForm, AnEventSavedImmediatelyStartsThreeMinutesOnCutToTheMinute) {
  worldsTab t;
  eventsOf(t) = {.form = true, .fresh = true};
  kit.setValue("ev.name", "Relic");
  kit.setChoice("ev.begin", "immediate");
  struct row {
    const char* cat;
    const char* emp;
    std::string (*id)(std::string_view);
  } rows[] = {{"empire", "invasion", [](std::string_view p) { return ivid(p); }},
              {"empire", "hill", hlid},
              {"apoc", "", apid}};
  for (const row& r : rows) {
    kit.setChoice("ev.cat", r.cat);
    kit.setChoice("ev.emp", r.emp);
    // 59999 ms past 18:00 plus the three minutes is 18:03:59.999. The field must show 18:03, so
    // the seconds are dropped and not rounded up to 18:04.
    buildEvent(t, kFormNov1 + 59999);
    EXPECT_EQ(kit.value(r.id("start")), "2026-11-01 18:03") << r.cat << " " << r.emp;
    EXPECT_EQ(kit.value(r.id("name")), "Relic");
  }
  // Those kinds never begin by triggers: the mode becomes a date.
  kit.setChoice("ev.begin", "triggers");
  // The loop's last row left "ev.cat" at "apoc", so this call builds the final assault and its
  // start field is the one to read.
  kit.setValue("ev.date", "2026-12-24 20:15");
  buildEvent(t, kFormNov1);
  EXPECT_EQ(kit.choice("ev.begin"), "date");
  EXPECT_EQ(kit.value(apid("start")), "2026-12-24 20:15");
}

// Both fields are wrong at first, and a name of blanks counts as none. The date's sentence may
// appear only once the name is filled.
TEST_F(EventForm, TheNameComesFirst) {
  worldsTab t;
  eventsOf(t) = {.form = true, .fresh = true};
  kit.setChoice("ev.cat", "apoc");
  kit.setChoice("ev.begin", "date");
  kit.setValue("ev.date", "tomorrow");
  kit.setValue("ev.name", "   ");
  EXPECT_EQ(buildEvent(t, kFormNov1).problem, "Give the event a name.");
  kit.setValue("ev.name", "The end");
  EXPECT_EQ(buildEvent(t, kFormNov1).problem, "The date and time are like 2026-11-01 18:00 (UTC).");
}

// "ev.emp" counts only under "empire": a leftover "hill" beside "boon" changes nothing. An empty
// empire choice falls back to "invasion", an empty or unknown category to "boon".
TEST_F(EventForm, TheKindOfANewEventFollowsItsChoices) {
  worldsTab t;
  eventsOf(t) = {.form = true, .fresh = true};
  struct row {
    const char* cat;
    const char* emp;
    const char* kind;
  } rows[] = {{"boon", "hill", "boon"},     {"ruined", "", "ruined"}, {"apoc", "hill", "apoc"},
              {"empire", "hill", "hill"},   {"empire", "", "invasion"}, {"", "", "boon"},
              {"other", "", "boon"}};
  for (const row& r : rows) {
    kit.setChoice("ev.cat", r.cat);
    kit.setChoice("ev.emp", r.emp);
    EXPECT_EQ(eventFormKind(t), r.kind) << r.cat << " " << r.emp;
  }
  eventsOf(t) = {.form = true, .fresh = false, .kind = "hill"};
  kit.setChoice("ev.cat", "boon");
  EXPECT_EQ(eventFormKind(t), "hill");  // a stored event keeps its kind
}

TEST_F(EventForm, OnlyMovingAToldDateAsksFirst) {
  worldsTab t;
  const std::int64_t now = kFormNov1, ahead = kFormNov1 + 3600000;
  // Each stage but "dated" breaks one condition for asking. "begun" starts exactly at now, which
  // already counts as begun, and "text" holds the string "true", which does not count as switched
  // on.
  stagesOf(t).data = {{"defs",
                       {{{"id", "dated"}, {"enabled", true}, {"begin_ms", ahead}},
                        {{"id", "begun"}, {"enabled", true}, {"begin_ms", now}},
                        {{"id", "off"}, {"enabled", false}, {"begin_ms", ahead}},
                        {{"id", "text"}, {"enabled", "true"}, {"begin_ms", ahead}},
                        {{"id", "trig"}, {"enabled", true}, {"begin_ms", ahead},
                         {"triggers", {{{"kind", "avg_score"}, {"op", "gte"}, {"a", 1}}}}}}}};
  struct row {
    json body;
    bool asks;
  } rows[] = {
      {{{"id", "dated"}, {"begin_ms", ahead + 60000}}, true},
      {{{"id", "dated"}}, true},  // the date taken away
      {{{"id", "dated"}, {"begin_ms", ahead}}, false},
      {{{"id", "begun"}, {"begin_ms", ahead}}, false},
      {{{"id", "off"}, {"begin_ms", ahead + 1}}, false},
      {{{"id", "text"}, {"begin_ms", ahead + 1}}, false},
      {{{"id", "trig"}, {"begin_ms", ahead + 1}}, false},
      {{{"id", "gone"}, {"begin_ms", ahead + 1}}, false},
      {{{"begin_ms", ahead + 1}}, false},  // a new stage
  };
  for (const row& r : rows) EXPECT_EQ(stageMoveWarning(t, r.body, now), r.asks) << r.body.dump();
}

}  // namespace
}  // namespace qm::desk
