// The stage document built from the stage form: its sentences in their
// order, the kinds' ranges at their bounds, and the document of a stored
// stage opened and saved again.
#include <functional>

#include <gtest/gtest.h>

#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

void fill(const std::string& id, const char* v) { kit.setValue(id, v); }

class StagePayload : public ::testing::Test {
 protected:
  void SetUp() override { kit = kitState(); }
  void TearDown() override { kit = kitState(); }
  // A new stage named "Boon" with its one default boon.
  stageEdit& fresh() {
    startStageForm(w, nullptr);
    fill(cid("name"), "Boon");
    return *stagesOf(w).edit;
  }
  std::expected<json, std::string> build() { return stagePayload(w, *stagesOf(w).edit); }
  std::string problem() {
    auto r = build();
    return r ? "" : r.error();
  }
  worldsTab w;
};

TEST(StageMinutes, Times) {
  struct row {
    const char* in;
    std::optional<int> want;
  } rows[] = {
      {"18:00", 1080}, {"7:05", 425},        {" 0:00 ", 0},         {"23:59", 1439},       {"24:00", 1440},
      {"", 0},         {"  ", 0},            {"24:01", std::nullopt}, {"24:59", std::nullopt}, {"18", std::nullopt},
      {"18:60", std::nullopt}, {"25:00", std::nullopt}, {"6:xx", std::nullopt}, {"6:5:0", std::nullopt},
      {"-1:00", std::nullopt}, {"+1:00", std::nullopt}, {":30", std::nullopt}, {"12:", std::nullopt},
      {"007:05", 425},         {"18:000", 1080},        {"1 8:00", std::nullopt}, {"18 :00", std::nullopt},
      {"99999999999999999999:00", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(minutesOf(r.in), r.want) << '"' << r.in << '"';
}

TEST_F(StagePayload, NewStageDocument) {
  fresh();
  fill(cid("headline"), "  Big news ");
  fill(cid("text"), "A || ||B");
  fill(cid("zones"), "1, 2 3,,2");
  auto doc = build();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->dump(), json({{"name", "Boon"},
                               {"enabled", true},
                               {"match", "all"},
                               {"repeat", false},
                               {"headline", "Big news"},
                               {"text", "A\nB"},
                               {"zones", {1, 2, 3, 2}},
                               {"triggers", nullptr},
                               {"actions", {{{"kind", "faster_training"}, {"times", 2}}}}})
                           .dump());
  fill(cid("zones"), "");
  EXPECT_TRUE(build()->at("zones").is_null());
  // Filled trigger rows go only with a stage that begins by them (trigs).
  fill(cid("t", 0, "a"), "5");
  EXPECT_TRUE(build()->at("triggers").is_null());
  stagesOf(w).edit->trigs = 1;
  EXPECT_EQ(build()->at("triggers"), (json{{{"kind", "space_left_pct"}, {"op", "lte"}, {"a", 5}}}));
}

// The first problem in the order of the steps wins; each row breaks one
// more thing of the same form than the row after it would need.
TEST_F(StagePayload, FirstProblemWins) {
  struct row {
    std::function<void()> change;
    const char* want;
  };
  const row rows[] = {
      {[] { fill(cid("name"), "   "); fill(cid("zones"), "x"); }, "Give the stage a name."},
      {[] { fill(cid("zones"), "1,0"); }, "The zones are numbers (1 for the first) separated by commas, or empty for every zone."},
      {[] { fill(cid("zones"), "a"); }, "The zones are numbers (1 for the first) separated by commas, or empty for every zone."},
      {[] { fill(cid("t", 1, "a"), "x"); fill(cid("a", 0, "times"), "1"); }, "Trigger 2: type a number."},
      {[] { kit.setChoice(cid("t", 0, "op"), "between"); fill(cid("t", 0, "b"), ""); }, "Trigger 1: the second number is not below the first."},
      {[] { kit.setChoice(cid("t", 0, "op"), "between"); fill(cid("t", 0, "a"), "5"); fill(cid("t", 0, "b"), "4.9"); },
       "Trigger 1: the second number is not below the first."},
      {[] { fill(cid("a", 0, "times"), "1"); fill(cid("until"), "soon"); }, "Action 1: the number of times as fast is above 1."},
      {[] { fill(cid("a", 0, "c", 0, "a"), "NaN"); }, "Action 1, condition 1: type a number."},
      {[] { kit.setChoice(cid("a", 0, "c", 1, "op"), "between"); fill(cid("a", 0, "c", 1, "a"), "3"); fill(cid("a", 0, "c", 1, "b"), "2"); },
       "Action 1, condition 2: the second number is not below the first."},
      {[] { fill(cid("until"), "2026-02-30 10:00"); fill(cid("kills"), "-1"); }, "The end date is like 2026-11-01 18:00 (UTC)."},
      {[] { fill(cid("until"), "2026-11-01 18:00:00"); }, "The end date is like 2026-11-01 18:00 (UTC)."},
      {[] { fill(cid("kills"), "1.5"); }, "The end conditions are whole numbers."},
      {[] { fill(cid("dur"), "-1"); }, "The end conditions are whole numbers."},
      {[] { fill(cid("from"), "24:59"); }, "The hours are like 18:00."},
      {[] { fill(cid("to"), "18"); }, "The hours are like 18:00."},
  };
  for (std::size_t n = 0; n < std::size(rows); ++n) {
    stageEdit& e = fresh();
    e.trigs = 2;
    for (int i = 0; i < 2; ++i) {
      kit.setChoice(cid("t", i, "op"), "gte");
      fill(cid("t", i, "a"), "1");
    }
    e.acts[0] = 2;
    for (int k = 0; k < 2; ++k) fill(cid("a", 0, "c", k, "a"), "1");
    rows[n].change();
    EXPECT_EQ(problem(), rows[n].want) << "row " << n + 1;
  }
}

// Each kind's own numbers at the edges of what it takes.
TEST_F(StagePayload, KindRangesAtTheirBounds) {
  struct row {
    const char* kind;
    std::vector<std::pair<const char*, const char*>> boxes;
    const char* want;  // empty: good
    json sent;         // the action's own members when good
  };
  const char* settlers = "Action 1: the settlers range starts at 6 or more and the end is not below the start.";
  const char* energy = "Action 1: the percent faster energy is a number from 1 to 1000.";
  const char* areas = "Action 1: the castle areas are a whole number from 1 to 5.";
  const row rows[] = {
      {"more_settlers", {{"from", "6"}, {"to", "6"}}, "", {{"from", 6}, {"to", 6}}},
      {"more_settlers", {{"from", "6.7"}, {"to", "9.2"}}, "", {{"from", 6}, {"to", 9}}},
      {"more_settlers", {{"from", "5"}, {"to", "9"}}, settlers, nullptr},
      {"more_settlers", {{"from", "8"}, {"to", "7"}}, settlers, nullptr},
      {"more_settlers", {{"from", "8"}, {"to", ""}}, settlers, nullptr},
      {"faster_move", {{"pct", "0.5"}}, "", {{"percent", 0.5}}},
      {"faster_move", {{"pct", "0"}}, "Action 1: the percent faster is a number above 0.", nullptr},
      {"faster_training", {{"times", "1.01"}}, "", {{"times", 1.01}}},
      {"faster_training", {{"times", "1"}}, "Action 1: the number of times as fast is above 1.", nullptr},
      {"faster_training", {{"times", "0x10"}}, "Action 1: the number of times as fast is above 1.", nullptr},
      {"faster_training", {{"times", "inf"}}, "Action 1: the number of times as fast is above 1.", nullptr},
      {"faster_training", {{"times", "2e3"}}, "Action 1: the number of times as fast is above 1.", nullptr},
      {"faster_energy", {{"pct", "1000"}}, "", {{"percent", 1000}}},
      {"faster_energy", {{"pct", "1"}}, "", {{"percent", 1}}},
      {"faster_energy", {{"pct", "0.5"}}, energy, nullptr},
      {"faster_energy", {{"pct", "1000.5"}}, energy, nullptr},
      {"ruined_frenzy", {{"pct", "100"}, {"cnt", "5"}}, "", {{"percent", 100}, {"count", 5}}},
      {"ruined_frenzy", {{"pct", "0"}, {"cnt", "9"}}, "Action 1: the percent faster is a number from 1 to 1000.", nullptr},
      {"ruined_frenzy", {{"pct", "100"}, {"cnt", "2.5"}}, areas, nullptr},
      {"ruined_frenzy", {{"pct", "100"}, {"cnt", "6"}}, areas, nullptr},
      {"ruined_frenzy", {{"pct", "100"}, {"cnt", "0"}}, areas, nullptr},
      {"xp_bonus", {{"mult", "1.5"}}, "", {{"mult", 1.5}, {"scope", "all"}}},
      {"xp_bonus", {{"mult", "1"}}, "Action 1: the XP is a number of times above 1.", nullptr},
      {"no_tiers", {}, "", json::object()},
      {"some_new_kind", {}, "", json::object()},
  };
  for (const row& r : rows) {
    fresh();
    kit.setChoice(cid("a", 0, "kind"), r.kind);
    for (const auto& [box, v] : r.boxes) fill(cid("a", 0, box), v);
    auto doc = build();
    const std::string got = doc ? "" : doc.error();
    EXPECT_EQ(got, r.want) << r.kind << " " << (r.boxes.empty() ? "" : r.boxes[0].second);
    if (doc && !r.sent.is_null()) {
      json want = r.sent;
      want["kind"] = r.kind;
      EXPECT_EQ(doc->at("actions")[0], want) << r.kind;
    }
  }
}

TEST_F(StagePayload, EndAndSchedule) {
  fresh();
  fill(cid("kills"), "0");
  fill(cid("until"), "2026-11-01 8:05");
  fill(cid("from"), "22:00");
  fill(cid("to"), "02:00");
  auto doc = build();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->at("end"), (json{{"until_ms", 1793520300000}, {"kills", 0}}));
  EXPECT_EQ(doc->at("schedule"), (json{{"days", nullptr}, {"from_min", 1320}, {"to_min", 120}}));

  fresh();
  kit.setCheck(cid("day", 5), true);
  kit.setCheck(cid("day", 0), true);
  doc = build();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_FALSE(doc->contains("end"));
  EXPECT_EQ(doc->at("schedule"), (json{{"days", {0, 5}}, {"from_min", 0}, {"to_min", 0}}));
}

