// The Member rewards tab against the local peer: the monthly rewards filled
// from the server and saved, a deal refused for a day that does not exist
// and then saved, a started deal without buttons, one payment of a deal at
// a time, and one read in flight.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/memberrewards.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class memberRewardsPeerTest : public testing::billingPeerTest {
 protected:
  memberRewardsTab& mr() { return *console().memberRew; }
  void openRewards() {
    console().openTab(tabMemberRewards);
    ASSERT_TRUE(idle());
    frame();
  }
  void press(const std::string& note) { pressIn("memberrewards.tab", note); }
  json lastWrite() {
    auto w = json::parse(ctl_->Get("/__peer/admin/writes")->body);
    return w.empty() ? json() : w.back();
  }
};

TEST_F(memberRewardsPeerTest, MonthlyRewardsAreFilledAndSaved) {
  openRewards();
  ASSERT_TRUE(mr().data);
  ASSERT_TRUE(mr().page.err.empty()) << mr().page.err;
  // Speed-ups first by length, then the rest by name.
  ASSERT_EQ(mr().items().size(), 6u);
  EXPECT_EQ(mr().items()[0].first, "speed_10");
  EXPECT_EQ(mr().items()[2].first, "speed_120");
  EXPECT_EQ(mr().items()[3].second, "1 day pass");
  EXPECT_EQ(kit.value("mr.l.3.qmc"), "250");
  EXPECT_EQ(kit.value("mr.l.3.i.speed_10"), "2");
  EXPECT_EQ(kit.value("mr.l.2.qmc"), "");
  EXPECT_TRUE(kit.checks["mr.on"]);
  EXPECT_EQ(mr().rewardSummary("mr.l.10.qmc", [](const std::string& id) { return "mr.l.10.i." + id; }),
            "5,000 QMC + 3 x 2 hours speed-up + 1 x Vision Orb");
  shot("console/billing/member-rewards");

  kit.setValue("mr.l.2.qmc", "500001");
  press("mr.savemonthly");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(mr().msg, "Level 2: QMC is a whole number from 0 to 500,000.");
  EXPECT_TRUE(mr().msgBad);
  {
    // Said under the button, in view, not at the page's top above ten levels.
    const rect said = drawnText("Level 2: QMC"), button = kit.noted["mr.savemonthly"];
    ASSERT_GT(said.w, 0);
    EXPECT_GT(said.y, button.y);
    EXPECT_LT(said.y, button.y + button.h + 30);
    EXPECT_LT(said.y + said.h, g.h);
  }

  kit.setValue("mr.l.2.qmc", "0");
  kit.setValue("mr.l.2.i.golden_banner", "1");
  kit.setValue("mr.l.10.qmc", "");
  kit.setValue("mr.l.10.i.vision_orb", "");
  kit.setValue("mr.l.10.i.speed_120", "");
  kit.setCheck("mr.on", false);
  press("mr.savemonthly");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(kit.modal->text,
            // Items are named by the translation table alone: these have no
            // translated name, so only their counts show.
            "Save the monthly rewards (switched off)?\n\nLevel 1: 100 QMC\nLevel 2: 1 \nLevel 3: 250 QMC, 2 \n\n"
            "Members are paid on the 1st of every month, by their premium level at that time.");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(mr().msg, "The monthly rewards were saved.");
  const json body = lastWrite()["body"];
  EXPECT_EQ(body["enabled"], false);
  // A level with 0 QMC and one item goes in; an emptied level is left out.
  EXPECT_EQ(body["levels"]["2"], (json{{"qmc", 0}, {"items", {{"golden_banner", 1}}}}));
  EXPECT_FALSE(body["levels"].contains("10"));
  EXPECT_EQ((*mr().data)["levels"].size(), 3u);
  EXPECT_FALSE(kit.checks["mr.on"]);

  // The answer is the page's: another tab shown empties it.
  console().openTab(tabPremium);
  frame();
  EXPECT_EQ(mr().msg, "");
}

