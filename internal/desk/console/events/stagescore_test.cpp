// The event score section's members of a stage: points, cap and rewards.
#include <functional>

#include <gtest/gtest.h>

#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Two event types, the default for each load and build below. The action keys become the last part
// of widget ids, as in stg.ev.pts.kill, and the action labels open the problem texts, as in "Units
// killed: ...".
const json kScoreTypes = json::parse(R"([
  {"key": "combat", "label": "Combat", "text": "Fights in the zone.",
   "actions": [{"key": "kill", "label": "Units killed", "scale": "tier"},
               {"key": "conquer", "label": "Castles conquered", "scale": ""}]},
  {"key": "build", "label": "Building", "text": "Buildings raised.",
   "actions": [{"key": "raise", "label": "Buildings raised", "scale": "level"}]}
])");

// Puts raw text into an input, as if it had been typed, so trimming and number parsing are tested
// along with the rest.
void box(const std::string& id, const char* v) { kit.setValue(id, v); }
// Rows count from 0 in ids but from 1 in problem texts: rw("players", 1, "to") is
// stg.rw.players.1.to, which a message calls "players, row 2".
std::string rw(const char* kind, int row, const char* box) { return cid("rw", kind, row, box); }

// The form's values live in the global kit, not in an object of the test, so each test starts from
// a fresh one.
class StageScore : public ::testing::Test {
 protected:
  // The reset comes before the load, because the load itself writes into kit.
  void SetUp() override {
    kit = kitState();
    loadStageEvent(nullptr, kScoreTypes);
  }
  // Leaves no typed values behind for other tests in the same program that read kit.
  void TearDown() override { kit = kitState(); }
  // The payload function fills the stage through its reference and returns the problem text, which
  // is empty on success. The pair lets a test check either half.
  std::pair<json, std::string> build(const json& types = kScoreTypes) {
    json stage = json::object();
    std::string bad = stageEventPayload(stage, types);
    return {stage, bad};
  }
};

TEST_F(StageScore, PointsAndCap) {
  // An untouched form adds nothing to the stage, not even a type.
  EXPECT_EQ(build(), std::make_pair(json::object(), std::string()));
  // Spaces at the ends and a thousands comma are accepted: this text becomes the number 1500.
  box(cid("ev", "pts", "kill"), " 1,500 ");
  kit.setChoice(cid("ev", "scale", "kill"), "tier");
  kit.setCheck(cid("ev", "ng", "kill"), true);
  // Zero points leave the action out of the rules, and a cap of 0 leaves out victim_cap, so
  // neither shows up in the expected stage.
  box(cid("ev", "pts", "conquer"), "0");
  box(cid("ev", "cap"), "0");
  auto [stage, bad] = build();
  EXPECT_EQ(bad, "");
  EXPECT_EQ(stage, (json{{"type", "combat"}, {"points", {{"rules", {{"kill", {{"points", 1500}, {"scale", "tier"}, {"no_global", true}}}}}}}}));

  kit.setChoice(cid("ev", "scale", "kill"), "");  // "a flat number"
  kit.setCheck(cid("ev", "ng", "kill"), false);
  box(cid("ev", "cap"), "3");
  // "nga" sets the no_global beside the rules, while "ng" with an action key sets the one inside
  // that action's rule.
  kit.setCheck(cid("ev", "nga"), true);
  std::tie(stage, bad) = build();
  EXPECT_EQ(stage["points"], (json{{"rules", {{"kill", {{"points", 1500}}}}}, {"victim_cap", 3}, {"no_global", true}}));

  // Another type with nothing scored is still named; "combat" is not.
  loadStageEvent(nullptr, kScoreTypes);
  // The load just above emptied the points and cap typed earlier, so the picked type is all that
  // is left to write.
  kit.setChoice(cid("ev", "type"), "build");
  EXPECT_EQ(build().first, (json{{"type", "build"}}));
}

