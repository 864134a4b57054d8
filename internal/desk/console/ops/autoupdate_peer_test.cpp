// Automatic world updates against the local peer: the block of the Worlds
// list with its settings form (numbers checked before anything is sent,
// saved, the form refilled from the answer, typed values kept over a
// reload), the hold and "Try again", and the world page's canary box:
// ticked, cleared, refused (the box goes back) and answered with another
// canary (named).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/console/ops/autoupdate.h"
#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class autoUpdatePeerTest : public testing::opsPeerTest {
 protected:
  void SetUp() override {
    autoView.reset();
    autoOpen = false;
    opsPeerTest::SetUp();
    asSigrid();
    ASSERT_TRUE(autoView);
  }
  void TearDown() override {
    autoView.reset();
    autoOpen = false;
    opsPeerTest::TearDown();
  }
  void script(const json& s) { ctl_->Post("/__peer/script", s.dump(), "application/json"); }
  void reloadList() {
    worlds().loadList(console());
    ASSERT_TRUE(idle());
  }
  // Flips world's canary box as a click would, and waits for the answer.
  void flipCanary(const std::string& world) {
    openWorld(world);
    frame();
    const std::string id = "w.canary." + world;
    ASSERT_TRUE(kit.checks.count(id)) << world;
    kit.checks[id] = !kit.checks[id];
    frame();
    EXPECT_TRUE(worlds().canaryBusy);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(worlds().canaryBusy);
  }
  json lastWrite() {
    json w = writes();
    return w.empty() ? json() : w.back();
  }
};

TEST_F(autoUpdatePeerTest, TheFormChecksItsNumbersSavesAndIsRefilledFromTheAnswer) {
  EXPECT_EQ(kit.value("au.canary"), "w2");  // filled from the first answer
  EXPECT_EQ(kit.value("au.warning"), "5");
  pressIn("w.list", "au.toggle");
  ASSERT_TRUE(autoOpen);

  // Refused before sending: an empty start hour even with the window off.
  kit.checks["au.window"] = false;
  kit.setValue("au.start", "");
  pressIn("w.list", "au.save");
  EXPECT_EQ(worlds().msg,
            "Check the numbers: warning 0 to 1440 minutes, start hour 0 to 23, hours 1 to 24, watch 0 to 60 minutes.");
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(writes(), json::array());

  // A reload while the form is open leaves what was typed.
  kit.setValue("au.start", "22");
  kit.setValue("au.warning", "15");
  kit.setValue("au.canary", " w3 ");
  reloadList();
  EXPECT_EQ(kit.value("au.warning"), "15");
  EXPECT_EQ(kit.fields["au.canary"].value, " w3 ");

  pressIn("w.list", "au.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().msg, "Automatic updates saved.");
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_FALSE(autoOpen);
  EXPECT_EQ(lastWrite()["body"], (json{{"enabled", true},
                                       {"warning_minutes", 15},
                                       {"window", false},
                                       {"start_hour", 22},
                                       {"hours", 4},
                                       {"soak_minutes", 10},
                                       {"canary_world", "w3"},
                                       {"upgrade_rules", false}}));
  EXPECT_EQ(kit.fields["au.canary"].value, "w3");  // the answer's settings, not the typed text
  EXPECT_EQ(kit.value("au.warning"), "15");
  EXPECT_TRUE(isCanary(console(), "w3"));

  // A refused save keeps the form open with its values.
  pressIn("w.list", "au.toggle");
  kit.setValue("au.canary", "nowhere");
  pressIn("w.list", "au.save");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "There is no world with that id.");
  EXPECT_TRUE(autoOpen);
  EXPECT_EQ(kit.value("au.canary"), "nowhere");
}

