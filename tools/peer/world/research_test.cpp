// Research on the world side over a real socket: what "research" checks
// (the armory, the tech, the castle's knowledge, level, places and stock)
// and what it changes (the armory's research and queue, the castle's lists
// in the player record, the stock).
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

class WorldResearch : public WorldOrders {
 protected:
  json research(std::int64_t armory, std::int64_t type) {
    return ada_->order("research", {{"entity", armory}, {"type", type}});
  }
  json keep() {
    const json rec = ada_->record();
    for (const json& c : rec["castle_techs"])
      if (c.value("x", 0) == 120 && c.value("y", 0) == 85) return c;
    return json();
  }
};

TEST_F(WorldResearch, ResearchChecksTheArmoryTheTechAndTheCastle) {
  struct refusedCase {
    std::int64_t armory, type;
    const char* code;
  };
  for (const refusedCase& r : {
           refusedCase{5002, 13, "not_armory"},      // the barracks
           refusedCase{5101, 13, "forbidden"},       // mira's castle
           refusedCase{999999, 13, "not_found"},
           refusedCase{5412, 13, "not_ready"},       // still being built
           refusedCase{5411, 77, "not_found"},       // no such tech
           refusedCase{5411, 7, "already_known"},    // Forestry is known at Aldermoor Keep
           refusedCase{5411, 11, "under_way"},       // Masonry runs at the other armory
           refusedCase{5411, 8, "under_way"},        // and Well Digging waits in its queue
           refusedCase{5411, 9, "needs_tech"},       // Canals need Well Digging
           refusedCase{5411, 12, "member_only"},     // War Banners: a premium category, ada no member
       }) {
    const json a = research(r.armory, r.type);
    EXPECT_EQ(a.value("error", ""), r.code) << r.armory << " " << r.type << " " << a.dump();
    EXPECT_FALSE(a.value("message", "").empty());
  }
  const json k = keep();
  EXPECT_EQ(k["techs"], json::array({7}));
  EXPECT_EQ(k["researching"], json::array({11, 8}));
}

// A premium category's technology is for world members: grace is one, ada
// is not until her record says so, and then the other checks answer.
TEST_F(WorldResearch, PremiumTechnologiesAreForWorldMembers) {
  EXPECT_FALSE(ada_->record().value("world_member", false));
  const std::string code = totpAt(*unbase32(kOrdersGraceSecret), peer_->nowMs() / 30000);
  orderSocket grace(peer_->worldPort(), signIn("grace", "two factors are better", code));
  ASSERT_TRUE(grace.open());
  EXPECT_TRUE(grace.record().value("world_member", false));
  EXPECT_NE(grace.order("research", {{"entity", 5411}, {"type", 12}}).value("error", ""), "member_only");
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"world_member", true}}));
  EXPECT_EQ(research(5411, 12).value("error", ""), "needs_tech") << "War Banners need Military Science";
}

TEST_F(WorldResearch, AResearchIsPaidAndTakesAPlace) {
  // Level 2: three places, two taken (Masonry running, Well Digging queued); the queue answer says so.
  EXPECT_EQ(ada_->order("queue", {{"entity", 5410}})["data"].value("slots", 0), 3);
  const json before = ada_->record();
  const json a = research(5410, 13);
  ASSERT_TRUE(a.value("ok", false)) << a.dump();
  EXPECT_EQ(peer_->world()->entity(5410)["research_queue"], json::array({8, 13}));
  EXPECT_EQ(peer_->world()->entity(5410).value("research", 0), 11);
  EXPECT_EQ(keep()["researching"], json::array({11, 8, 13}));
  EXPECT_EQ(research(5410, 1).value("error", ""), "queue_full");
  // The idle armory of level 3 starts at once and debits the cost.
  ASSERT_TRUE(research(5411, 1).value("ok", false));
  const json armory = peer_->world()->entity(5411);
  EXPECT_EQ(armory.value("research", 0), 1);
  EXPECT_NEAR(static_cast<double>(armory.value("research_at", std::int64_t{0}) - peer_->nowMs()) / 1000, 600, 5);
  const json after = ada_->record();
  EXPECT_EQ(before.value("iron", 0) - after.value("iron", 0), 200);
  EXPECT_EQ(before.value("gold", 0) - after.value("gold", 0), 100);
  // An armory below the tech's level: Royal Lineage needs level 2.
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5001}, {"techs", {7, 1}}}));
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5411}, {"level", 1}, {"research", 0}, {"research_at", 0}}));
  EXPECT_EQ(research(5411, 5).value("error", ""), "armory_level");
  // Without stock nothing is paid.
  ASSERT_TRUE(peer_->world()->patchPlayer("w1", 1001, {{"food", 10}}));
  EXPECT_EQ(research(5411, 4).value("error", ""), "not_enough");
}

