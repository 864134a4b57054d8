// A stage's words, its kind and the editors' ids.
#include "internal/desk/console/events/stagewords.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The rows cover whole and fractional numbers, a second number that must be ignored, unknown
// values and an input that is no object.
TEST(StageWords, TriggersAndConditions) {
  struct row {
    json in;
    // True sends the row through stageCondWords, false through stageTrigWords.
    bool cond;
    const char* want;
  } rows[] = {
      {{{"kind", "nature_castles"}, {"op", "between"}, {"a", 2}, {"b", 5}}, false,
       "nature castles in the zone is between 2 and 5"},
      {{{"kind", "world_age_days"}, {"op", "gte"}, {"a", 30.0}}, false, "world age (days) is at least 30"},
      {{{"kind", "space_left_pct"}, {"op", "lte"}, {"a", 12.5}, {"b", 99}}, false,
       "space left in the zone (%) is at most 12.5"},
      // Unknown values show themselves; the kind lower-cased.
      {{{"kind", "Moon_Phase"}, {"op", "near"}, {"a", 1}}, false, "moon_phase near 1"},
      {json::array(), false, "  0"},
      {{{"attr", "rank"}, {"op", "between"}, {"a", 2}, {"b", 4}}, true, "rank tier is between 2 and 4"},
      {{{"attr", "Luck"}, {"op", "equal"}, {"a", 0.25}}, true, "Luck is exactly 0.25"},
  };
  // Printing the input JSON tells which row failed, as the rows have no names.
  for (const row& r : rows) EXPECT_EQ(r.cond ? stageCondWords(r.in) : stageTrigWords(r.in), r.want) << r.in;
}

// There is a row for every action kind, then rows for the joining of conditions. Counts lose their
// fraction (6.9 reads 6, 5.8 reads 5), and a frenzy count of 0 reads 1.
TEST(StageWords, Actions) {
  // Two conditions are needed to see the joining word; a single one is appended without it.
  const json rankAbove3 = {{"attr", "rank"}, {"op", "above"}, {"a", 3}};
  const json devBelow = {{"attr", "score"}, {"op", "below"}, {"a", 5000}};
  struct row {
    json in;
    const char* want;
  } rows[] = {
      {{{"kind", "more_settlers"}, {"from", 6.9}, {"to", 9}}, "settlers 6 to 9 may settle here"},
      {{{"kind", "faster_move"}, {"percent", 25}}, "25% faster movement landing here"},
      {{{"kind", "faster_training"}, {"times", 1.5}}, "unit training 1.5 times as fast"},
      {{{"kind", "faster_energy"}, {"percent", 50}}, "50% faster energy regeneration for the units there"},
      {{{"kind", "no_tiers"}},
       "no tiered protection: every player may attack every player there, without limits or penalty"},
      {{{"kind", "ruined_frenzy"}, {"count", 0}, {"percent", 100}},
       "Ruined Frenzy: half of each nature village's garrison attacks 1 castle area(s) round it, 100% faster "
       "(units first, then buildings, never castles)"},
      {{{"kind", "ruined_strength"}, {"percent", 75}}, "the Ruined round the castles have 75% of a full unit's strength"},
      {{{"kind", "ruined_spawn_speed"}, {"times", 2}}, "the Ruined come 2 times as fast"},
      {{{"kind", "ruined_spawn_chance"}, {"percent", 100}}, "a look at a castle brings a Ruined unit with at least 100% chance"},
      {{{"kind", "ruined_ring_cap"}, {"count", 5.8}}, "up to 5 Ruined may stand round a castle"},
      {{{"kind", "ruined_move_speed"}, {"times", 3}}, "the Ruined walk 3 times as fast"},
      {{{"kind", "ruined_turn_speed"}, {"times", 4}}, "the Ruined act 4 times as often"},
      {{{"kind", "ruined_tier_up"}, {"count", 2}}, "the Ruined are 2 tier(s) stronger"},
      {{{"kind", "xp_bonus"}, {"mult", 2}, {"scope", "kills"}, {"cond_match", "all"}, {"conds", {rankAbove3, devBelow}}},
       "XP times 2 (kills only), only for players whose rank tier is above 3 and development is below 5000"},
      // Only "any" joins with " or "; absent joins with " and ".
      {{{"kind", "xp_bonus"}, {"mult", 2}, {"scope", "all"}, {"cond_match", "any"}, {"conds", {rankAbove3, devBelow}}},
       "XP times 2 (every fight), only for players whose rank tier is above 3 or development is below 5000"},
      {{{"kind", "faster_move"}, {"percent", 10}, {"conds", {rankAbove3, devBelow}}},
       "10% faster movement landing here, only for players whose rank tier is above 3 and development is below 5000"},
      {{{"kind", "teleport"}, {"conds", {rankAbove3}}}, ", only for players whose rank tier is above 3"},
      {{{"kind", "teleport"}}, ""},
      // A condition that is no object reads as an empty one.
      {{{"kind", "no_tiers"}, {"conds", {7}}},
       "no tiered protection: every player may attack every player there, without limits or penalty, only for "
       "players whose   0"},
  };
  // Whole sentences are compared, so any change of wording in actSentence has to be made here too.
  for (const row& r : rows) EXPECT_EQ(stageActWords(r.in), r.want) << r.in;
}

