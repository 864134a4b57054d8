// Ruined Surges in the stage form: the cards, the switch between the two
// shapes, the options, and what the cards cannot show kept on a save.
#include <gtest/gtest.h>

#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The tests drive the form through the shared kit state, setting and reading boxes by the ids
// cid() makes, and take the outcome from edit() or from stagePayload. A stored stage comes in
// through open, a new one through startStageForm with nullptr. The kit is replaced before and
// after each test, so a tick or value left by one cannot reach the next. Cards are numbered from 0
// in the ids but from 1 in the error sentences, so card 2 complains as "Buff 3".
class Surge : public ::testing::Test {
 protected:
  void SetUp() override { kit = kitState(); }
  void TearDown() override { kit = kitState(); }
  // Dereferences the pointer unchecked, so a form must have been started first.
  stageEdit& edit() { return *stagesOf(w).edit; }
  // Opens stage as the event form opens a stored Ruined Surge.
  void open(const json& stage) {
    stagesOf(w).data = {{"defs", {stage}}};
    startStageForm(w, &stage);
    surgeLoad(w, stage);
  }
  // An empty string means that the payload was accepted, so a row that wants "" tests that its
  // value passes.
  std::string problem() {
    auto r = stagePayload(w, edit());
    return r ? "" : r.error();
  }
  worldsTab w;
};

TEST_F(Surge, LoadTicksTheStoredCards) {
  open({{"id", "s1"}, {"name", "Surge"}, {"actions", {{{"kind", "ruined_strength"}, {"percent", 75}}, {{"kind", "ruined_tier_up"}, {"count", 2}}}}});
  EXPECT_TRUE(edit().surge);
  // One entry for each of the seven cards, not one for each of the two stored actions.
  EXPECT_EQ(edit().acts, std::vector<int>(7, 0));
  // Cards 0 and 6 show the stored 75 and 2; the five detached cards between them show their
  // starting numbers.
  const char* shown[7] = {"75", "2", "100", "5", "2", "2", "2"};
  const char* boxes[7] = {"pct", "times", "pct", "cnt", "times", "times", "cnt"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(kit.checks[cid("on", i)], i == 0 || i == 6) << i;
    EXPECT_EQ(kit.choice(cid("a", i, "kind")), stRuinedKinds[i].v);
    EXPECT_EQ(kit.value(cid("a", i, boxes[i])), shown[i]) << i;
  }
}

// The faster_move chosen before the switch is lost: neither the cards nor the plain form
// afterwards bring it back.
TEST_F(Surge, SwitchingShapes) {
  startStageForm(w, nullptr);
  kit.setChoice(cid("a", 0, "kind"), "faster_move");
  normKinds(w, true);
  EXPECT_TRUE(edit().surge);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(kit.checks[cid("on", i)]);
  EXPECT_EQ(kit.value(cid("a", 0, "pct")), "50");
  normKinds(w, true);  // already a surge: nothing changes
  // The tick is the witness: had the repeated normKinds(w, true) started the cards again, card 2
  // would be detached as in the loop above.
  kit.setCheck(cid("on", 2), true);
  normKinds(w, true);
  EXPECT_TRUE(kit.checks[cid("on", 2)]);
  // Going back leaves a single action with its starting kind and number, whatever was ticked on
  // the cards.
  normKinds(w, false);
  EXPECT_FALSE(edit().surge);
  EXPECT_EQ(edit().acts, std::vector<int>{0});
  EXPECT_EQ(kit.choice(cid("a", 0, "kind")), "faster_training");
  EXPECT_EQ(kit.value(cid("a", 0, "times")), "2");
}

TEST_F(Surge, CardProblems) {
  // Card -1 leaves every card detached. The other rows mostly come in pairs around a limit: 100
  // passes for card 2 and 101 does not. For card 5 the lower limit is itself refused, so "1"
  // fails.
  struct row {
    int card;
    const char* value;
    const char* want;
  } rows[] = {
      {-1, "", "Attach at least one buff."},
      {0, "1000", ""},
      {0, "0.5", "Buff 1: the strength is a percent from 1 to 1000."},
      {2, "100", ""},
      {2, "101", "Buff 3: the chance is a percent from 1 to 100."},
      {3, "50", ""},
      {3, "51", "Buff 4: a whole number from 1 to 50."},
      {3, "4.5", "Buff 4: a whole number from 1 to 50."},
      {5, "100", ""},
      {5, "1", "Buff 6: the number of times is above 1, up to 100."},
      {5, "", "Buff 6: the number of times is above 1, up to 100."},
      {6, "3", ""},
      {6, "3.5", "Buff 7: a whole number from 1 to 3."},
  };
  const char* boxes[7] = {"pct", "times", "pct", "cnt", "times", "times", "cnt"};
  for (const row& r : rows) {
    // A new form for each row means that at most one card is attached, so the sentence can only be
    // about that card.
    startStageForm(w, nullptr);
    kit.setValue(cid("name"), "S");
    surgeInit(w);
    if (r.card >= 0) {
      kit.setCheck(cid("on", r.card), true);
      kit.setValue(cid("a", r.card, boxes[r.card]), r.value);
    }
    EXPECT_EQ(problem(), r.want) << r.card << " " << r.value;
  }
}

