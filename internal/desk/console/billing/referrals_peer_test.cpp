// Referrals against the local peer: the tab's list and limit, the selection
// by place across reloads, one decision at a time, and the profile's pop-up.
#include <gtest/gtest.h>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/referrals.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class referralsPeerTest : public testing::billingPeerTest {
 protected:
  referralsTab& ref() { return *console().referrals; }
  void press(const std::string& note) { pressIn("referrals", note); }
  json writes() { return json::parse(ctl_->Get("/__peer/admin/writes")->body); }
};

TEST_F(referralsPeerTest, TheSelectionIsAPlaceAndFallsBackToTheFirstRow) {
  console().openTab(tabReferrals);
  ASSERT_TRUE(idle());
  frame();
  ASSERT_EQ(ref().rows.size(), 3u);
  EXPECT_EQ(kit.value("ref.threshold"), "5");
  ASSERT_NE(ref().selected(), nullptr);
  EXPECT_EQ(ref().selected()->value("account", 0), 1007);  // the first at first
  shot("console/billing/referrals");
  // The held one's detail says so in the bad colour, with why.
  for (const char* held : {"Held for review", "Held because: Same device as the referrer."}) {
    const rect r = drawnText(held);
    ASSERT_GT(r.w, 0) << held;
    EXPECT_GT(pixels(r, colBad), 5) << held;
  }

  // A typed limit survives a reload; a bad one sends nothing.
  kit.setValue("ref.threshold", "1001");
  press("ref.savelimit");
  EXPECT_EQ(ref().msg, "The limit is a whole number from 1 to 1,000.");
  const auto before = writes().size();
  ref().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(kit.value("ref.threshold"), "1001");
  EXPECT_EQ(writes().size(), before);

  // The third is chosen; meanwhile another staff member rejects the first,
  // so the reload returns two: the first row is selected.
  ref().sel = 2;
  console().call("POST", "/api/admin/referrals/1007/decide", json{{"action", "reject"}, {"note", "dup"}},
                 [](adminReply) {});
  ASSERT_TRUE(idle());
  ref().load(console());
  ASSERT_TRUE(idle());
  frame();
  ASSERT_EQ(ref().rows.size(), 2u);
  EXPECT_EQ(ref().sel, 0u);
  ASSERT_NE(ref().selected(), nullptr);
  EXPECT_EQ(ref().selected()->value("username", ""), "wanderer");

  // The second place now holds the third record.
  ref().sel = 1;
  frame();
  EXPECT_EQ(ref().selected()->value("username", ""), "nomad");
  press("ref.release");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(kit.modal->text.substr(0, 33), "Release the payout for \"nomad\"?\n\n");
  kit.setValue("modal.input", "  checked by hand  ");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(ref().msg, "Done.");
  const json last = writes().back();
  EXPECT_EQ(last["path"], "/api/admin/referrals/1009/decide");
  EXPECT_EQ(last["body"], (json{{"action", "release"}, {"note", "checked by hand"}}));
  ASSERT_EQ(ref().rows.size(), 1u);  // paid ones leave the list
  // The list became shorter: the first row is selected.
  EXPECT_EQ(ref().selected()->value("username", ""), "wanderer");
  frame();
  // Not held: Release is off, Reject stays.
  EXPECT_EQ(kit.noted.count("ref.release"), 1u);
  press("ref.release");
  EXPECT_FALSE(kit.modal);
}

// A second decision while the first is on its way sends nothing: a second
// release would pay both accounts again.
TEST_F(referralsPeerTest, TheDecisionsAreOffWhileOneIsOnItsWay) {
  console().openTab(tabReferrals);
  ASSERT_TRUE(idle());
  frame();
  ref().sel = 2;  // nomad: held, and meets the rules
  script({{"path", "/api/admin/referrals/1009/decide"}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", 1500}});
  forgetRequests();
  press("ref.release");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "checked");
  kit.modal->finish(true);
  for (const char* again : {"ref.release", "ref.reject"}) {
    press(again);
    EXPECT_FALSE(kit.modal) << again << " is off while the release is on its way";
    if (kit.modal) {
      kit.setValue("modal.input", "checked");
      kit.modal->finish(true);
    }
  }
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("POST", "/api/admin/referrals/1009/decide").size(), 1u);
  EXPECT_EQ(ref().msg, "Done.");
}

TEST_F(referralsPeerTest, TheTabReadsAgainThirtySecondsAfterTheLastRead) {
  console().openTab(tabReferrals);
  ASSERT_TRUE(idle());
  const int before = console().pending;
  ref().tick(console());
  EXPECT_EQ(console().pending, before);  // too soon
  ref().page.at -= std::chrono::seconds(31);
  ref().tick(console());
  EXPECT_EQ(console().pending, before + 1);
  ref().tick(console());
  EXPECT_EQ(console().pending, before + 1);  // one read in flight
  ASSERT_TRUE(idle());
  EXPECT_EQ(ref().rows.size(), 3u);
}

TEST_F(referralsPeerTest, TheProfilesPopUpOpensTheReferrer) {
  users().open(console(), 1001);
  ASSERT_TRUE(idle());
  pressOn("u.referrals");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "referrals");
  EXPECT_EQ(console().gpop->title, "Referrals: ada");
  frame();
  shot("console/billing/referral-pop");
}

}  // namespace
}  // namespace qm::desk