TEST_F(memberRewardsPeerTest, ADealWithADayThatDoesNotExistIsRefusedThenSaved) {
  openRewards();
  // d1 is paid, d2 has started by the server's clock: neither has buttons.
  EXPECT_EQ(kit.noted.count("mr.edit.d1"), 0u);
  EXPECT_EQ(kit.noted.count("mr.edit.d2"), 0u);
  EXPECT_EQ(kit.noted.count("mr.edit.d3"), 1u);
  const auto writesBefore = json::parse(ctl_->Get("/__peer/admin/writes")->body).size();

  kit.setValue("mr.d.title", "  New year  ");
  kit.setValue("mr.d.at", "2026-02-30 10:00");
  kit.setValue("mr.d.qmc", "50");
  press("mr.savedeal");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(mr().msg, "The date is written like 2026-12-01 18:00 (UTC).");
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/admin/writes")->body).size(), writesBefore);

  kit.setValue("mr.d.at", "2027-01-01 0:00");
  kit.setValue("mr.d.win", "721");
  press("mr.savedeal");
  EXPECT_EQ(mr().msg, "The sign-up window is a whole number of hours from 0 to 720.");
  kit.setValue("mr.d.win", "");
  press("mr.savedeal");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Save the deal \"New year\"?\n\nReward: 50 QMC\nDate: 2027-01-01 00:00 UTC\nSign-up window: 0 hours\n\n"
            "Every account that is a member at the date, or becomes one in the window, is paid once.");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(mr().msg, "The deal was saved.");
  EXPECT_EQ(kit.value("mr.d.title"), "");
  const json deal = lastWrite()["body"]["deal"];
  EXPECT_EQ(deal["at"], 1798761600000);
  EXPECT_EQ(deal["window_hours"], 0);
  ASSERT_EQ((*mr().data)["deals"].size(), 4u);

  // Editing a waiting deal fills the form; Cancel empties it again.
  press("mr.edit.d3");
  EXPECT_EQ(mr().editing, "d3");
  EXPECT_EQ(kit.value("mr.d.at"), "");
  EXPECT_EQ(kit.value("mr.d.win"), "0");
  EXPECT_EQ(kit.value("mr.d.i.golden_banner"), "1");
  frame();
  EXPECT_EQ(kit.noted.count("mr.cancel"), 1u);
  press("mr.cancel");
  EXPECT_TRUE(mr().editing.empty());
  EXPECT_EQ(kit.value("mr.d.qmc"), "");

  press("mr.pay.d3");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Pay \"Winter feast\" to every member now?");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(mr().msg, "Done.");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("mr.edit.d3"), 0u);
}

// A second "Pay now" while the first is on its way sends nothing.
TEST_F(memberRewardsPeerTest, PayNowIsOffWhileAPaymentIsOnItsWay) {
  openRewards();
  script({{"path", "/api/admin/premium/member-deals"}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", 1500}});
  forgetRequests();
  press("mr.pay.d3");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  press("mr.pay.d3");
  EXPECT_FALSE(kit.modal) << "Pay now is off while the payment is on its way";
  if (kit.modal) kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("POST", "/api/admin/premium/member-deals").size(), 1u);
  EXPECT_EQ(mr().msg, "Done.");
}

// Opening the tab reads, also while an earlier read is on its way; each
// answer is taken as it comes.
TEST_F(memberRewardsPeerTest, EachOpeningReads) {
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/premium/member-rewards"}, {"answer", "stall"}, {"delay_ms", 400}, {"times", 1}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  const int before = console().pending;
  console().openTab(tabMemberRewards);
  console().openTab(tabMemberRewards);
  EXPECT_EQ(console().pending, before + 2);
  ASSERT_TRUE(idle());
  frame();
  EXPECT_TRUE(mr().data);
}

TEST_F(memberRewardsPeerTest, AModeratorIsRefusedAndNothingChanges) {
  const auto sigrid = g.sess;
  signInConsole("moss", testing::kMossPassword, testing::kMossSecret);
  ASSERT_TRUE(idle());
  openRewards();
  EXPECT_EQ(mr().page.err, "This needs full staff rights.");
  struct Forged {
    const char* path;
    json body;
  } forged[] = {
      {"/api/admin/premium/member-rewards", {{"enabled", false}, {"levels", json::object()}}},
      {"/api/admin/premium/member-deals", {{"op", "delete"}, {"id", "d3"}}},
      {"/api/admin/referrals/1009/decide", {{"action", "reject"}, {"note", ""}}},
      {"/api/admin/review-list/decide", {{"kind", "address"}, {"value", "198.51.100.23"}, {"status", "clear"}}},
      {"/api/admin/reviewers", {{"username", "moss_review"}, {"password", "moss reviews it all"}}},
  };
  for (const Forged& f : forged) {
    int status = 0;
    console().call("POST", f.path, f.body, [&status](adminReply r) {
      auth::APIError api;
      if (!r && asAPI(r.error(), api)) status = api.Status;
    });
    ASSERT_TRUE(idle());
    EXPECT_EQ(status, 403) << f.path;
  }
  EXPECT_TRUE(json::parse(ctl_->Get("/__peer/admin/writes")->body).empty());
  // What sigrid's session reads is what the fixture holds.
  g.sess = sigrid;
  json got;
  console().call("GET", "/api/admin/premium/member-rewards", std::nullopt, [&got](adminReply r) {
    if (r) got = *r;
  });
  ASSERT_TRUE(idle());
  EXPECT_EQ(got["enabled"], true);
  EXPECT_EQ(got["deals"].size(), 3u);
}

}  // namespace
}  // namespace qm::desk