TEST_F(WorldResearch, TheArmorysQueueListsItsResearchAndCancelsItWithItsCost) {
  ASSERT_TRUE(research(5410, 13).value("ok", false));
  auto rows = [&] { return ada_->order("queue", {{"entity", 5410}})["data"]["items"]; };
  // Masonry runs, Well Digging (15 minutes) and Folk Tales (a minute) wait behind it.
  const json q = rows();
  ASSERT_EQ(q.size(), 3u) << q.dump();
  std::vector<std::int64_t> types, ends;
  for (const json& r : q) {
    EXPECT_EQ(r.value("kind", ""), "research");
    types.push_back(r.value("type", 0));
    ends.push_back(r.value("ready_at", std::int64_t{0}));
  }
  EXPECT_EQ(types, (std::vector<std::int64_t>{11, 8, 13}));
  EXPECT_EQ(ends[0], peer_->world()->entity(5410).value("research_at", std::int64_t{0}));
  EXPECT_EQ(ends[1] - ends[0], 900000);
  EXPECT_EQ(ends[2] - ends[1], 60000);

  // The waiting Well Digging goes with its whole cost; Folk Tales moves up.
  const json before = ada_->record();
  const json gone = ada_->order("cancel_queue", {{"entity", 5410}, {"ready_at", ends[1]}});
  ASSERT_TRUE(gone.value("ok", false)) << gone.dump();
  EXPECT_EQ(gone["data"]["refund"], (json{{"food", 200}, {"iron", 100}, {"gold", 0}, {"wood", 200}}));
  const json after = ada_->record();
  EXPECT_EQ(after.value("food", 0) - before.value("food", 0), 200);
  EXPECT_EQ(after.value("wood", 0) - before.value("wood", 0), 200);
  EXPECT_EQ(after.value("pop", 0), before.value("pop", 0)) << "research holds no people";
  EXPECT_EQ(keep()["researching"], json::array({11, 13}));
  const json moved = rows();
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1].value("ready_at", std::int64_t{0}), ends[0] + 60000);
  // The same end again: nothing ends then any more.
  EXPECT_EQ(ada_->order("cancel_queue", {{"entity", 5410}, {"ready_at", ends[1]}}).value("error", ""), "queue_changed");

  // The running Masonry goes: Folk Tales starts now.
  ASSERT_TRUE(ada_->order("cancel_queue", {{"entity", 5410}, {"ready_at", ends[0]}}).value("ok", false));
  const json a = peer_->world()->entity(5410);
  EXPECT_EQ(a.value("research", 0), 13);
  EXPECT_NEAR(static_cast<double>(a.value("research_at", std::int64_t{0}) - peer_->nowMs()), 60000.0, 5000.0);
  EXPECT_EQ(a["research_queue"], json::array());
  EXPECT_EQ(keep()["researching"], json::array({13}));
}

TEST_F(WorldResearch, ResearchWhoseTimeHasComeIsDone) {
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5410}, {"research_at", peer_->nowMs() - 1000}}));
  const json k = keep();
  EXPECT_EQ(k["techs"], json::array({7, 11})) << "Masonry is done";
  EXPECT_EQ(k["researching"], json::array({8}));
  // The next order settles the armory itself: Well Digging runs from Masonry's end.
  EXPECT_EQ(research(5411, 11).value("error", ""), "already_known");
  const json a = peer_->world()->entity(5410);
  EXPECT_EQ(a.value("research", 0), 8);
  EXPECT_NEAR(static_cast<double>(a.value("research_at", std::int64_t{0}) - peer_->nowMs()) / 1000, 900 - 1, 5);
}

}  // namespace
}  // namespace qm::peer
