// The army room against the local peer, as ada in w1 by her troops near
// (143, 102): deaths, promotion, the unit pool, stored troops, potions, the
// simulator and the report of a real attack.
#include <gtest/gtest.h>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/army/combatlog.h"
#include "internal/desk/army/combatsim.h"
#include "internal/desk/army/install.h"
#include "internal/desk/army/potion.h"
#include "internal/desk/army/storedtroops.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/army/unitpool.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/orders_peer_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/play_peer_testing.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class armyPeer : public testing::dialogPeerTest {
 protected:
  void SetUp() override {
    dialogPeerTest::SetUp();
    resetPlayHooks();
    installOrders();
    installArmy();
    enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat != nullptr; });
    s_ = scene_;
    s_->cx = 143, s_->cy = 102;
    ASSERT_TRUE(pump([&] { return s_->m->Get(7508) && s_->m->Get(7502) && s_->m->Get(5001); }));
  }
  void TearDown() override {
    resetPlayHooks();
    dialogPeerTest::TearDown();
  }
  bool toastIs(const std::string& text) {
    const bool ok = pump([&] { return s_->toast.text == text; });
    if (!ok) ADD_FAILURE() << "the toast reads \"" << s_->toast.text << "\"";
    return ok;
  }
};

TEST_F(armyPeer, DeathsAreReadExactlyRemovedAndCleared) {
  EXPECT_EQ(s_->player()->Deaths, 3);
  loadDeaths(*s_);
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopDeaths.size() == 3; }));
  EXPECT_EQ(armyOf(*s_).troopDeaths[0].id, 18446744073709551000ULL);
  removeDeath(*s_, 9007199254740993ULL);
  ASSERT_TRUE(pump([&] { return s_->player()->Deaths == 2 && peer_->world()->received().size() > 0; }));
  loadDeaths(*s_);
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopDeaths.size() == 2; }));
  EXPECT_EQ(armyOf(*s_).troopDeaths[1].id, 42u);
  // Removing one the server no longer holds: its sentence, and the list read again.
  removeDeath(*s_, 9007199254740993ULL);
  ASSERT_TRUE(toastIs("There is no such death in your list."));
  clearDeaths(*s_);
  loadDeaths(*s_);
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopDeaths.empty() && s_->player()->Deaths == 0; }));
}

TEST_F(armyPeer, PromotionOfAStandingTroopAndTheRefusalOfAMovingOne) {
  troopRow r = troopRowOf(s_->cat.get(), *s_->m->Get(7502), s_->m->ServerNow(), 35, 35);
  s_->command("promote", json{{"entity", 7502}}, s_->afterOrder("Promoted to Knight.", 7502));
  ASSERT_TRUE(toastIs("Promoted to Knight."));
  ASSERT_TRUE(pump([&] { return s_->cat->Object(s_->m->Get(7502)->Type)->Name == "Knight"; }));
  EXPECT_EQ(s_->m->Get(7502)->XPMax, 200) << "the next threshold is pushed";
  s_->command("promote", json{{"entity", 7503}}, s_->afterOrder("Promoted to Crossbowman.", 7503));
  ASSERT_TRUE(toastIs("The troop must stand still to be promoted."));
  s_->command("promote", json{{"entity", 7510}}, s_->afterOrder("x", 7510));
  ASSERT_TRUE(toastIs("That is not yours to command."));
  (void)r;
}

