// The member and premium offers: who sees crowns, when members get more
// from the inventory, the benefit lines, the prices and the plans.
#include "internal/desk/store/memberoffer.h"

#include <gtest/gtest.h>

#include "core/game/player.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/store/inventory_membership.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Drives the offer pages with canned answers in place of the network. A test sets the player,
// opens a page, drains the posted work until the busy flag falls, and then draws.
class memberOffer : public testing::storeTest {
 protected:
  void SetUp() override {
    storeTest::SetUp();
    // A login on the local machine, so a request that no hook answers does not go out to the
    // network.
    g.sess.LoginURL = "http://127.0.0.1:1";
  }
  // Puts in a whole new record under the scene's lock instead of changing one that may be in use.
  void asPlayer(bool member) {
    auto p = std::make_shared<game::Player>();
    p->WorldMember = member;
    std::lock_guard lock(s->mu);
    s->me = p;
  }
  void draw() {
    // Recording makes the pages note their buttons by name, which is what the tests look for. The
    // step's point lies far outside the picture, so nothing is hovered.
    kit.recording = true;
    step(-1000, -1000, std::nullopt, [&] { s->drawPlayPop(g, img); });
  }
  // Opens the member page with this offer of the world.
  void memberPage(auth::WorldPremium wp) {
    // openMemberPage asks this hook first and uses the real client only when it is unset.
    membHost(*s).wpFetch = [wp](const std::string&, const std::string&, const std::string&)
        -> std::expected<auth::WorldPremium, auth::Error> { return wp; };
    membOf(*s).fetch = [wp](const std::string&, const std::string&, const std::string&)
        -> std::expected<auth::WorldPremium, auth::Error> { return wp; };
    openMemberPage(*s);
    // The answer arrives from a worker, so posted work is drained until the flag clears, with a
    // bound of 200 rounds so that a lost answer cannot hang the test.
    for (int i = 0; i < 200 && offerOf(*s).wpBusy; ++i) drain(true);
    draw();
  }
};

// Item a alone makes the first list count: b is for members and c has no second limit. The list
// without a must therefore give false.
TEST_F(memberOffer, MembersGetMoreOnlyForKnownNonMembers) {
  const json items = json::parse(R"([
    {"id": "a", "limit": 2, "other_limit": 5},
    {"id": "b", "limit": 2, "other_limit": 5, "member": true},
    {"id": "c", "limit": 9}])");
  EXPECT_FALSE(invMemberHasMore(*s, items)) << "no player record yet";
  EXPECT_FALSE(nonMember(*s));
  asPlayer(false);
  EXPECT_TRUE(invMemberHasMore(*s, items));
  EXPECT_FALSE(invMemberHasMore(*s, json::parse(R"([{"id": "b", "limit": 2, "other_limit": 5, "member": true},
                                                   {"id": "c", "limit": 9}])")));
  EXPECT_TRUE(invMemberHasMore(*s, json::parse(R"([{"limit_minutes": 60, "other_limit_minutes": 90}])")));
  asPlayer(true);
  EXPECT_FALSE(invMemberHasMore(*s, items)) << "members see no crown";
}

TEST_F(memberOffer, BenefitLinesFollowTheQueuesAndPlaces) {
  auto lines = memberBenefits(*s);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "More places in the training queues");
  EXPECT_EQ(lines[2], "More saved places");
  ordersOf(*s).queues[7].q.Slots = 2;
  ordersOf(*s).queues[7].q.MemberSlots = 4;
  s->nav.pl.view.limit = 10;
  s->nav.pl.view.memberMax = 20;
  lines = memberBenefits(*s);
  EXPECT_EQ(lines[0], "More training queue places: 4 instead of 2");
  EXPECT_EQ(lines[2], "More saved places: 20 instead of 10");
  // Equal limits leave nothing to gain, so the figures must go again.
  s->nav.pl.view.limit = 20;
  EXPECT_EQ(memberBenefits(*s)[2], "More saved places");
}

// The second plan checks the padding: 4000 cents must read 40.00, not 40.0.
TEST_F(memberOffer, PlanLines) {
  EXPECT_EQ(planLine({"g", "Gold", 1, 499}), "Gold: 1 month, $4.99");
  EXPECT_EQ(planLine({"y", "Year", 12, 4000}), "Year: 12 months, $40.00");
}

TEST_F(memberOffer, APremiumAccountMemberSeesTheStruckPriceAndTheBonus) {
  asPlayer(false);
  auth::WorldPremium wp;
  wp.Sold = true;
  wp.Price = 400;
  wp.RegularPrice = 500;
  wp.MemberPrice = 400;
  wp.AccountMember = true;
  memberPage(wp);
  // A failed read clears the busy flag too, so the price itself has to be checked.
  ASSERT_TRUE(offerOf(*s).wp);
  EXPECT_EQ(s->pop->key, "memberoffer");
  shot(img, "member-page");
  EXPECT_TRUE(kit.noted.contains("become member"));
}

TEST_F(memberOffer, AWorldMemberReadsThatInsteadOfTheButton) {
  asPlayer(true);
  auth::WorldPremium wp;
  wp.Sold = true;
  wp.Price = 300;
  memberPage(wp);
  // The name is noted only in the branch that draws the button, so its absence shows that the
  // other branch ran.
  EXPECT_FALSE(kit.noted.contains("become member"));
}

TEST_F(memberOffer, ThePremiumPageListsThePlans) {
  asPlayer(false);
  membHost(*s).stCatalog = [](const std::string&, const std::string&) -> std::expected<auth::Catalog, auth::Error> {
    auth::Catalog c;
    c.Accounts = {{"member_1m", "Gold", 1, 499}, {"member_12m", "Gold for a year", 12, 4000}};
    return c;
  };
  openPremiumPage(*s);
  // The loading flag falls on failure as well, which is why the catalogue is asserted next.
  for (int i = 0; i < 200 && offerOf(*s).loading; ++i) drain(true);
  ASSERT_TRUE(offerOf(*s).cat);
  draw();
  EXPECT_EQ(s->pop->key, "premiumoffer");
  shot(img, "premium-page");
}

}  // namespace
}  // namespace qm::desk
