// The alpha-feedback switch against the local peer: the state learned on
// opening a world and stored under that world even after another was
// chosen, switched on and off with the players' config following, and the
// moderator's change refused.
#include <gtest/gtest.h>

#include "internal/desk/console/events/events_testing.h"
#include "internal/desk/console/events/feedbackswitch.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class feedbackSwitchTest : public testing::eventsPeerTest {
 protected:
  void SetUp() override {
    eventsPeerTest::SetUp();
    fbWorldOn.clear();
  }
  // What the players' client of world is told.
  json served(const char* world) {
    auto r = ctl_->Get(std::string("/api/feedback/config?world=") + world);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
};

TEST_F(feedbackSwitchTest, SwitchedOffAndOnAndThePlayersConfigFollows) {
  asSigrid();
  openWorld("w1");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(fbWorldOn["w1"]);
  EXPECT_EQ(served("w1"), (json{{"enabled", true}}));

  pressIn("w.det", "w.feedback");
  ASSERT_TRUE(idle());
  const json w = writes();
  ASSERT_FALSE(w.empty()) << worlds().msg;
  EXPECT_EQ(w.back()["path"], "/api/admin/worlds/w1/feedback");
  EXPECT_EQ(w.back()["body"], (json{{"enabled", false}}));
  EXPECT_EQ(worlds().msg, "Players in this world no longer see a Feedback button.");
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_FALSE(fbWorldOn["w1"]);
  EXPECT_EQ(served("w1"), (json{{"enabled", false}}));
  kit.noted.clear();
  frame();
  EXPECT_EQ(pixels(kit.noted["w.feedback"], colGoodBg), 0);

  pressIn("w.det", "w.feedback");
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().back()["body"], (json{{"enabled", true}}));
  EXPECT_EQ(worlds().msg, "Players in this world now see a Feedback button.");
  EXPECT_TRUE(fbWorldOn["w1"]);
  EXPECT_EQ(served("w1"), (json{{"enabled", true}}));
  kit.noted.clear();
  frame();
  kit.scroll("w.det").y += kit.noted["w.feedback"].y - 300;
  const auto seen = shotTexts("console/events/feedback-on");
  EXPECT_TRUE(seen.count("Alpha feedback: ON (turn off)"));
  EXPECT_TRUE(seen.count("Players in this world now see a Feedback button."));
  // The on state is the green button.
  EXPECT_GT(pixels(kit.noted["w.feedback"], colGoodBg), 0);
}

TEST_F(feedbackSwitchTest, AnAnswerIsStoredUnderItsOwnWorld) {
  asSigrid();
  // w3 is not listed in the config: no "enabled" at all counts as off.
  fbWorldOn["w3"] = true;
  worlds().open(console(), "w1", true);
  worlds().open(console(), "w3", true);  // before w1's answer came
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().sel, "w3");
  EXPECT_TRUE(fbWorldOn["w1"]);
  EXPECT_FALSE(fbWorldOn["w3"]);

  // A failed read changes nothing.
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/feedback/config"}, {"method", "GET"}, {"answer", "unavailable"}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  loadFeedbackSwitch(console(), "w1");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(fbWorldOn["w1"]);
}

TEST_F(feedbackSwitchTest, TheModeratorsChangeIsRefused) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(fbWorldOn["w1"]);
  // The switch is greyed for him, with the server's reason under it.
  pressIn("w.det", "w.feedback");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "");
  kit.scroll("w.det").y = 0;
  expectDrawn({"Only a Server Admin of this world may change it."});
  // The server refuses it all the same.
  worlds().act(console(), "/feedback", {{"enabled", false}}, [](const json&) { return std::string("done"); });
  ASSERT_TRUE(idle());
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "Only a Server Admin of this world may change it.");
  EXPECT_TRUE(fbWorldOn["w1"]);
  EXPECT_EQ(served("w1"), (json{{"enabled", true}}));
}

TEST_F(feedbackSwitchTest, AWorldThatDoesNotReportHasTheButtonDisabled) {
  asSigrid();
  openWorld("w6");  // offline
  ASSERT_TRUE(idle());
  kit.noted.clear();
  frame();
  ASSERT_GT(kit.noted["w.feedback"].w, 0);
  pressIn("w.det", "w.feedback");
  EXPECT_EQ(console().pending, 0);
  EXPECT_TRUE(writes().empty() || writes().back()["path"] != "/api/admin/worlds/w6/feedback");
}

TEST(feedbackSwitchPath, TheWorldIdIsOneQueryValue) {
  EXPECT_EQ(feedbackConfigPath("w1"), "/api/feedback/config?world=w1");
  EXPECT_EQ(feedbackConfigPath("a&world=w1"), "/api/feedback/config?world=a%26world%3Dw1");
  EXPECT_EQ(feedbackConfigPath("spring cup#2"), "/api/feedback/config?world=spring%20cup%232");
}

}  // namespace
}  // namespace qm::desk