TEST_F(autoUpdatePeerTest, AHoldIsShownAndLiftedByTryAgain) {
  ASSERT_EQ(ctl_->Post("/__peer/admin/auto-update/hold", "", "application/json")->status, 200);
  reloadList();
  ASSERT_TRUE((*autoView)["held"] == true);
  openWorld("w2");  // the canary, with its box ticked
  pressIn("w.list", "au.toggle");
  kit.scroll("w.list").y = 90;  // the whole block in sight
  shot("console/ops/auto-updates");
  // The block's lines as they are written, drawn clear of each other.
  // Behind are the worlds whose programs are older than the newest (their
  // program records) and those too old to report their settings; the ones
  // the automatic updates cannot take say why. Brightfen runs the newest.
  EXPECT_TRUE(drewText("3 world(s) behind the newest programs: Aldermoor, Eastwatch, Fernhollow"));
  EXPECT_TRUE(drewText("Cindervale is behind but: The machine's agent is too old to update (version 3): update it by hand."));
  EXPECT_TRUE(drewText("Glimmerholt is behind but: its machine has no agent"));
  EXPECT_FALSE(drewTextStarting("Brightfen is behind but:"));
  EXPECT_TRUE(
      drewText("Automatic updates: ON (the players get 5 minute(s) of warning), only from 03:00 for 4 hour(s) UTC."));
  EXPECT_EQ(layoutProblems(), std::vector<std::string>{});
  pressIn("w.list", "au.resume");
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastWrite()["body"], (json{{"resume", true}}));
  EXPECT_EQ(worlds().msg, "The hold was lifted: the worlds that are behind are updated within a minute or two.");
  EXPECT_FALSE((*autoView)["held"] == true);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("au.resume"), 0u);
}

TEST_F(autoUpdatePeerTest, TheCanaryBoxIsTickedClearedAndPutBackWhenRefused) {
  openWorld("w2");
  frame();
  EXPECT_TRUE(kit.checks["w.canary.w2"]);  // the fixture's canary
  EXPECT_FALSE(kit.checks.count("w.canary.w3") && kit.checks["w.canary.w3"]);

  flipCanary("w2");
  EXPECT_EQ(lastWrite()["body"], (json{{"canary_world", "-"}}));
  EXPECT_EQ(worlds().msg, "No world is the canary now: every world updates together.");
  EXPECT_FALSE(kit.checks["w.canary.w2"]);

  flipCanary("w3");
  EXPECT_EQ(lastWrite()["body"], (json{{"canary_world", "w3"}}));
  EXPECT_EQ(worlds().msg, "w3 is now the canary world.");
  EXPECT_TRUE(kit.checks["w.canary.w3"]);
  EXPECT_TRUE(isCanary(console(), "w3"));

  // A refusal puts the box back and says why; nothing changed.
  const std::size_t before = writes().size();
  script({{"path", "/api/admin/auto-update"},
          {"method", "POST"},
          {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "An update run is going on."}}}}}});
  flipCanary("w4");
  EXPECT_FALSE(kit.checks["w.canary.w4"]);
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "An update run is going on.");
  EXPECT_EQ(writes().size(), before);
  frame();
  EXPECT_FALSE(worlds().canaryBusy);  // the restored box sends nothing

  // An answer that keeps another world as the canary leaves this box
  // cleared and says that no world is the canary.
  json answer = *autoView;
  answer["canary"] = "w3";
  script({{"path", "/api/admin/auto-update"}, {"method", "POST"}, {"answer", {{"status", 200}, {"body", answer}}}});
  flipCanary("w5");
  EXPECT_FALSE(kit.checks["w.canary.w5"]);
  EXPECT_FALSE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "No world is the canary now: every world updates together.");
}

// A moderator of Aldermoor: the block names his world alone, the form and
// its "Try again" stay shut for him, and a click on the canary box puts it
// back at once with the reason, sending nothing.
TEST_F(autoUpdatePeerTest, AModeratorIsToldOfHisWorldAndChangesNothing) {
  ASSERT_EQ(ctl_->Post("/__peer/admin/auto-update/hold", "", "application/json")->status, 200);
  as("moss", testing::kMossPassword, testing::kMossSecret);
  reloadList();
  const std::size_t before = writes().size();
  kit.scroll("w.list").y = 0;
  EXPECT_TRUE(drewText("1 world(s) behind the newest programs: Aldermoor"));
  for (const char* other : {"Brightfen", "Cindervale", "Glimmerholt"}) EXPECT_FALSE(drewTextStarting(other)) << other;
  pressIn("w.list", "au.toggle");
  EXPECT_FALSE(autoOpen);
  pressIn("w.list", "au.resume");
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);

  openWorld("w1");
  frame();
  kit.checks["w.canary.w1"] = true;
  frame();
  EXPECT_FALSE(worlds().canaryBusy);
  EXPECT_FALSE(kit.checks["w.canary.w1"]);
  EXPECT_EQ(worlds().msg, "This needs full staff rights.");
  EXPECT_TRUE(worlds().msgBad);
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);
  EXPECT_EQ((*autoView)["canary"], "w2");
}

}  // namespace
}  // namespace qm::desk
