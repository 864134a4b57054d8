// The New world tab against the local peer: the form built from the
// server's settings list, the id check on a fake clock, the refusals marked
// under their settings and the created world with its key and plan.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/newworld.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class newWorldTest : public testing::worldsPeerTest {
 protected:
  void SetUp() override {
    worldsPeerTest::SetUp();
    checkClock = [this] { return clockAt; };
  }
  void TearDown() override {
    checkClock = [] { return std::chrono::steady_clock::now(); };
    worldsPeerTest::TearDown();
  }
  void openNewWorld() {
    asSigrid();
    console().openTab(tabNewWorld);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(nw().opt) << nw().err;
  }
  newWorldTab& nw() { return *console().newworld; }
  // Types text into the id input; the next frame sees it at the clock's time.
  void type(const char* text) {
    kit.setValue("nw.world_id", text);
    frame();
  }
  // Moves the check's clock on and lets the frames see it.
  void wait(int ms) {
    clockAt += milliseconds(ms);
    ASSERT_TRUE(idle());
  }
  json checks() {
    auto r = ctl_->Get("/__peer/admin/world-checks");
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  void press(const std::string& note) { pressIn("nw", note); }
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
  void fillGood() {
    kit.setValue("nw.world_id", "nw-test");
    kit.setValue("nw.name", "Newmoor");
    kit.setValue("nw.addr", "host.example:9000");
  }
  // A world made from the good form; the key its created page shows.
  std::string createdKey() {
    openNewWorld();
    fillGood();
    press("nw.create");
    confirmModal();
    EXPECT_TRUE(nw().created);
    return nw().created ? js((*nw().created)["key"]) : std::string();
  }
  std::chrono::steady_clock::time_point clockAt{};
};

TEST_F(newWorldTest, FormFromTheSettingsListWithItsAdvancedGroup) {
  openNewWorld();
  // Defaults seeded into the kit by kind.
  EXPECT_EQ(kit.value("nw.max_players"), "5000");
  EXPECT_EQ(kit.choice("nw.speed"), "1");
  EXPECT_TRUE(kit.checks["nw.tutorial"]);
  shotAs("newworld-form");
  EXPECT_EQ(kit.noted.count("nw.adv.World"), 0u);  // a group without advanced settings has no toggle
  press("nw.adv.Rules");
  EXPECT_TRUE(kit.open["nw.adv.Rules"]);
  shotAs("newworld-more");

  // "Clear" unchecks an on/off setting whose default is on, and empties texts.
  kit.setValue("nw.name", "x");
  press("nw.clear");
  EXPECT_FALSE(kit.checks["nw.tutorial"]);
  EXPECT_EQ(kit.value("nw.name"), "");
  EXPECT_EQ(kit.value("nw.max_players"), "");
  EXPECT_EQ(kit.choice("nw.speed"), "1");
}

TEST_F(newWorldTest, OneCheckAfterTypingSettlesAndLateAnswersDropped) {
  openNewWorld();
  for (const char* typed : {"n", "nw", "nw-", "nw-a"}) {
    type(typed);
    wait(399);
  }
  EXPECT_TRUE(checks().empty());
  wait(1);
  json c = checks();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]["world_id"], "nw-a");
  ASSERT_TRUE(nw().ids.idRes);
  EXPECT_EQ((*nw().ids.idRes)["available"], true);
  wait(5000);
  EXPECT_EQ(checks().size(), 1u);  // the same pair is asked once

  // An answer that comes after the operator typed on is dropped.
  type("w1");
  clockAt += milliseconds(400);
  frame();  // the check of "w1" goes out
  kit.setValue("nw.world_id", "w1x");  // typed on before the answer came
  ASSERT_TRUE(idle());
  EXPECT_EQ(checks().size(), 2u);
  EXPECT_FALSE(nw().ids.idRes);
  type("w2");
  wait(400);
  EXPECT_EQ(checks().size(), 3u);
  ASSERT_TRUE(nw().ids.idRes);
  EXPECT_EQ((*nw().ids.idRes)["available"], false);
  shotAs("newworld-taken");

  // A taken id that the check has answered stops the submit on the console.
  const size_t before = writes().size();
  press("nw.create");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(nw().fieldEr["world_id"], "This id is already taken.");
  EXPECT_EQ(nw().msg, "Check the setting marked in red.");
  EXPECT_EQ(writes().size(), before);
}

// The id check's line comes as the id is typed and changes with its answer:
// the Name box below it stays where it was all the while.
TEST_F(newWorldTest, TheNameBoxStaysInPlaceWhileTheIdIsChecked) {
  openNewWorld();
  kit.focusOn("nw.name");
  frame();
  const rect still = kit.lastFocusRect;
  ASSERT_GT(still.w, 0);
  type("Bad id");
  ASSERT_EQ(kit.focus, "nw.name");
  EXPECT_EQ(kit.lastFocusRect.y, still.y) << "while the check is asked";
  wait(400);
  ASSERT_TRUE(nw().ids.idRes);
  EXPECT_EQ((*nw().ids.idRes)["available"], false);
  frame();
  EXPECT_EQ(kit.lastFocusRect.y, still.y) << "with its answer";
  shotAs("newworld-id-answer");
}

