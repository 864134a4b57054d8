// The tutorial's orders on the peer, checked as the world server checks them.
#include "world/orders_testing.h"

#include <fmt/core.h>

namespace qm::peer {
namespace {

// Plays the tutorial orders through two sockets: learner_, whose tutorial is running, and ada_,
// who has none and so shows the refusals. err() turns a reply into an empty string on success or
// its error code, and view() asks the peer for the record afresh, so a check after an order sees
// its effect. The first test moves the record forward until it is skipped. The second follows one
// troop from its barracks to a destroyed foe, and its steps must keep their order because they use
// ids from earlier replies and depend on what has already been placed.
class WorldTutorial : public WorldOrders {
 protected:
  void SetUp() override {
    WorldOrders::SetUp();
    // The base SetUp has to come first, since the port is read from peer_ here.
    learner_ = std::make_unique<orderSocket>(peer_->worldPort(), signIn("learner", "a new player arrives"));
    ASSERT_TRUE(learner_->open());
  }
  void TearDown() override {
    // The learner's socket goes before the base fixture is taken down, the reverse of SetUp.
    learner_.reset();
    WorldOrders::TearDown();
  }
  // A reply without "ok" counts as failed, and a failure without a code gives "?", so neither can
  // pass for the empty string of a success.
  std::string err(const json& a) { return a.value("ok", false) ? "" : a.value("error", "?"); }
  json view() { return learner_->order("tutorial", json::object())["data"]["tutorial"]; }
  std::unique_ptr<orderSocket> learner_;
};

TEST_F(WorldTutorial, TheRecordAndItsSteps) {
  const json v = view();
  EXPECT_EQ(v.value("state", ""), "active");
  EXPECT_EQ(v.value("military", ""), "barracks");
  EXPECT_EQ(v.value("unit", 0), 76);
  EXPECT_TRUE(v.value("ruined", false));
  EXPECT_EQ(v["quests"].value("sawmill", ""), "tq_sawmill");
  EXPECT_EQ(ada_->order("tutorial", json::object())["data"]["tutorial"].value("state", ""), "done")
      << "a player without a record has none running";
  // These are sent while the record is still active, so the refusal comes from the text and not
  // from the state.
  for (const char* bad : {"step", "step -1", "step 1x", "finish", "Step 2", ""})
    EXPECT_EQ(err(learner_->order("tutorial_do", {{"text", bad}})), "bad_request") << bad;
  EXPECT_EQ(err(learner_->order("tutorial_do", {{"text", "step 5"}})), "");
  // Accepted without an error, yet without effect: the record keeps the highest step reported,
  // here 5 and not 3.
  EXPECT_EQ(err(learner_->order("tutorial_do", {{"text", "step 3"}})), "");
  EXPECT_EQ(view().value("step", 0), 5) << "a late report does not move it back";
  EXPECT_EQ(err(ada_->order("tutorial_do", {{"text", "step 1"}})), "not_active");
  // Its tutorial quests are the learner's only.
  bool adaHas = false;
  // The reply is copied to a variable first, because [] gives a reference into it and a loop
  // straight over a temporary reply could be left with a dangling one.
  json adaQuests = ada_->order("quests", json::object());
  for (const json& q : adaQuests["data"]["quests"]) adaHas = adaHas || q.value("id", "") == "tq_sawmill";
  EXPECT_FALSE(adaHas);
  EXPECT_EQ(err(learner_->order("tutorial_do", {{"text", "skip"}})), "");
  EXPECT_EQ(view().value("state", ""), "skipped");
  // Step 6 would be a move forward from 5, so it is the skipped state that refuses it.
  EXPECT_EQ(err(learner_->order("tutorial_do", {{"text", "step 6"}})), "not_active");
  EXPECT_EQ(err(learner_->order("tutorial_spot", {{"text", "sawmill"}})), "not_active");
}

TEST_F(WorldTutorial, SpotsFreeBuildingsTheTroopAndTheFoe) {
  const json spot = learner_->order("tutorial_spot", {{"text", "sawmill"}})["data"]["spot"];
  EXPECT_EQ(spot.value("x", 0), 204);  // beside the three trees at (204..205, 117..118)
  EXPECT_EQ(spot.value("y", 0), 118);
  EXPECT_EQ(spot.value("nodes", 0), 3);
  EXPECT_EQ(spot.value("bonus_pct", 0), 20);
  const json mill = learner_->order("tutorial_spot", {{"text", "windmill"}})["data"]["spot"];
  EXPECT_EQ(mill.value("nodes", 0), 2);
  EXPECT_TRUE(mill.value("water", false));
  EXPECT_EQ(mill.value("water_pct", 0), 25);
  EXPECT_EQ(err(learner_->order("tutorial_spot", {{"text", "king"}})), "not_buildable");

  // A tutorial building is free and at once; a second of its role is not.
  const json b = learner_->order("build", {{"type", 98}, {"x", 202}, {"y", 122}});
  ASSERT_EQ(err(b), "") << b.dump();
  const json barracks = learner_->order("entity", {{"entity", b["data"]["entity"]}})["data"]["entity"];
  EXPECT_FALSE(barracks.contains("ready_at"));
  const json me = learner_->order("tutorial", json::object());
  (void)me;

  EXPECT_EQ(err(learner_->order("tutorial_train", {{"entity", 5901}})), "wrong_building") << "the castle";
  // The barracks are not ada's either, but the reply names her missing tutorial.
  EXPECT_EQ(err(ada_->order("tutorial_train", {{"entity", b["data"]["entity"]}})), "not_active");
  const json t = learner_->order("tutorial_train", {{"entity", b["data"]["entity"]}});
  ASSERT_EQ(err(t), "") << t.dump();
  const int64_t unit = t["data"]["unit"].value("id", int64_t{0});
  EXPECT_TRUE(t["data"]["unit"].value("ruined", false));
  EXPECT_EQ(err(learner_->order("tutorial_train", {{"entity", b["data"]["entity"]}})), "already_trained");

  // Tried before the foe is placed; afterwards "already_placed" could hide this refusal.
  EXPECT_EQ(err(learner_->order("tutorial_ruined", {{"entity", 5901}})), "not_found") << "only for that troop";
  const json f = learner_->order("tutorial_ruined", {{"entity", unit}});
  ASSERT_EQ(err(f), "") << f.dump();
  const json foe = f["data"]["foe"];
  const int64_t fx = foe.value("x", 0), fy = foe.value("y", 0);
  // Distance is the larger of the two offsets from (200, 120): a foe at (207, 118) has offsets 7
  // and 2 and so stands at 7.
  EXPECT_EQ(std::max(std::abs(fx - 200), std::abs(fy - 120)), 7) << "just outside the castle area";
  EXPECT_LE(std::max(std::abs(foe.value("stand_x", 0) - fx), std::abs(foe.value("stand_y", 0) - fy)), foe.value("range", 0));
  EXPECT_EQ(err(learner_->order("tutorial_ruined", {{"entity", unit}})), "already_placed");
  // From where it was trained the troop does not reach the foe; from its
  // stand cell it does, and the foe is gone when hit.
  EXPECT_EQ(err(learner_->order("attack", {{"entity", unit}, {"target", unit + 1}})), "out_of_reach");
  const json go = learner_->order("move", {{"entity", unit}, {"x", foe.value("stand_x", 0)}, {"y", foe.value("stand_y", 0)},
                                           {"confirm_bunker", true}, {"confirm_exposure", true}});
  ASSERT_EQ(err(go), "") << go.dump();
  // Ends the walk without waiting for its travel time; the attack below needs the troop on its
  // stand cell.
  peer_->world()->finishMoves();
  // The foe is addressed as unit + 1, so no order that creates an entity may come between the
  // training and the placing of the foe.
  const json hit = learner_->order("attack", {{"entity", unit}, {"target", unit + 1}});
  ASSERT_EQ(err(hit), "") << hit.dump();
  EXPECT_TRUE(hit["data"].value("target_killed", false));
  // The troop's log keeps its walk and its fight, newest first.
  const json log = learner_->order("activity", {{"entity", unit}})["data"]["lines"];
  // Two lines, although the troop was given three orders: the attack refused as out of reach
  // leaves none. The size is asserted because the lines are indexed next.
  ASSERT_EQ(log.size(), 2u) << log.dump();
  EXPECT_EQ(log[0].value("text", ""), fmt::format("Attacked Ruined Husk for {} damage and destroyed it.",
                                                  hit["data"].value("damage", 0)));
  EXPECT_EQ(log[1].value("text", ""),
            fmt::format("Set out for ({}, {}).", foe.value("stand_x", 0), foe.value("stand_y", 0)));
}

}  // namespace
}  // namespace qm::peer