// Each row spoils one thing in a form that has valid points and names the exact message expected
// for it.
TEST_F(StageScore, Problems) {
  struct row {
    std::function<void()> change;
    const char* want;
  };
  // Shared by two rows: places without any amount, and places with a gold of 0. A zero amount
  // counts as giving nothing.
  const char* nothing = "A reward row (players, row 2): it gives nothing: fill in a resource, an item, months, QMC or player score.";
  const row rows[] = {
      {[] { box(cid("ev", "pts", "kill"), "-3"); }, "Units killed: the points is a whole number, 0 or more."},
      {[] { box(cid("ev", "pts", "conquer"), "1.5"); }, "Castles conquered: the points is a whole number, 0 or more."},
      {[] { box(cid("ev", "cap"), "x"); }, "The cap per player is a whole number, 0 or more."},
      {[] { box(rw("players", 1, "from"), "4"); box(rw("players", 1, "to"), "2"); box(rw("players", 1, "gold"), "1"); },
       "A reward row (players, row 2): give the places, like 1 to 3 (the last is not before the first)."},
      {[] { box(rw("players", 1, "from"), ""); box(rw("players", 1, "gold"), "1"); },
       "A reward row (players, row 2): give the places, like 1 to 3 (the last is not before the first)."},
      {[] { box(rw("players", 1, "from"), "1"); box(rw("players", 1, "to"), "3"); }, nothing},
      {[] { box(rw("players", 1, "from"), "1"); box(rw("players", 1, "gold"), "0"); }, nothing},
      {[] { box(rw("empires", 2, "from"), "1"); box(rw("empires", 2, "wood"), "ten"); },
       "A reward row (empires, row 3): wood is a whole number, 0 or more."},
      {[] { box(rw("players", 0, "from"), "1"); box(rw("players", 0, "item"), "axe"); box(rw("players", 0, "n"), "-1"); },
       "A reward row (players, row 1): how many items is a whole number, 0 or more."},
      {[] { box(rw("players", 0, "from"), "1"); box(rw("players", 0, "months"), "1.5"); },
       "A reward row (players, row 1): months is a whole number, 0 or more."},
  };
  for (std::size_t n = 0; n < std::size(rows); ++n) {
    // A fresh load for each row, or a bad box from the row before could be reported in place of
    // this one's.
    loadStageEvent(nullptr, kScoreTypes);
    // Reward rows need a scored action, or the complaint tested in RewardsNeedPoints could take
    // the place of the expected one. The first table row then overwrites this 10 with -3.
    box(cid("ev", "pts", "kill"), "10");
    rows[n].change();
    EXPECT_EQ(build().second, rows[n].want) << "row " << n + 1;
  }
}

// The reward row is complete in itself, so the lack of points is the only possible complaint.
TEST_F(StageScore, RewardsNeedPoints) {
  box(rw("players", 0, "from"), "1");
  box(rw("players", 0, "gold"), "100");
  const char* want = "Rewards go to the top event scores: give some action points to earn first.";
  EXPECT_EQ(build().second, want);
  // Without event types nothing can be scored, so a filled row fails too.
  EXPECT_EQ(build(json()).second, want);
}

TEST_F(StageScore, RewardTiers) {
  box(cid("ev", "pts", "kill"), "10");
  box(rw("players", 0, "from"), "3");  // "to" empty: place 3 alone
  box(rw("players", 0, "gold"), "1,000");
  box(rw("players", 0, "qmc"), "50");
  box(rw("players", 0, "item"), "axe");  // count empty: one
  // The second item slot stays empty. The built list closes the gap, and the id loses its spaces:
  // axe is followed directly by orb.
  box(rw("players", 0, "item3"), " orb ");
  box(rw("players", 0, "n3"), "4");
  // Row 1 was left empty and is skipped, so this third row becomes the second entry of the built
  // players list.
  box(rw("players", 2, "from"), "4");
  box(rw("players", 2, "to"), "10");
  box(rw("players", 2, "score"), "7");
  // An empire row sends resources only, whatever its other boxes hold.
  box(rw("empires", 0, "from"), "1");
  box(rw("empires", 0, "to"), "2");
  box(rw("empires", 0, "iron"), "9");
  box(rw("empires", 0, "months"), "3");
  box(rw("empires", 0, "item"), "axe");
  // An empire row with only boxes it does not have is empty.
  box(rw("empires", 1, "qmc"), "5");
  auto [stage, bad] = build();
  ASSERT_EQ(bad, "");
  EXPECT_EQ(stage["rewards"], json::parse(R"({
    "players": [{"from": 3, "to": 3, "reward": {"gold": 1000, "qmc": 50, "items": [{"id": "axe", "n": 1}, {"id": "orb", "n": 4}]}},
                {"from": 4, "to": 10, "reward": {"score": 7}}],
    "empires": [{"from": 1, "to": 2, "reward": {"iron": 9}}]
  })"));
}

