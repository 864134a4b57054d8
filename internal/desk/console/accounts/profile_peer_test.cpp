// The profile page against the local peer: the account's facts, the reads
// that follow each profile (billing state, referrals), their late replies,
// and the read-only pop-ups.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/presence.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class profilePeerTest : public testing::consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleAccounts();
    signInConsole("sigrid", testing::kSigridPassword, testing::kSigridSecret);
    ASSERT_TRUE(idle());
  }
  void TearDown() override {
    adminAccountHooks = {};
    consolePeerTest::TearDown();
  }
  usersTab& users() { return *console().users; }
  void openAccount(std::int64_t id) {
    users().open(console(), id);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(users().prof);
  }
  void pressOn(const std::string& note) { pressIn("", note); }
  void stall(const std::string& path, int ms) {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", ms}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
};

TEST_F(profilePeerTest, FactsBillingAndReferralsFollowTheProfile) {
  openAccount(1001);  // ada: seeded addresses, an award, notices and time in the worlds
  const json& a = *users().prof;
  EXPECT_EQ(a["addresses"].size(), 2u);
  EXPECT_EQ(a["awards"][0]["details"]["board"], "castles");
  EXPECT_EQ(a["last_seen"], 1765950000000);
  EXPECT_EQ(activeWorldsText(a["presence"]), "Aldermoor, w3");
  EXPECT_FALSE(a["two_factor_setup_pending"]);
  // The reads after the profile: the referral record and the billing state.
  EXPECT_EQ(users().refs["count"], 7);
  EXPECT_EQ(users().refs["code"], "QM1001");
  ASSERT_TRUE(users().billState);
  EXPECT_FALSE((*users().billState)["on_hold"]);
  ASSERT_TRUE(users().logs);
  EXPECT_EQ(users().logs->id, "u.log");
  shot("console/accounts/profile-facts");

  // Unset, the referral pop-up says it comes later, under its own key.
  pressOn("u.referrals");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "referrals");
  EXPECT_EQ(console().gpop->title, "Referrals: ada");
  // Set, it opens whatever the billing pages draw from refs.
  console().closePop();
  int opened = 0;
  adminAccountHooks.openReferrals = [&](adminScene& s) { opened = s.users->refs["count"].get<int>(); };
  pressOn("u.referrals");
  EXPECT_EQ(opened, 7);
  console().closePop();

  pressOn("u.notices");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "u.notices");
  shot("console/accounts/notices");

  // held is on hold; nobody referred anyone with its code.
  openAccount(1005);
  EXPECT_TRUE((*users().billState)["on_hold"]);
  EXPECT_EQ(users().refs["count"], 0);
  EXPECT_EQ(users().refs["referred_by"], json::object());
}

TEST_F(profilePeerTest, AReadForAnAccountNoLongerChosenIsDropped) {
  // ada's referral and billing reads are slow; held is chosen meanwhile.
  stall("/api/admin/users/1001/referrals", 500);
  stall("/api/admin/users/1001/billing-log", 500);
  users().open(console(), 1001);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return users().prof.has_value();
  }));
  users().open(console(), 1005);
  EXPECT_EQ(users().refs, json::object());  // dropped with the account
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().refs["code"], "QM1005");
  EXPECT_TRUE((*users().billState)["on_hold"]);
}

TEST_F(profilePeerTest, StaffTitlesOfAStaffAccount) {
  openAccount(1014);  // moss: the moderator of w1
  pressOn("u.titles");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Staff titles");
  shot("console/accounts/titles");
}

}  // namespace
}  // namespace qm::desk
