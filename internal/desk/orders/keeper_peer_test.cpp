// Demolishing and the keeper ritual as ada against the local test peer: a
// fresh, a busy and an unfinished building; six sacrifices at one of two
// gates, each after the waiting time on the world's clock, the sixth
// summoning the monster in the keeper's place.
#include <gtest/gtest.h>

#include <httplib.h>

#include "core/game/catalog.h"
#include "internal/desk/orders/demolish.h"
#include "internal/desk/orders/keeper.h"
#include "internal/desk/orders/keeperrules.h"
#include "internal/desk/orders/orders_peer_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/lang/lang.h"
#include "peer.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class keeperPeer : public testing::ordersPeer {
 protected:
  const keeperState& keeper() { return ordersOf(*s_).keeper; }
  // Reads the ritual and waits for the answer.
  void read() {
    ordersOf(*s_).keeper.id = 7301;
    ordersOf(*s_).keeper.loaded = false;
    loadKeeper(*s_, 7301);
    ASSERT_TRUE(pump([&] { return !keeper().busy && keeper().loaded; }));
  }
};

TEST_F(keeperPeer, DemolishFreshBusyAndUnfinished) {
  askDemolish(*s_, "House", *s_->m->Get(5325));
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->title, "Demolish?");
  ASSERT_TRUE(press("Demolish"));
  ASSERT_TRUE(toastIs("The house is demolished. You got back 100 \uE000res:wood\uE001  50 \uE000res:food\uE001."));
  ASSERT_TRUE(pump([&] { return !s_->m->Get(5325); }));

  askDemolish(*s_, "Sawmill", *s_->m->Get(5326));
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->title, "It cannot be destroyed yet");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Close"}));
  s_->dlg.reset();
  // The server checks again: a busy building is refused even unasked.
  demolish(*s_, "Sawmill", *s_->m->Get(5326));
  ASSERT_TRUE(toastIs("The building is still in use."));

  askDemolish(*s_, "House", *s_->m->Get(5327));
  ASSERT_TRUE(pump([&] { return s_->dlg != nullptr; }));
  EXPECT_EQ(s_->dlg->title, "Cancel construction?");
  ASSERT_TRUE(press("Cancel construction"));
  ASSERT_TRUE(toastIs("The construction of the house was cancelled. You got back 100 \uE000res:wood\uE001  50 \uE000res:food\uE001."));
}

TEST_F(keeperPeer, SixSacrificesSummonTheMonster) {
  read();
  ASSERT_TRUE(keeper().info);
  EXPECT_FALSE(keeper().info->summoning());
  ASSERT_EQ(keeper().info->nearbyGates.size(), 2u);
  EXPECT_EQ(keeperGateChosen(*keeper().info, 0).id, 0) << "two free gates: the player picks";
  const chosenGate gate = keeperGateChosen(*keeper().info, 5321);
  ASSERT_EQ(gate.id, 5321);
  // The troop on the gate and the one on its way are not offered.
  auto victim = keeperVictim(*s_->m, 1001, 76, gate.x, gate.y, 7301);
  ASSERT_TRUE(victim);
  EXPECT_EQ(victim->ID, 7304);
  EXPECT_FALSE(keeperVictim(*s_->m, 1001, 78, 58, 58, 7301));

  // The server refuses the troop on the gate, whatever the client offers.
  keeperSacrifice(*s_, 7301, 7302, 5321, "Militia");
  ASSERT_TRUE(toastIs("That troop does not stand ready next to the gate."));
  ASSERT_TRUE(pump([&] { return !keeper().busy; }));

  const int64_t troops[] = {7304, 7305, 7306, 7307, 7308, 7309};
  for (int i = 0; i < 6; ++i) {
    const bool militia = i < 3;
    keeperSacrifice(*s_, 7301, troops[i], 5321, militia ? "Militia" : "Bowman");
    if (i < 5) {
      ASSERT_TRUE(toastIs(lang::N("keeper.the_s_was_sacrificed_d_charge", i + 1, militia ? "Militia" : "Bowman", i + 1)))
          << i;
      ASSERT_TRUE(pump([&] { return !keeper().busy && keeper().info && keeper().info->charges == i + 1; }));
      EXPECT_TRUE(keeper().info->summoning());
      EXPECT_EQ(keeper().info->gate, 5321);
      // Too soon: the waiting time runs on the world's clock.
      keeperSacrifice(*s_, 7301, troops[i + 1], 5321, "Militia");
      ASSERT_TRUE(toastIs("The next sacrifice cannot be made yet.")) << i;
      ASSERT_TRUE(pump([&] { return !keeper().busy; }));
      advanceClock(61'000);
    }
  }
  ASSERT_TRUE(toastIs("The sixth sacrifice is made: the Ancient Monster has been summoned in the Keeper's place."));
  ASSERT_TRUE(pump([&] { return s_->m->Get(7301) && s_->cat->Object(s_->m->Get(7301)->Type)->Name == "Stone Colossus"; }));
  EXPECT_FALSE(s_->m->Get(7309));
}

TEST_F(keeperPeer, AMissedDeadlineEndsTheRitual) {
  ordersOf(*s_).keeper.id = 7301;
  keeperSacrifice(*s_, 7301, 7304, 5321, "Militia");
  ASSERT_TRUE(toastIs("The Militia was sacrificed: 1 charge."));
  ASSERT_TRUE(pump([&] { return !keeper().busy && keeper().info && keeper().info->summoning(); }));
  EXPECT_GT(keeper().info->failAt, keeper().info->nextSacrificeAt);
  // Past the deadline on the world's clock the charges and the gate are gone.
  advanceClock(61'000 + 3'600'000);
  read();
  EXPECT_FALSE(keeper().info->summoning());
  EXPECT_EQ(keeper().info->charges, 0);
  EXPECT_EQ(keeper().info->gate, 0);
}

}  // namespace
}  // namespace qm::desk
