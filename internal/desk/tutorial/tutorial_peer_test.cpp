// The tutorial against the local peer's world side over loopback: a new
// player ("learner") from the greeting to the farewell through the first
// fight, a restart, a skip, a refused creature and a stray press.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "internal/desk/buildings/placement.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/tutorial/steps.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kLearnerPassword = "a new player arrives";
constexpr uint64_t kLearner = 1011;

class tutorialPeer : public testing::playPeerTest {
 protected:
  std::vector<std::string> logged;
  void SetUp() override {
    playPeerTest::SetUp();
    resetPlayHooks();
    installTutorial();
    tutOn = false;
    tutMarks.clear();
    tutLog = [this](std::string_view l) { logged.emplace_back(l); };
  }
  void TearDown() override {
    tutLog = nullptr;
    tutOn = false;
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  void come() {
    g.current.reset();
    g.retired.clear();
    enter("w1", "learner", kLearnerPassword, [&] { return scene_->cat != nullptr; });
  }
  std::string key() {
    const tutStep* st = tutStepNow(*scene_);
    return st ? st->key : std::string();
  }
  tutorialRun& t() { return tutOf(*scene_); }
  // Runs the scene until the step is current and entered (the quest poll too).
  bool at(const std::string& k) {
    return pump([&] {
      tickQuests(*scene_);
      return key() == k && t().entered;
    });
  }
  std::vector<std::string> steps() {
    std::vector<std::string> out;
    for (const auto& [who, text] : peer_->world()->tutorialSteps())
      if (who == kLearner) out.push_back(text);
    return out;
  }
  // Does what the current step asks, as the player would.
  void play(const std::string& k) {
    SCOPED_TRACE(k);
    playScene& s = *scene_;
    const std::string role = k.substr(0, k.find('.'));
    const std::string r = role == "mil" ? t().view.Military : role;
    const std::string what = k.find('.') == std::string::npos ? k : k.substr(k.find('.') + 1);
    if (k == "welcome" || k == "intro" || what == "done" || k == "mil.warn" || k == "bar" || k == "social" ||
        k == "menu" || k == "goodbye") {
      tutAdvance(s);
    } else if (what == "menu") {
      auto o = buildObject(s, r);
      ASSERT_TRUE(o);
      buildOf(s).buildSel = *o;
    } else if (what == "spot") {
      ASSERT_TRUE(pump([&] { return t().spots.contains(r); }));
      const tutSpot sp = t().spots.at(r);
      sendBuild(s, *buildObject(s, r), int32_t(sp.X), int32_t(sp.Y));
    } else if (what == "claim" || what == "claimw") {
      const std::string id = tutStepNow(s)->quest(s);
      ASSERT_TRUE(pump([&] {
        tickQuests(s);
        return tutQuestState(s, id) == "complete" && t().claimSeen.contains(id);
      })) << id;
      claimQuest(s, id);
    } else if (what == "select") {
      slot(playHook.tutPicked, s);
      s.sel = tutBuilding(s, r)->ID;
    } else if (what == "assign") {
      auto b = tutBuilding(s, r);
      ASSERT_TRUE(b);
      s.command("workers", {{"entity", b->ID}, {"n", t().goal}}, {});
    } else if (k == "mil.train") {
      tutTrain(s, *tutBuilding(s, r));
    } else if (k == "mil.unit") {
      ASSERT_TRUE(pump([&] { return t().unitID != 0 && s.m->Get(t().unitID); }));
      slot(playHook.tutPicked, s);
      s.sel = t().unitID;
    } else if (k == "mil.move") {
      ASSERT_TRUE(pump([&] { return t().foe && s.m->Get(t().unitID); }));
      sendMove(s, int(t().foe->StandX), int(t().foe->StandY), false, false, false, *s.m->Get(t().unitID));
    } else if (k == "mil.attack") {
      peer_->world()->finishMoves();
      ASSERT_TRUE(pump([&] { return tutArrived(s) && t().foeID != 0; }));
      s.command("attack", {{"entity", t().unitID}, {"target", t().foeID}}, {});
    } else {
      FAIL() << "no play for " << k;
    }
  }
};

TEST_F(tutorialPeer, ANewPlayerFromTheGreetingToTheFarewellThroughTheFight) {
  come();
  ASSERT_TRUE(at("welcome"));
  const std::vector<std::string> table = [&] {
    std::vector<std::string> k;
    for (const auto& st : t().steps) k.push_back(st.key);
    return k;
  }();
  ASSERT_EQ(table.size(), 35u);
  for (size_t i = 0; i < table.size(); ++i) {
    ASSERT_TRUE(at(table[i])) << "stuck before " << table[i] << " at " << key();
    play(table[i]);
    if (HasFatalFailure()) return;
    if (table[i] == "sawmill.menu") {
      // A restart resumes at the step the server holds.
      ASSERT_TRUE(pump([&] { return key() == "sawmill.spot"; }));
      ASSERT_TRUE(pump([&] { return steps().size() == 3; }));
      come();
      ASSERT_TRUE(at("sawmill.spot"));
      EXPECT_EQ(t().idx, 3);
      ++i;
      play(table[i]);
    }
  }
  ASSERT_TRUE(pump([&] { return t().finished && steps().size() >= table.size(); }))
      << ::testing::PrintToString(steps());
  // Every step reached was reported once, then the end; orders on the link
  // may overtake one another, so the reports are compared by their number.
  std::vector<std::string> want, got = steps();
  for (size_t i = 1; i < table.size(); ++i) want.push_back("step " + std::to_string(i));
  want.push_back("done");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "done");
  auto number = [](const std::string& t) { return t == "done" ? 1000000 : std::stoi(t.substr(5)); };
  std::sort(got.begin(), got.end(), [&](const auto& a, const auto& b) { return number(a) < number(b); });
  EXPECT_EQ(got, want);
  EXPECT_EQ(t().view.State, "done");
  EXPECT_TRUE(t().foeFailed == false);
  come();
  ASSERT_TRUE(pump([&] { return t().built; }));
  EXPECT_EQ(t().view.State, "done");
  EXPECT_FALSE(tutStepNow(*scene_));
}