// Loads a stored stage, checks the boxes, then builds again from them to see what survives the
// round trip.
TEST_F(StageScore, LoadFillsAndResets) {
  const json stage = json::parse(R"({
    "type": "build",
    "points": {"rules": {"raise": {"points": 5, "scale": "level", "no_global": true}}, "victim_cap": 0, "no_global": "yes"},
    "rewards": {"players": [{"from": 1, "to": 2, "reward": {"gold": 0, "wood": 30, "items": [{"id": "a", "n": 2}, {"id": "b", "n": 1}, {"id": "c", "n": 3}, {"id": "d", "n": 4}]}}],
                "empires": [{"from": 1, "reward": {"food": 5}}, {"from": 2, "to": 3, "reward": {"food": 1}},
                            {"from": 4, "reward": {"wood": 1}}, {"from": 9, "reward": {"gold": 1}}]}
  })");
  box(rw("empires", 2, "gold"), "77");  // left from another stage
  loadStageEvent(&stage, kScoreTypes);
  EXPECT_EQ(kit.choice(cid("ev", "type")), "build");
  EXPECT_EQ(kit.value(cid("ev", "pts", "raise")), "5");
  EXPECT_EQ(kit.choice(cid("ev", "scale", "raise")), "level");
  EXPECT_TRUE(kit.checks[cid("ev", "ng", "raise")]);
  EXPECT_FALSE(kit.checks[cid("ev", "nga")]);  // only a JSON true
  // A stored 0 shows as an empty box, for the cap as for the gold amount below.
  EXPECT_EQ(kit.value(cid("ev", "cap")), "");
  EXPECT_EQ(kit.value(rw("players", 0, "gold")), "");
  EXPECT_EQ(kit.value(rw("players", 0, "wood")), "30");
  EXPECT_EQ(kit.value(rw("players", 0, "item3")), "c");
  EXPECT_EQ(kit.value(rw("players", 0, "n3")), "3");
  // A tier stored without "to" shows 0 here, and the build then turns that into a single place:
  // from 1, to 1.
  EXPECT_EQ(kit.value(rw("empires", 0, "to")), "0");
  // The stored third tier has wood only, so the load must clear the 77 typed before it.
  EXPECT_EQ(kit.value(rw("empires", 2, "gold")), "");
  auto [built, bad] = build();
  ASSERT_EQ(bad, "");
  // Three empire rows: the fourth tier has no row to go to.
  EXPECT_EQ(built["rewards"]["empires"],
            (json{{{"from", 1}, {"to", 1}, {"reward", {{"food", 5}}}},
                  {{"from", 2}, {"to", 3}, {"reward", {{"food", 1}}}},
                  {{"from", 4}, {"to", 4}, {"reward", {{"wood", 1}}}}}));
  // Four items are stored but a row takes three, so "d" is dropped.
  EXPECT_EQ(built["rewards"]["players"][0]["reward"]["items"].size(), 3u);
}

// Keys are compared as text, so the number 5 is found by "5". The entry 3, which is no object, is
// passed over, the first of two equal keys wins, and an unknown key or a list that is no array
// gives null.
TEST(StageTypeOf, FirstByKeyText) {
  const json types = json::parse(R"([3, {"key": 5, "label": "five"}, {"key": "a", "label": "A1"}, {"key": "a", "label": "A2"}])");
  ASSERT_TRUE(stageTypeOf(types, "5"));
  EXPECT_EQ(stageTypeOf(types, "a")->at("label"), "A1");
  EXPECT_EQ(stageTypeOf(types, "b"), nullptr);
  EXPECT_EQ(stageTypeOf(json::object(), "a"), nullptr);
}

}  // namespace
}  // namespace qm::desk
