// Moving a building against the local peer: ada's Move Building item has no
// use left this period, so the world refuses the move even when the client
// is made to send it, and the mode stays on.
#include <gtest/gtest.h>

#include "internal/desk/orders/movebuilding.h"
#include "internal/desk/orders/orders_peer_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

class moveBuildingPeer : public testing::ordersPeer {};

TEST_F(moveBuildingPeer, TheWorldChecksTheItemsUsesLeft) {
  ASSERT_TRUE(lookAt(120, 85));
  ASSERT_TRUE(pump([&] { return s_->m->Get(5005).has_value(); }));
  game::Entity house = *s_->m->Get(5005);
  ordersOf(*s_).move = {true, house};
  const rect mapN = mapRectN(g);
  const pt p = s_->screenOf(122, 88, mapN);
  ASSERT_TRUE(tryMovePlace(*s_, int(p.x), int(p.y), mapN));
  ASSERT_TRUE(press("Move"));
  ASSERT_TRUE(pump([&] { return s_->toast.bad; }));
  EXPECT_EQ(s_->toast.text, "No uses of this item are left in this period.");
  EXPECT_TRUE(ordersOf(*s_).move.on) << "a refusal keeps the mode";
  EXPECT_EQ(sent("item_use").back()["to_x"], 122);
  EXPECT_EQ(s_->m->Get(5005)->X, 124) << "the house stays";
}

}  // namespace
}  // namespace qm::desk