TEST_F(armyPeer, APoolUnitIsSpawnedAndThePoolAskedAgain) {
  loadPool(*s_);
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopPool.Count == 4; }));
  const poolInfo& p = armyOf(*s_).troopPool;
  EXPECT_EQ(p.Units[0].ID, 18446744073709550001ULL);
  ASSERT_FALSE(p.Units[0].Trainers.empty()) << "the barracks trains militia";
  EXPECT_TRUE(p.Units[3].Trainers.empty()) << "nothing trains the monster";
  // The militia's time ran out: the world deletes it rather than spawn it.
  const poolUnit gone = p.Units[0];
  poolSpawn(*s_, gone.Trainers[0], gone);
  ASSERT_TRUE(toastIs("That unit's time in the pool has run out."));
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopPool.Count == 3; }));
  const poolUnit u = armyOf(*s_).troopPool.Units[0];
  ASSERT_EQ(u.Name, "Bowman");
  ASSERT_FALSE(u.Trainers.empty()) << "the archery range trains bowmen";
  poolSpawn(*s_, u.Trainers[0], u);
  ASSERT_TRUE(toastIs("The Bowman is out of the pool."));
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopPool.Count == 2; }));
  // The same unit again: the server's sentence.
  poolSpawn(*s_, u.Trainers[0], u);
  ASSERT_TRUE(toastIs("That unit is no longer in your pool."));
  // The trainers are the buildings as they stand now: a stable being
  // rebuilt trains no knight.
  ASSERT_FALSE(armyOf(*s_).troopPool.Units[0].Trainers.empty()) << "the stable trains knights";
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 5306}, {"ready_at", peer_->nowMs() + 3'600'000}}));
  loadPool(*s_);
  ASSERT_TRUE(pump([&] { return armyOf(*s_).troopPool.Units[0].Trainers.empty(); }));
}

TEST_F(armyPeer, StoredTroopsComeOutWholeAfterARefusal) {
  // A bare refusal: its sentence, and the castle's queue read again.
  ordersOf(*s_).queues[5001];
  peer_->world()->refuseOp("spawn_stored", "rate_limited");
  spawnStored(*s_, 5001);
  ASSERT_TRUE(toastIs("Refused (rate_limited)."));
  EXPECT_FALSE(ordersOf(*s_).queues.contains(5001));
  peer_->world()->refuseOp("spawn_stored", "");
  spawnStored(*s_, 5001);
  ASSERT_TRUE(toastIs("5 troops spawned."));
  spawnStored(*s_, 5001);
  ASSERT_TRUE(toastIs("No troops are stored in that castle."));
}

TEST_F(armyPeer, PotionsOutOfReachNoneAllowedAndAHealthPotion) {
  const game::Entity pot = *s_->m->Get(7508);
  potionAsk(*s_, pot, *s_->m->Get(7512));
  ASSERT_TRUE(toastIs("Move the potionist closer to that unit first: its potions reach 1 tile(s)."));
  potionAsk(*s_, pot, *s_->m->Get(7511));
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->lines[1], "The target cannot receive any potions at this time.");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Close"}));
  s_->dlg.reset();
  potionAsk(*s_, pot, *s_->m->Get(7509));
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Health potion", "Energy potion", "Cancel"}));
  EXPECT_EQ(s_->dlg->lines[1], "Potion Energy Cost: 20");
  ASSERT_TRUE(press("Health potion"));
  ASSERT_TRUE(toastIs("Health potion: 40 hit points back (now 60). The potionist has 180 energy left."));
  ASSERT_TRUE(pump([&] { return s_->m->Get(7509)->HP == 60; }));
  // The server checks too: a full unit cannot take a health potion.
  potionBrew(*s_, "health", pot, *s_->m->Get(7509));
  ASSERT_TRUE(toastIs("That unit cannot receive this potion now."));
}

TEST_F(armyPeer, StoredTroopsComeOutInPartThenFindNoRoom) {
  // Castle 5001 has seven free cells around it: five come out, two stay free.
  spawnStored(*s_, 5001);
  ASSERT_TRUE(toastIs("5 troops spawned."));
  const json three = json::array({json{{"type", 76}, {"hp", 60}, {"max_hp", 60}}, json{{"type", 76}, {"hp", 60}, {"max_hp", 60}},
                                  json{{"type", 78}, {"hp", 45}, {"max_hp", 45}}});
  ASSERT_TRUE(peer_->world()->change("update", {{"id", 5001}, {"stored", three}}));
  spawnStored(*s_, 5001);
  ASSERT_TRUE(toastIs("2 troops spawned. 1 are still stored: there was no more room."));
  spawnStored(*s_, 5001);
  ASSERT_TRUE(toastIs("There is no room around the castle for the stored troops. Clear some space and try again."));
}