// A stored stage opened in the form and built again: the same stage, with
// its state kept (switched off stays off) and numbers whole where whole.
TEST_F(StagePayload, StoredStageRoundTrip) {
  const json stage = {
      {"id", "st7"},
      {"name", "Harvest"},
      {"headline", "Fields"},
      {"text", "Line one\nLine two"},
      {"enabled", false},
      {"repeat", true},
      {"zones", {1, 3}},
      {"match", "any"},
      {"triggers",
       {{{"kind", "nature_castles"}, {"op", "between"}, {"a", 2}, {"b", 5}},
        {{"kind", "world_age_days"}, {"op", "gte"}, {"a", 12.5}}}},
      {"actions",
       {{{"kind", "xp_bonus"},
         {"mult", 2},
         {"scope", "kills"},
         {"conds", {{{"attr", "rank"}, {"op", "above"}, {"a", 3}}, {{"attr", "score"}, {"op", "between"}, {"a", 1}, {"b", 9}}}},
         {"cond_match", "any"}},
        {{"kind", "ruined_frenzy"}, {"percent", 100}, {"count", 3}}}},
      {"end", {{"until_ms", 1793556000000}, {"duration_min", 90}}},
      {"schedule", {{"days", {1, 3}}, {"from_min", 1110}, {"to_min", 1320}}},
  };
  stagesOf(w).data = {{"defs", {stage}}};
  startStageForm(w, &stage);
  EXPECT_EQ(kit.value(cid("text")), "Line one || Line two");
  EXPECT_EQ(kit.value(cid("zones")), "1, 3");
  EXPECT_EQ(kit.value(cid("from")), "18:30");
  auto doc = build();
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, stage) << doc->dump();

  // A stage no longer in the loaded list is sent switched on.
  stagesOf(w).data = {{"defs", json::array()}};
  EXPECT_EQ(build()->at("enabled"), true);
}

TEST_F(StagePayload, StageDefByIdText) {
  stagesOf(w).data = {{"defs", {7, {{"id", 12}}, {{"id", "a"}, {"name", "A"}}, {{"id", "a"}, {"name", "B"}}}}};
  ASSERT_TRUE(stageDef(w, "12"));
  EXPECT_EQ(stageDef(w, "a")->at("name"), "A");
  EXPECT_EQ(stageDef(w, "b"), nullptr);
  EXPECT_EQ(stageDef(w, ""), nullptr);
  stagesOf(w).data = nullptr;
  EXPECT_EQ(stageDef(w, "a"), nullptr);
}

}  // namespace
}  // namespace qm::desk