TEST(StageWords, Ends) {
  EXPECT_EQ(stageEndWords({{"kills", 500}}), "after 500 units are killed in the zone");
  // The minutes stand before the conquests because stageEndWords adds its parts in a fixed order.
  EXPECT_EQ(stageEndWords({{"duration_min", 90}, {"conquests", 3}}),
            "90 minutes after it begins, or after 3 castles are conquered in the zone");
  // All four members are present but none is above 0, so no end is named. The -4 shows that
  // negative values are dropped like zeros.
  EXPECT_EQ(stageEndWords({{"until_ms", 0}, {"duration_min", 0}, {"kills", -4}, {"conquests", 0}}), "");
  // A null value has no members, which reads the same as an end with nothing set.
  EXPECT_EQ(stageEndWords(json()), "");
  const double at = 1793556000000.0;  // some day in 2026
  // The expected text calls fmtMs as well, so the test fixes where the date stands and not how it
  // is written. There is no singular form: one kill still reads "1 units".
  EXPECT_EQ(stageEndWords({{"until_ms", at}, {"kills", 1}}), "on " + fmtMs(at) + ", or after 1 units are killed in the zone");
}

// The prefix "ruined_" does not decide: ruined_frenzy and ruined_other both give "boon". Actions
// that are a plain text instead of an array also give "boon", while a text inside the array is
// skipped and the search goes on to the next action.
TEST(StageWords, KindByTheSevenBuffsAlone) {
  struct row {
    json in;
    const char* want;
  } rows[] = {
      {{{"actions", {{{"kind", "faster_move"}}, {{"kind", "ruined_tier_up"}}}}}, "ruined"},
      {{{"actions", {{{"kind", "ruined_frenzy"}}, {{"kind", "faster_move"}}}}}, "boon"},
      {{{"actions", json::array()}}, "boon"},
      {json::object(), "boon"},
      {{{"actions", "ruined_strength"}}, "boon"},
      {{{"actions", {"ruined_strength", {{"kind", "ruined_spawn_chance"}}}}}, "ruined"},
      {{{"actions", {{{"kind", "ruined_other"}}}}}, "boon"},
  };
  for (const row& r : rows) EXPECT_EQ(stageKind(r.in), r.want) << r.in;
}

// Covers each kind of part cid takes: literals, std::string, std::string_view and whole numbers.
TEST(StageWords, Ids) {
  EXPECT_EQ(cid("t", 0, "a"), "stg.t.0.a");
  EXPECT_EQ(cid("rw", "players", 4, "item2"), "stg.rw.players.4.item2");
  EXPECT_EQ(cid("a", 2, "c", 1, "a"), "stg.a.2.c.1.a");
  // All three text types must be added unchanged, so that an id built from a stored key equals one
  // built from a literal.
  EXPECT_EQ(cid(std::string("ev"), std::string_view("pts"), "kills"), "stg.ev.pts.kills");
  // Each dot is written together with the part after it, so without parts only the bare prefix is
  // left.
  EXPECT_EQ(cid(), "stg");
}

// Covers the doubles that common formatting tends to spoil.
TEST(StageWords, NumbersShortest) {
  EXPECT_EQ(numText(30), "30");
  EXPECT_EQ(numText(12.5), "12.5");
  // 0.1 has no exact binary form; the text must be the shortest that reads back the same, not a
  // long run of digits.
  EXPECT_EQ(numText(0.1), "0.1");
  // Many formatters switch to an exponent at this size, but here all 22 digits are wanted.
  EXPECT_EQ(numText(1e21), "1000000000000000000000");
  // The sign of a negative zero must not reach the screen as "-0".
  EXPECT_EQ(numText(-0.0), "0");
}

}  // namespace
}  // namespace qm::desk
