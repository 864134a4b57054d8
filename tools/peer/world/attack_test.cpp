// Attacks, walks and demolishing on the world side over a real socket: what
// a world server refuses (a target out of reach, a thief's or a king's
// wrong target, a unit short of energy) and what the orders take (a walk's
// energy, a house's room for people, a barn's storage and the stock above
// it, half of an old building's cost).
#include "world/orders_testing.h"

namespace qm::peer {
namespace {

class WorldAttack : public WorldOrders {
 protected:
  // Moves the peer's clock on by ms.
  void advance(std::int64_t ms) {
    httplib::Client c("127.0.0.1", peer_->port());
    auto r = c.Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  // A unit of ada's of that type on (x, y).
  void unitOf(std::int64_t id, std::int64_t type, int x, int y) {
    ASSERT_TRUE(peer_->world()->change("add", {{"id", id}, {"type", type}, {"class", "unit"}, {"owner", 1001}, {"x", x},
                                               {"y", y}, {"hp", 50}, {"max_hp", 50}, {"level", 1}, {"energy", 100},
                                               {"max_energy", 100}}));
  }
  std::string code(const json& answer) { return answer.value("ok", false) ? "ok" : answer.value("error", std::string("?")); }
};

TEST_F(WorldAttack, AttacksNeedReachTheRightTargetForThievesAndKingsAndEnergy) {
  // rook's barn by the lodge, a thief beside both and a king by his castle and bunker.
  ASSERT_TRUE(peer_->world()->change("add", {{"id", 5901}, {"type", 111}, {"class", "building"}, {"owner", 1201},
                                             {"x", 70}, {"y", 60}, {"hp", 400}, {"max_hp", 400}, {"level", 1}}));
  unitOf(7901, catalogId("Cutpurse"), 69, 61);
  unitOf(7902, catalogId("Human King"), 71, 63);
  struct attackCase {
    const char* what;
    std::int64_t unit, target;
    const char* code;
  };
  for (const attackCase& c : {
           attackCase{"the militia two cells from the lodge", 7310, 5401, "out_of_reach"},
           attackCase{"a thief at a lodge", 7901, 5401, "bad_target"},
           attackCase{"a thief at a barn", 7901, 5901, "ok"},
           attackCase{"a king at a bunker", 7902, 5402, "bad_target"},
           attackCase{"a king at a castle", 7902, 5403, "ok"},
       })
    for (const char* op : {"attack_check", "attack"}) {
      if (std::string(op) == "attack" && std::string(c.code) == "ok") continue;  // the check says enough
      const json a = ada_->order(op, {{"entity", c.unit}, {"target", c.target}, {"confirm", true}, {"confirm_marked", true}});
      EXPECT_EQ(code(a), c.code) << op << ": " << c.what << " " << a.dump();
      if (std::string(c.code) != "ok") {
        EXPECT_FALSE(a.value("message", "").empty());
      }
    }
  EXPECT_EQ(ada_->order("attack_check", {{"entity", 7901}, {"target", 5401}}).value("message", ""),
            "world: a thief can only steal from barns");
  EXPECT_EQ(ada_->order("attack_check", {{"entity", 7902}, {"target", 5402}}).value("message", ""),
            "world: a king can only attack castles");
  EXPECT_EQ(peer_->world()->entity(5401).value("hp", 0), 400) << "a refused attack strikes nothing";

  // A step closer the militia reaches; short of energy it may not strike.
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7310}, {"x", 67}}));
  EXPECT_EQ(code(ada_->order("attack_check", {{"entity", 7310}, {"target", 5401}})), "ok");
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7310}, {"energy", 4}}));
  EXPECT_EQ(code(ada_->order("attack_check", {{"entity", 7310}, {"target", 5401}})), "no_energy");
  EXPECT_EQ(code(ada_->order("attack", {{"entity", 7310}, {"target", 5401}, {"confirm_marked", true}})), "no_energy");
}

TEST_F(WorldAttack, AWalkCostsTheEnergyItsQuoteNamesAndAUnitShortOfItStays) {
  const json go = {{"entity", 7310}, {"x", 66}, {"y", 55}, {"confirm_bunker", true}, {"confirm_exposure", true}};
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7310}, {"energy", 4}}));
  const json quote = ada_->order("move_options", go);
  ASSERT_TRUE(quote.value("ok", false)) << quote.dump();
  EXPECT_FALSE(quote["data"].value("plain_ok", true));
  const json refused = ada_->order("move", go);
  EXPECT_EQ(code(refused), "no_energy") << refused.dump();
  EXPECT_FALSE(peer_->world()->entity(7310).contains("move"));
  EXPECT_EQ(peer_->world()->entity(7310).value("energy", 0), 4);

  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7310}, {"energy", 100}}));
  const json walk = ada_->order("move", go);
  ASSERT_TRUE(walk.value("ok", false)) << walk.dump();
  EXPECT_EQ(walk["data"].value("distance", 0), 5);
  EXPECT_EQ(walk["data"].value("energy_cost", 0), 5);
  EXPECT_EQ(peer_->world()->entity(7310).value("energy", 0), 95);
}

TEST_F(WorldAttack, DemolishingTakesWhatItsQuoteSaid) {
  // The barn (level 2) takes 4000 of ada's 5000 storage and the 200 food above it.
  const json barn = ada_->order("demolish_info", {{"entity", 5301}});
  ASSERT_TRUE(barn.value("ok", false)) << barn.dump();
  EXPECT_EQ(barn["data"].value("storage_after", 0), 1000);
  EXPECT_EQ(barn["data"]["lost"].value("food", 0), 200);
  EXPECT_EQ(barn["data"].value("reason", ""), "upgraded");
  ASSERT_TRUE(ada_->order("demolish", {{"entity", 5301}}).value("ok", false));
  json me = ada_->record();
  EXPECT_EQ(me.value("max_storage", 0), 1000);
  EXPECT_EQ(me.value("food", 0), 1000);
  EXPECT_EQ(me.value("iron", 0), 300) << "stock under the new limit stays";
  // A house of level 1 takes the room for ten people it gave.
  ASSERT_TRUE(ada_->order("demolish", {{"entity", 5325}}).value("ok", false));
  EXPECT_EQ(ada_->record().value("max_pop", 0), 30);

  // An armory that researches cannot go.
  const json armory = ada_->order("demolish_info", {{"entity", 5410}});
  EXPECT_TRUE(armory["data"].value("busy", false));
  EXPECT_EQ(armory["data"].value("busy_why", ""), "research");
  EXPECT_EQ(code(ada_->order("demolish", {{"entity", 5410}})), "busy");

  // A day on, a house that was never used is old: half of its cost back.
  const json fresh = ada_->order("demolish_info", {{"entity", 5323}});
  EXPECT_EQ(fresh["data"].value("reason", ""), "fresh");
  advance(24 * 3600 * 1000 + 60000);
  const json old = ada_->order("demolish_info", {{"entity", 5323}});
  EXPECT_EQ(old["data"].value("reason", ""), "old") << old.dump();
  EXPECT_EQ(old["data"].value("percent", 0), 50);
  EXPECT_EQ(old["data"]["refund"].value("wood", 0), 50);
  const std::int64_t wood = ada_->record().value("wood", 0);
  ASSERT_TRUE(ada_->order("demolish", {{"entity", 5323}}).value("ok", false));
  EXPECT_EQ(ada_->record().value("wood", 0), wood + 50);
}

}  // namespace
}  // namespace qm::peer