TEST_F(newWorldTest, SubmitStopsAtTheFirstBadWholeNumberAndAtAPastDate) {
  openNewWorld();
  fillGood();
  kit.setValue("nw.max_players", "12a");
  kit.setValue("nw.dormant_days", "also bad");
  press("nw.create");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(nw().fieldEr, (std::map<std::string, std::string>{{"max_players", "Enter a whole number."}}));
  EXPECT_EQ(nw().msg, "Check the settings marked in red.");
  EXPECT_TRUE(nw().bad);
  kit.scroll("nw").y = 0;  // the first marked field is near the form's top
  frame();
  shotAs("newworld-errors");

  kit.setValue("nw.max_players", "300");
  kit.setValue("nw.dormant_days", "");  // not required: left out
  nw().dt.set = true;
  nw().dt.t = utcNow() - std::chrono::hours(1);
  press("nw.create");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(nw().fieldEr, (std::map<std::string, std::string>{{"open_at_ms", "The open date must be in the future."}}));
  EXPECT_EQ(nw().msg, "Check the setting marked in red.");
  EXPECT_TRUE(writes().empty());
}

TEST_F(newWorldTest, ARefusalNamingASettingGoesUnderIt) {
  openNewWorld();
  fillGood();
  kit.setValue("nw.world_id", "w1");  // taken, but no answer of the check yet
  press("nw.create");
  confirmModal();
  EXPECT_EQ(nw().fieldEr["world_id"], "This id is already taken.");
  EXPECT_EQ(nw().msg, "Check the setting marked in red.");
  EXPECT_FALSE(nw().created);
}

TEST_F(newWorldTest, CreatedPageShowsKeyAndPlanAndTheWorldIsListedPaused) {
  openNewWorld();
  fillGood();
  press("nw.create");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Create the world \"Newmoor\" (nw-test)?\n\nIt is registered with the login server now. The id cannot be "
            "changed afterwards.");
  confirmModal();
  ASSERT_TRUE(nw().created) << nw().msg;
  const json sent = writes().back()["body"]["spec"];
  // Empty optional texts and whole numbers are left out; on/off and
  // choices always go; the stages' end level goes as a number.
  EXPECT_EQ(sent, (json{{"world_id", "nw-test"},
                        {"name", "Newmoor"},
                        {"addr", "host.example:9000"},
                        {"max_players", 5000},
                        {"speed", "1"},
                        {"premium_min", 0},
                        {"tutorial", true},
                        {"dormant_days", 30},
                        {"max_castles", 0},
                        {"peace_hours", 72}}));
  EXPECT_FALSE(writes().back()["body"].contains("build"));
  EXPECT_EQ(js((*nw().created)["key"]).rfind("wk_", 0), 0u);
  shotAs("newworld-created");

  press("nw.toworlds");
  ASSERT_TRUE(idle());
  EXPECT_EQ(console().tab, tabWorlds);
  EXPECT_FALSE(nw().created);  // the key went with the page
  EXPECT_EQ(worlds().sel, "nw-test");
  bool listed = false;
  for (auto& w : worlds().list)
    if (js(w["id"]) == "nw-test") listed = w.value("paused", false);
  EXPECT_TRUE(listed);
}

TEST_F(newWorldTest, LeavingTheTabTakesTheKeyAway) {
  const std::string key = createdKey();
  ASSERT_FALSE(HasFatalFailure());
  bool drawn = false;
  for (auto& [k, v] : kit.wrap) drawn = drawn || k.s.find(key) != std::string::npos;
  EXPECT_TRUE(drawn);
  console().openTab(tabUsers);
  EXPECT_FALSE(nw().created);
  for (auto& [k, v] : kit.wrap) EXPECT_EQ(k.s.find(key), std::string::npos);
}

TEST_F(newWorldTest, TheKeyIsHiddenUnderTheSwitchAndGoesFromTheCacheWithTheNextWorld) {
  const std::string key = createdKey();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_FALSE(key.empty());
  auto holds = [](const std::string& part) {
    for (auto& [k, v] : kit.wrap)
      if (k.s.find(part) != std::string::npos) return true;
    return false;
  };
  console().hide = true;
  kit.wrap.clear();
  frame();
  shotAs("newworld-created-hidden");
  // With "Hide confidential" on, the key line shows only that it is hidden.
  expectDrawn({"World created: Newmoor", "[hidden]", "Steps", "1. Install the world program.", "Command",
               "qmworld --world nw-test --data /srv/quellmarch/nw-test", "Save to a file", "Make another world",
               "Go to the Worlds list"});
  EXPECT_EQ(drawnText().find(key), std::string::npos);
  EXPECT_FALSE(holds(key));
  EXPECT_TRUE(holds("The world key. It is shown ONCE"));
  bool shownHidden = false;
  for (auto& [k, v] : kit.wrap) shownHidden = shownHidden || k.s == "[hidden]";
  EXPECT_TRUE(shownHidden);
  console().hide = false;
  frame();
  EXPECT_TRUE(holds(key));
  press("nw.another");
  EXPECT_FALSE(nw().created);
  EXPECT_FALSE(holds(key));
}

TEST_F(newWorldTest, OnlyASuperAdminMakesWorlds) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  console().openTab(tabNewWorld);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(nw().opt);
  EXPECT_EQ(nw().err, "This needs full staff rights.");
  // A forged create is refused by the server as well.
  bool refused = false;
  console().call("POST", "/api/admin/worlds", json{{"spec", {{"world_id", "forged"}, {"name", "F"}, {"addr", "h:1"}}}},
                 [&](adminReply r) { refused = !r && adminError(r.error()) == "Only a SuperAdmin makes worlds."; });
  ASSERT_TRUE(idle());
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace qm::desk
