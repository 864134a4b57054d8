// Troop transports against the local peer, as ada west of her castle: two
// potionists loaded into her barge past her full one, then one troop
// unloaded and then all.
#include <gtest/gtest.h>

#include "internal/desk/orders/orders_peer_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/transport.h"

namespace qm::desk {
namespace {

class transportPeer : public testing::ordersPeer {
 protected:
  void SetUp() override {
    ordersPeer::SetUp();
    ASSERT_TRUE(lookAt(110, 75));
    // The tests dereference Get() on these ids without a check, so all four must have arrived
    // first.
    ASSERT_TRUE(pump([&] { return s_->m->Get(7601) && s_->m->Get(7602) && s_->m->Get(7603) && s_->m->Get(7604); }));
  }
  // Draws the section until it shows want, then presses it.
  bool pressWhenShown(const std::function<void(panel&)>& draw, const std::string& want) {
    // Drawing is repeated because the first draw may only send the read, and the text appears once
    // the answer is in. The press is a separate draw, made when the button is known to be there.
    const bool seen = pump([&] {
      column(draw);
      return shown(want);
    });
    if (!seen) return false;
    column(draw, want);
    return true;
  }
};

TEST_F(transportPeer, LoadedThenUnloadedOneAndAll) {
  // The order of the ids matters, as the expected text goes from 1 of 3 to 2 of 3 with the first
  // troop aboard.
  for (int64_t id : {7603, 7604}) {
    // Copied, because the unit leaves the map once it is loaded.
    const game::Entity unit = *s_->m->Get(id);
    auto draw = [&](panel& p) { loadActions(*s_, p, unit); };
    ASSERT_TRUE(pressWhenShown(draw, id == 7603 ? "Load into the transport (1 of 3)" : "Load into the transport (2 of 3)"))
        << "the full barge is skipped";
    ASSERT_TRUE(toastIs("The troop is inside the transport."));
    ASSERT_TRUE(pump([&] { return !s_->m->Get(id); })) << "the troop leaves the map";
    // Cleared so that the second round cannot pass on the first round's message.
    s_->toast = {};
  }
  EXPECT_EQ(sent("transport_load").back()["target"], 7602);
  const game::Entity barge = *s_->m->Get(7602);
  auto panelOf = [&](panel& p) { transportPanel(*s_, p, barge); };
  // The one troop already inside and the two just loaded make 3. Unloading one leaves the 2 that
  // the last message counts.
  ASSERT_TRUE(pressWhenShown(panelOf, "Troops inside (3 of 3)"));
  ASSERT_TRUE(pressWhenShown(panelOf, "Unload"));
  ASSERT_TRUE(toastIs("1 troop put down next to the transport."));
  s_->toast = {};
  ASSERT_TRUE(pressWhenShown(panelOf, "Unload all"));
  ASSERT_TRUE(toastIs("2 troops put down next to the transport."));
  ASSERT_TRUE(pump([&] { return s_->m->Get(7603) && s_->m->Get(7604) && s_->m->Get(7611); }));
}

TEST_F(transportPeer, AMixedHoldLetsAdaUnloadOnlyHerOwn) {
  const game::Entity barge = *s_->m->Get(7601);
  auto panelOf = [&](panel& p) { transportPanel(*s_, p, barge); };
  ASSERT_TRUE(pressWhenShown(panelOf, "Troops inside (2 of 2)"));
  column(panelOf);
  EXPECT_TRUE(shown("2. Militia  50 / 60 HP  (mira)"));
  // Shown although one of the two troops may not leave, since a single one that may is enough.
  ASSERT_TRUE(pressWhenShown(panelOf, "Unload all"));
  ASSERT_TRUE(toastIs("1 troop put down next to the transport."));
  // Waiting for the own troop first gives the next check its meaning: the unloading has reached
  // the map by then, and the other troop is still absent.
  ASSERT_TRUE(pump([&] { return s_->m->Get(7612) != std::nullopt; }));
  EXPECT_FALSE(s_->m->Get(7613)) << "mira's troop stays inside";
}

}  // namespace
}  // namespace qm::desk
