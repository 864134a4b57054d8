// The store against the local peer: ada's items in w1 with the world's
// limits, the shop offer with her purchases, and a purchase that counts at once.
#include <gtest/gtest.h>

#include "core/game/player.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/inventory_window.h"
#include "internal/desk/store/shop.h"

namespace qm::desk {
namespace {

class storePeer : public testing::adaWorldPeer {
 protected:
  int64_t held(std::string_view id) {
    const nlohmann::json* it = invItem(*scene_, id);
    return it ? it->value("count", int64_t{-1}) : -1;
  }
  // Runs the polls, as the open window does every frame, until done holds.
  bool poll(const std::function<bool()>& done) {
    return pump([&] {
      tickInventory(*scene_);
      return done();
    });
  }
};

TEST_F(storePeer, PremiumReadsTheItemsAndTheShopAndABuyCountsAtOnce) {
  openInventory(*scene_);
  ASSERT_TRUE(poll([&] { return held("speedup_1h") >= 0 && invOf(*scene_).shop; }));
  invState& st = invOf(*scene_);
  EXPECT_EQ(qmcLabel(*scene_), "QMC: 250");
  EXPECT_EQ(held("speedup_1h"), 3);
  EXPECT_EQ(held("golden_banner"), 0);
  EXPECT_TRUE(shopHidden(*scene_, "relocation")) << "the world blocks it";
  ASSERT_EQ(st.shop->Purchases.size(), 12u);
  EXPECT_EQ(shopPurchaseLines(*st.shop).size(), 10u);
  const nlohmann::json orb = *invItem(*scene_, "vision_orb");
  EXPECT_EQ(itemLimitLines(*scene_, orb, 30), (std::vector<std::string>{"World members can use 5 every 14 days.",
                                                                         "Normal members can use 2 every 30 days."}));
  const auth::ShopItem* sp = shopItem(*scene_, "speedup_1h");
  ASSERT_NE(sp, nullptr);
  const auth::ShopItem speedup = *sp;

  buy(*scene_, 3, speedup);
  ASSERT_TRUE(pump([&] { return !st.buying; }));
  EXPECT_EQ(scene_->toast.text, "Bought 3 x Speed-up, 1 hour.");
  EXPECT_FALSE(scene_->toast.bad);
  EXPECT_EQ(st.shop->QMC, 190) << "debited once: 3 x 20";
  ASSERT_TRUE(poll([&] { return held("speedup_1h") == 6 && !st.qmcBusy && st.shop->Purchases.size() == 13; }))
      << "the next reads bring the count and the purchase";
  EXPECT_EQ(qmcLabel(*scene_), "QMC: 190");

  // The server stays the judge: more than the balance is refused with its sentence.
  buy(*scene_, 1000, speedup);
  ASSERT_TRUE(pump([&] { return !st.buying; }));
  EXPECT_TRUE(scene_->toast.bad);
  EXPECT_EQ(scene_->toast.text, "You do not have enough QMC for that.");
  ASSERT_TRUE(poll([&] { return !st.qmcBusy && !st.busy; }));
  EXPECT_EQ(st.shop->QMC, 190);
}

// A world membership bought on the login side makes the player a member in
// the world's own record at the next "me".
TEST_F(storePeer, TheWorldsPlayerRecordFollowsTheMembership) {
  ASSERT_FALSE(scene_->player()->WorldMember);
  auto url = client_.Checkout(ctx(), g.sess.Token, "pack:qmc_550");
  ASSERT_TRUE(url);
  httplib::Client web("127.0.0.1", peer_->port());
  const auto at = url->find("session=");
  ASSERT_TRUE(web.Post("/__pay/checkout", httplib::Params{{"session", url->substr(at + 8)}}));
  auto wp = client_.WorldPremium(ctx(), g.sess.Token, "w1");
  ASSERT_TRUE(wp);
  ASSERT_TRUE(client_.JoinWorldPremium(ctx(), g.sess.Token, "w1", wp->Offer, false, 1));
  scene_->command("me", nlohmann::json::object(), [](const game::Result&) {});
  ASSERT_TRUE(pump([&] { return scene_->player()->WorldMember; }));
}

}  // namespace
}  // namespace qm::desk