TEST_F(tutorialPeer, SkipEndsItForGood) {
  come();
  ASSERT_TRUE(at("welcome"));
  tutAskSkip(*scene_);
  ASSERT_TRUE(scene_->dlg);
  scene_->dlg->buttons[0].fn();
  ASSERT_TRUE(pump([&] { return !steps().empty(); }));
  EXPECT_EQ(steps(), std::vector<std::string>{"skip"});
  come();
  ASSERT_TRUE(pump([&] { return t().built; }));
  EXPECT_EQ(t().view.State, "skipped");
  EXPECT_FALSE(tutOn);
}

TEST_F(tutorialPeer, ARefusedCreatureEndsTheFightWithoutAVictory) {
  peer_->world()->refuseOp("tutorial_ruined", "no_room", "world: there is no room for a Ruined creature");
  come();
  ASSERT_TRUE(at("welcome"));
  for (const char* k : {"mil.menu", "mil.spot", "mil.select", "mil.train"}) {
    // Straight to the fight: the server's step index is the client's to report.
    if (std::string(k) == "mil.menu")
      for (size_t i = 0; i < t().steps.size(); ++i)
        if (t().steps[i].key == k) t().idx = int(i), t().entered = false;
    ASSERT_TRUE(at(k)) << k << " " << key();
    play(k);
  }
  ASSERT_TRUE(at("mil.warn"));
  EXPECT_TRUE(t().foeFailed);
  const std::string text = tutStepNow(*scene_)->text(*scene_);
  EXPECT_EQ(text.find("Well done"), std::string::npos);
  EXPECT_TRUE(text.starts_with("No Ruined creature could be placed")) << text;
}

TEST_F(tutorialPeer, AStrayPressIsDroppedAndLogged) {
  come();
  ASSERT_TRUE(at("welcome"));
  tutAdvance(*scene_);
  ASSERT_TRUE(at("intro"));
  // One frame with a press on the map, away from the window.
  mouse = {300, 200};
  testing::tick([&] {
    Image img = canvas(g.w, g.h);
    clickAt(300, 200);
    scene_->draw(g, img);
    endFrame();
  });
  bool found = false;
  for (const auto& l : logged) found = found || l.starts_with("tutdiag click at 300,200 thrown away by the tutorial: step=intro");
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace qm::desk