// An empty box and "0" both mean no limit, which is why 500 with "0" gives min_power alone and is
// not refused as a highest below the lowest. Equal limits are allowed.
TEST_F(Surge, Options) {
  struct row {
    const char *min, *max;
    bool fresh, kobolds;
    json want;        // null: no object
    const char* bad;  // the sentence instead
  } rows[] = {
      {"", "", false, false, nullptr, ""},
      {"0", "0", false, false, nullptr, ""},
      {"500", "400", false, false, nullptr, "The highest Power is not below the lowest."},
      {"500", "", false, false, {{"min_power", 500}}, ""},
      {"500", "0", false, false, {{"min_power", 500}}, ""},
      {"500", "500", true, true, {{"min_power", 500}, {"max_power", 500}, {"new_only", true}, {"pause_kobolds", true}}, ""},
      {"1.5", "", false, false, nullptr, "The Power range is whole numbers."},
      {"-3", "", false, false, nullptr, "The Power range is whole numbers."},
      {"", "x", false, false, nullptr, "The Power range is whole numbers."},
  };
  // Every row sets all four inputs, so none depends on what the row before it left in the kit.
  for (const row& r : rows) {
    kit.setValue(cid("rmin"), r.min);
    kit.setValue(cid("rmax"), r.max);
    kit.setCheck(cid("rnew"), r.fresh);
    kit.setCheck(cid("rkob"), r.kobolds);
    auto got = surgeOptions();
    if (*r.bad) {
      // An unexpected success becomes "" here and fails the comparison, because r.bad is not empty
      // in this branch.
      EXPECT_EQ(got ? "" : got.error(), r.bad) << r.min << "/" << r.max;
    } else {
      ASSERT_TRUE(got) << got.error();
      // A success may carry no object at all; value_or turns that into the JSON null which such
      // rows hold in want.
      EXPECT_EQ(got->value_or(nullptr), r.want) << r.min << "/" << r.max;
    }
  }
}

// The cards show one action per buff without conditions. A stored surge's
// other actions, an earlier action of a kind that a later one shadows and a
// buff's conditions go back as they were; a detached card drops its kind.
TEST_F(Surge, SaveKeepsWhatTheCardsCannotShow) {
  const json boon = {{"kind", "faster_move"}, {"percent", 10}};
  const json earlier = {{"kind", "ruined_strength"}, {"percent", 40}};
  const json conds = {{{"attr", "rank"}, {"op", "above"}, {"a", 2}}};
  const json stage = {
      {"id", "s2"},
      {"name", "Surge"},
      {"enabled", true},
      {"actions",
       {boon, earlier, {{"kind", "ruined_strength"}, {"percent", 75}, {"conds", conds}, {"cond_match", "any"}},
        {{"kind", "ruined_tier_up"}, {"count", 2}}}}};
  open(stage);
  EXPECT_EQ(kit.value(cid("a", 0, "pct")), "75");  // the later one wins
  auto doc = stagePayload(w, edit());
  ASSERT_TRUE(doc) << doc.error();
  // JSON arrays compare in order, so this also proves that the actions without a card kept their
  // places.
  EXPECT_EQ(doc->at("actions"), stage["actions"]);

  // Changed numbers land on the shown actions; a newly attached card goes last.
  kit.setValue(cid("a", 0, "pct"), "80");
  kit.setCheck(cid("on", 3), true);
  doc = stagePayload(w, edit());
  ASSERT_TRUE(doc) << doc.error();
  // The earlier action keeps its 40, and the shown one keeps its conditions beside the new 80.
  // Card 3 was only ticked, so it writes its starting count of 5.
  EXPECT_EQ(doc->at("actions"),
            (json{boon, earlier, {{"kind", "ruined_strength"}, {"percent", 80}, {"conds", conds}, {"cond_match", "any"}},
                  {{"kind", "ruined_tier_up"}, {"count", 2}}, {{"kind", "ruined_ring_cap"}, {"count", 5}}}));

  // Detaching card 0 removes both ruined_strength actions, the hidden 40 as well as the shown 80;
  // boon has no card and stays.
  kit.setCheck(cid("on", 0), false);
  doc = stagePayload(w, edit());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->at("actions"), (json{boon, {{"kind", "ruined_tier_up"}, {"count", 2}}, {{"kind", "ruined_ring_cap"}, {"count", 5}}}));
}

// Kinds are matched whole, so ruined_strength_v2 does not tick the ruined_strength card. Its
// stored action does not count as a buff either, and the save is refused until a card is attached.
TEST_F(Surge, StoredSurgeMatchingNoCardOpensDetached) {
  open({{"id", "s3"}, {"name", "Odd"}, {"actions", {{{"kind", "ruined_strength_v2"}, {"percent", 5}}}}});
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(kit.checks[cid("on", i)]);
  EXPECT_EQ(problem(), "Attach at least one buff.");
}

}  // namespace
}  // namespace qm::desk