TEST_F(armyPeer, AnAllyAndAnEnemyAreOfferedOnlyTheDrainWhichTheServerHoldsToo) {
  // Two troops beside the potionist whose owners ada's world relates to her
  // as an ally (1203) and an enemy (1204); the relations are asked as the
  // map asks them.
  for (auto [id, owner, x] : {std::tuple{7513, 1203, 142}, std::tuple{7514, 1204, 144}})
    ASSERT_TRUE(peer_->world()->change("add", {{"id", id}, {"type", 76}, {"class", "unit"}, {"owner", owner}, {"x", x},
                                               {"y", 101}, {"hp", 20}, {"max_hp", 60}, {"level", 1}, {"energy", 50},
                                               {"max_energy", 100}}));
  ASSERT_TRUE(pump([&] { return s_->m->Get(7513) && s_->m->Get(7514); }));
  relationsFresh(*s_);
  ASSERT_TRUE(pump([&] { return relsOf(*s_).rel.contains(1203) && relsOf(*s_).rel.contains(1204); }));
  EXPECT_EQ(relsOf(*s_).rel[1203], "ally");
  EXPECT_EQ(relsOf(*s_).rel[1204], "enemy");
  const game::Entity pot = *s_->m->Get(7508);
  for (int64_t target : {7513, 7514}) {
    potionAsk(*s_, pot, *s_->m->Get(target));
    ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Energy drain", "Cancel"})) << target;
    s_->dlg.reset();
  }
  potionAsk(*s_, pot, *s_->m->Get(7514));
  ASSERT_TRUE(press("Energy drain"));
  ASSERT_TRUE(toastIs("Energy drain: 50 energy taken (it has 0 left). The potionist has 180 energy left."));
  // A wounded ally is no friend of the potion: the server refuses to heal it.
  potionBrew(*s_, "health", pot, *s_->m->Get(7513));
  ASSERT_TRUE(toastIs("That unit cannot receive this potion now."));
}

TEST_F(armyPeer, TheSimulatorAndARealAttackShowTheWholeBreakdown) {
  const game::Catalog& cat = *s_->cat;
  openCombatSim(*s_);
  auto att = simUnitSide(cat, 80, 0), def = simUnitSide(cat, 78, 0);
  ASSERT_TRUE(att && def);
  armyOf(*s_).sim->hero = true;
  simRun(*s_, *att, *def);
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "The simulated fight"; }));
  ASSERT_FALSE(s_->dlg->cols.empty());
  EXPECT_EQ(s_->dlg->cols.back()->right.substr(0, 22), "At this damage it take");
  EXPECT_NE(s_->dlg->cols[4]->left.find("An attack hero is near"), std::string::npos);
  // A type the rules do not know is refused.
  simSide bad = *att;
  bad.id = 999;
  simRun(*s_, bad, *def);
  ASSERT_TRUE(pump([&] { return !armyOf(*s_).sim->busy && !armyOf(*s_).sim->msg.empty(); }));
  EXPECT_EQ(armyOf(*s_).sim->msg, "There is no such attacker.");
  // A real attack, from the cell beside the target (a militia reaches one
  // cell), opens the two-column report.
  s_->dlg.reset();
  ASSERT_TRUE(peer_->world()->change("change", {{"id", 7509}, {"x", 143}, {"y", 104}}));
  ASSERT_TRUE(pump([&] { return s_->m->Get(7509) && s_->m->Get(7509)->X == 143 && s_->m->Get(7509)->Y == 104; }));
  attack(*s_, true, true, *s_->m->Get(7509), *s_->m->Get(7510));
  ASSERT_TRUE(pump([&] { return s_->dlg && s_->dlg->title == "The fight"; }));
  EXPECT_GE(s_->dlg->cols.size(), 8u);
}

}  // namespace
}  // namespace qm::desk
