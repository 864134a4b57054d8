// The Premium tab's free months against the local peer: read, a new rule,
// a comma that is no thousands mark refused, saved, and no rules sent as
// null.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/premium.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class premiumPeerTest : public testing::billingPeerTest {
 protected:
  void SetUp() override {
    billingPeerTest::SetUp();
    console().openTab(tabPremium);
    ASSERT_TRUE(idle());
    frame();
  }
  premiumTab& tab() { return *console().premium; }
  void press(const std::string& note) {
    pressIn("premium.tab", note);
    ASSERT_TRUE(idle());
  }
  void save() {
    press("prem.save");
    ASSERT_TRUE(kit.modal);
    EXPECT_EQ(kit.modal->kind, "danger");
    kit.modal->finish(true);
    frame();
    ASSERT_TRUE(idle());
  }
  json lastWrite() { return json::parse(ctl_->Get("/__peer/admin/writes")->body).back(); }
};

TEST_F(premiumPeerTest, RulesAddedRefusedSavedAndEmptied) {
  ASSERT_TRUE(tab().page.loaded);
  EXPECT_EQ(tab().tracked, 42);
  EXPECT_EQ(kit.value("prem.day"), "30");
  ASSERT_EQ(tab().rules.size(), 2u);
  EXPECT_TRUE(tab().rules[0]->repeat);

  press("prem.add");
  ASSERT_EQ(tab().rules.size(), 3u);
  frame();
  EXPECT_EQ(kit.value(tab().rules[2]->fieldID("active")), "3");
  EXPECT_EQ(kit.value(tab().rules[2]->fieldID("free")), "1");
  shot("console/billing/free-months");

  kit.setValue("prem.day", "1.5");
  press("prem.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().status, "The minutes, the days and the cap are whole numbers.");
  EXPECT_TRUE(console().statusBad);
  kit.setValue("prem.day", "1,5");  // commas are dropped: 15
  kit.setValue(tab().rules[1]->fieldID("free"), "");
  press("prem.save");
  EXPECT_EQ(console().status, "Every rule needs a number of active months and a number of free months.");
  kit.setValue(tab().rules[1]->fieldID("free"), "2");

  save();
  EXPECT_EQ(console().status, "Saved the premium settings.");
  const json w = lastWrite();
  EXPECT_EQ(w["path"], "/api/admin/premium/free-months");
  EXPECT_EQ(w["body"]["day_minutes"], 15);
  EXPECT_EQ(w["body"]["rules"][2], json::parse(R"({"id":"","active_months":3,"free_months":1,"repeatable":false})"));
  // The save reads the settings again, which shows the server's id for the
  // new rule.
  ASSERT_TRUE(tab().page.loaded);
  frame();
  ASSERT_EQ(tab().rules.size(), 3u);
  EXPECT_EQ(tab().rules[2]->id, "r3");
  EXPECT_EQ(kit.value("prem.day"), "15");

  while (!tab().rules.empty()) press(fmt::format("prem.{}.remove", tab().rules[0]->uid));
  save();
  EXPECT_TRUE(lastWrite()["body"]["rules"].is_null());
}

}  // namespace
}  // namespace qm::desk
