/*
 * Checks the text and row functions of the stage list on hand-made JSON, with no scene, pane or
 * server call. The cases centre on the edges: missing or mistyped members, fractions, the cap on
 * players and the exact moment a stage begins. Times are passed in as fixed numbers, so results do
 * not depend on the clock.
 */
#include <gtest/gtest.h>

#include "internal/desk/console/events/stagelist.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(StageLines, WhereBeginsAndSchedule) {
  EXPECT_EQ(stageWhereText({{"zones", {2, 3}}}), "Where: zone 2, 3");
  EXPECT_EQ(stageWhereText({{"zones", json::array()}}), "Where: every zone");
  EXPECT_EQ(stageWhereText({{"zones", "2, 3"}}), "Where: every zone");  // not a list

  EXPECT_EQ(stageBeginsText(json::object()), "Begins: as soon as it is switched on (or when you start it).");
  const json trigs = {{{"kind", "world_age_days"}, {"op", "gte"}, {"a", 30}},
                      {{"kind", "space_left_pct"}, {"op", "between"}, {"a", 10}, {"b", 40}}};
  // Without a match member the triggers are joined by "and"; the next check sets "any" and expects
  // "or".
  EXPECT_EQ(stageBeginsText({{"triggers", trigs}}),
            "Begins when world age (days) is at least 30 and space left in the zone (%) is between 10 and 40.");
  EXPECT_EQ(stageBeginsText({{"triggers", trigs}, {"match", "any"}}),
            "Begins when world age (days) is at least 30 or space left in the zone (%) is between 10 and 40.");

  // The rows cover a time span across midnight, days without hours, day numbers outside 0 to 6,
  // and a schedule that is empty or null. Day 8 wraps to 1 and day -1 to 6.
  struct row {
    json schedule;
    const char* want;
  } rows[] = {
      {{{"days", {1, 3}}, {"from_min", 1080}, {"to_min", 1320}}, "Has its effect: Mon, Wed, 18:00 to 22:00 UTC."},
      {{{"days", json::array()}, {"from_min", 1320}, {"to_min", 120}}, "Has its effect: every day, 22:00 to 02:00 UTC."},
      {{{"days", {0, 6}}}, "Has its effect: Sun, Sat."},
      {{{"days", {8, -1}}, {"from_min", 0}, {"to_min", 0}}, "Has its effect: Mon, Sat."},  // taken modulo 7
      {json::object(), ""},
      {nullptr, ""},
  };
  // The schedule is printed on failure, since all rows share this one line.
  for (const row& r : rows) EXPECT_EQ(stageScheduleText(r.schedule), r.want) << r.schedule.dump();
}

TEST(StageLines, RunsAgainstTheStagesEnd) {
  const json run = {{"id", 7}, {"zone", 2}, {"started_ms", 1793556000000}, {"active", true}, {"kills", 120},
                    {"conquests", 2}};
  // Built with the same fmtMs the code calls, so the test does not fix how a date is written.
  const std::string since = "Zone 2: since " + fmtMs(1793556000000.0);
  // The run has 2 conquests, but this end has no goal for them, so they must not appear.
  EXPECT_EQ(runLineText(run, {{"end", {{"kills", 500}}}}), "ON in " + since + "; kills 120 of 500");
  EXPECT_EQ(runLineText(run, {{"end", {{"kills", 500}, {"conquests", 3}}}}),
            "ON in " + since + "; kills 120 of 500; castles taken 2 of 3");
  EXPECT_EQ(runLineText(run, json::object()), "ON in " + since);
  json ended = run;
  ended["active"] = false;
  ended["why"] = "its end was met";
  // Once ended, the castles are listed although the end names only kills.
  EXPECT_EQ(runLineText(ended, {{"end", {{"kills", 500}}}}),
            "Ended in " + since + ", its end was met; kills 120, castles taken 2");

  EXPECT_EQ(runEmpireText({{"tag", "NOR"}, {"name", "Northwatch"}, {"points", 900}, {"members", 12}, {"place", 1}}),
            "Empire [NOR] Northwatch: 900 event points from 12 member(s), place 1");
  // 310.7 is cut to 310, not rounded up, and place 0 drops the place altogether.
  EXPECT_EQ(runEmpireText({{"tag", "FEN"}, {"name", "Fen Riders"}, {"points", 310.7}, {"members", 1}, {"place", 0}}),
            "Empire [FEN] Fen Riders: 310 event points from 1 member(s)");
}

TEST(StageLines, ARunShowsItsFirst25Players) {
  json players = json::array();
  // Forty players exceed the cap of 25. Only the second lacks a name, and only the first two have
  // a place, so rows 0 to 2 cover each variant.
  for (int i = 0; i < 40; ++i)
    players.push_back({{"player", 5000 + i}, {"name", i == 1 ? "" : "P" + std::to_string(i)}, {"points", 40 - i},
                       {"place", i < 2 ? i + 1 : 0}, {"kills", 3}, {"bonus_xp", 12.9}});
  auto rows = runPlayerRows({{"players", players}});
  // Asserted rather than expected, because the lines below index into the rows and cells.
  ASSERT_EQ(rows.size(), kRunPlayersShown);
  ASSERT_EQ(rows[0].cells.size(), 10u);
  EXPECT_EQ(rows[0].cells[0].t, "P0");
  EXPECT_EQ(rows[0].cells[2].t, "1");
  EXPECT_EQ(rows[1].cells[0].t, "#5001");  // no name: its id
  EXPECT_EQ(rows[2].cells[2].t, "-");      // no place
  EXPECT_EQ(rows[0].cells[5].t, "12");     // whole numbers
  EXPECT_EQ(rows[24].cells[0].t, "P24");
  // Text where a list belongs gives no rows instead of an error.
  EXPECT_TRUE(runPlayerRows({{"players", "many"}}).empty());
}

TEST(StageLines, DeletingAStageThePlayersWereToldOfSaysTheyAreMailed) {
  const std::int64_t now = 1793556000000;
  // Switched on, no triggers, and one minute ahead of now: the three conditions for the mail
  // notice. Each later case breaks just one of them.
  const json dated = {{"name", "Winter Fair"}, {"enabled", true}, {"begin_ms", now + 60000}};
  const std::string base = "Delete the stage \"Winter Fair\"?\n\nIts runs are ended and its counts are gone.";
  EXPECT_EQ(stageDeleteQuestion(dated, now), base + "\n\n" + kMailNotice);
  json begun = dated;
  // A begin equal to now already counts as begun, so the notice goes.
  begun["begin_ms"] = now;
  EXPECT_EQ(stageDeleteQuestion(begun, now), base);
  json triggered = dated;
  // The date still lies ahead here; the trigger alone removes the notice.
  triggered["triggers"] = {{{"kind", "avg_score"}, {"op", "gte"}, {"a", 1}}};
  EXPECT_EQ(stageDeleteQuestion(triggered, now), base);
}

}  // namespace
}  // namespace qm::desk
