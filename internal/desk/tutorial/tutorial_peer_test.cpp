// The tutorial against the local peer's world side over loopback: a new
// player ("learner") from the greeting to the farewell through the first
// fight, a restart, a skip, a refused creature and a stray press.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/placement.h"
#include "core/game/catalog.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/play/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/install.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/quests/quests.h"
#include "internal/desk/tutorial/engine.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/desk/tutorial/veil.h"
#include "internal/lang/lang.h"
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
    // The end goes out at once and may overtake the last step's report,
    // which the world then refuses: every report is in before the end.
    if (i + 1 == table.size()) {
      ASSERT_TRUE(pump([&] { return steps().size() == table.size() - 1; }));
    }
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

// The lesson's buildings, placed on the spots the world suggests: the build
// menu's price and time are what the world charges (nothing, at once), and
// each building earns what its spot promised, so its production panel
// counts the same nodes and water.
TEST_F(tutorialPeer, TheLessonsBuildingsCostAndEarnWhatTheirSpotsSay) {
  come();
  ASSERT_TRUE(at("welcome"));
  playScene& s = *scene_;
  struct want {
    std::string role;
    int64_t nodes;  // what the world's map holds beside the spot
    bool water;
  };
  const std::vector<want> lesson = {
      {"sawmill", 3, false}, {"windmill", 2, true}, {"gold_mine", 1, false}, {"iron_mine", 1, false},
      {t().view.Military, 0, false}};
  for (const want& w : lesson) {
    SCOPED_TRACE(w.role);
    tutAskSpot(s, w.role);
    ASSERT_TRUE(pump([&] { return t().spots.contains(w.role); }));
    const tutSpot sp = t().spots.at(w.role);
    EXPECT_EQ(sp.Nodes, w.nodes);
    EXPECT_EQ(sp.Water, w.water);
    auto o = buildObject(s, w.role);
    ASSERT_TRUE(o);
    const game::Player before = *s.player();
    const auto [price, free] = buildPrice(s, *o, before);
    EXPECT_TRUE(free);
    EXPECT_EQ(buildTime(s, w.role, &before, free), lang::T("buildmenu.instant_the_first_of_its_kind"));
    sendBuild(s, *o, int32_t(sp.X), int32_t(sp.Y));
    ASSERT_TRUE(pump([&] { return tutBuilding(s, w.role).has_value(); }));
    game::Entity b = *tutBuilding(s, w.role);
    EXPECT_EQ(std::tuple(b.X, b.Y), std::tuple(int32_t(sp.X), int32_t(sp.Y)));
    EXPECT_EQ(b.ReadyAt, 0) << "finished at once";
    EXPECT_EQ(b.Bonus, sp.Nodes);
    EXPECT_EQ(b.Water, sp.Water);
    const auto me = s.player();
    EXPECT_EQ(std::tuple(me->Food, me->Wood, me->Iron, me->Gold),
              std::tuple(before.Food, before.Wood, before.Iron, before.Gold))
        << "nothing was charged";
    if (w.nodes == 0) continue;
    b.Workers = 1;
    const std::vector<prodRow> rows = productionRows(s, w.role, b);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].l, lang::T("production.s_beside_it", natureWord(game::SiteNode(w.role), w.nodes)));
    EXPECT_EQ(w.water, std::any_of(rows.begin(), rows.end(), [](const prodRow& r) { return r.k == prodRow::water; }));
  }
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

// A skip while a step report is unanswered, and the scene closes at once:
// the world still hears the skip.
TEST_F(tutorialPeer, ASkipReachesTheWorldWhenTheSceneClosesAtOnce) {
  come();
  ASSERT_TRUE(at("welcome"));
  tutAdvance(*scene_);
  tutAskSkip(*scene_);
  ASSERT_TRUE(scene_->dlg);
  scene_->dlg->buttons[0].fn();
  g.current.reset();
  g.retired.clear();
  scene_ = nullptr;
  auto has = [&](const std::string& text) {
    const auto got = steps();
    return std::find(got.begin(), got.end(), text) != got.end();
  };
  ASSERT_TRUE(drainUntil([&] { return has("skip"); })) << ::testing::PrintToString(steps());
  come();
  ASSERT_TRUE(pump([&] { return t().built; }));
  EXPECT_EQ(t().view.State, "skipped");
}

TEST_F(tutorialPeer, ARefusedCreatureEndsTheFight) {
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
  EXPECT_TRUE(text.starts_with("Well done, the Ruined creature is gone!")) << text;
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

// The first fight on the phone at 720 × 1280, played with taps as a player
// would: the troop, the card's Move button, the lit stand tile and the
// question's Move, then the card's Attack button, the creature and the
// question's Attack, and Next of the tutorial window. Every tap goes through
// the tutorial's rule that throws presses away.
class tutorialPhonePeer : public tutorialPeer {
 protected:
  Image img = Image();
  inputClock::time_point when = inputClock::now();
  int64_t finger = 0;

  void SetUp() override {
    tutorialPeer::SetUp();
    g.w = g.nw = 720;
    g.h = g.nh = 1280;
    g.cfg.Mobile = true;
    auto art = LoadAssets();
    ASSERT_TRUE(art) << art.error();
    g.assets = *art;
    phoneStyle = true;
    resetPlayHooks();
    installPlay();
    installOrders();
    installTutorial();
    playHook.chatCollapsed = [](playScene&) { return true; };
    touchMode = true;
    cursorPos = scaledCursor;
    rawCursor = inCursorPosition;
  }
  void TearDown() override {
    touchMode = false;
    touchGrabFn = nullptr;
    touch = {};
    cursorPos = scaledCursor;
    rawCursor = inCursorPosition;
    tutorialPeer::TearDown();
    phoneStyle = false;
  }
  // One frame of the whole scene, with the fingers down at p.
  void frame(std::vector<int64_t> ids, std::pair<int, int> p) {
    testing::tick([&] {
      while (auto f = g.events->take()) f();
      stepTouch(ids, [&](int64_t) { return p; }, when);
      captureClick();
      scene_->update(g);
      img = canvas(g.w, g.h);
      scene_->draw(g, img);
      endFrame();
    });
  }
  // Frames without a touch until done holds (the UI thread's posts run).
  bool frames(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      frame({}, {0, 0});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // A short tap at the logical point (the UI scale is 1 here).
  void tap(double x, double y) {
    const std::pair<int, int> p{int(x), int(y)};
    when += std::chrono::seconds(1);
    frame({++finger}, p);
    when += std::chrono::milliseconds(50);
    frame({}, p);
    when += std::chrono::milliseconds(20);
    frame({}, p);
  }
  void tapRect(rect r) { tap(r.x + r.w / 2, r.y + r.h / 2); }
  void tapCell(int64_t x, int64_t y) { tapRect(tutCell(*scene_, double(x), double(y))); }
  // The current step's click rectangles as last drawn hold this one.
  bool lit(rect want) {
    for (const rect& r : t().clicks)
      if (std::abs(r.x - want.x) < 0.5 && std::abs(r.y - want.y) < 0.5 && std::abs(r.w - want.w) < 0.5 &&
          std::abs(r.h - want.h) < 0.5)
        return true;
    return false;
  }
  std::string shown() { return tutStepNow(*scene_)->text(*scene_); }
  // The open question's first button (Move, or Attack).
  void answerQuestion() {
    ASSERT_TRUE(frames([&] { return scene_->dlg != nullptr; }));
    const dialog& d = *scene_->dlg;
    ASSERT_FALSE(d.buttons.empty());
    tapRect(layDialog(d, g.w, g.h, true).button(0, int(d.buttons.size())));
  }
};

TEST_F(tutorialPhonePeer, TheFirstFightIsPlayedToItsEndWithTaps) {
  come();
  ASSERT_TRUE(at("welcome"));
  for (size_t i = 0; i < t().steps.size(); ++i)
    if (t().steps[i].key == "mil.menu") t().idx = int(i), t().entered = false;
  for (const char* k : {"mil.menu", "mil.spot", "mil.select", "mil.train"}) {
    ASSERT_TRUE(at(k)) << k << " " << key();
    play(k);
  }
  ASSERT_TRUE(at("mil.unit"));
  playScene& s = *scene_;
  ASSERT_TRUE(frames([&] { return t().unitID != 0 && s.m->Get(t().unitID) && t().foe; }));
  const tutFoe foe = *t().foe;

  // The troop's tile is the one place to tap.
  auto troop = [&] { return *s.m->Get(t().unitID); };
  ASSERT_TRUE(frames([&] { return lit(tutCell(s, troop().X, troop().Y)); }));
  tapCell(troop().X, troop().Y);
  ASSERT_TRUE(frames([&] { return key() == "mil.move" && t().entered; }));
  EXPECT_EQ(s.sel, t().unitID);

  // The card's Move button, then the lit tile.
  ASSERT_TRUE(frames([&] { return phoneModeButton(s, g, "move").first; }));
  const rect move = phoneModeButton(s, g, "move").second;
  ASSERT_TRUE(frames([&] { return lit(move); })) << "the card's Move button is the place to tap";
  EXPECT_TRUE(shown().starts_with("To attack it, your ")) << shown();
  tapRect(move);
  ASSERT_EQ(phoneOf(s).pmode, "move");
  EXPECT_EQ(shown(), "Now tap the lit tile to send your troop there. It walks there at once, then press Move in the "
                     "question that appears.");
  ASSERT_TRUE(frames([&] { return lit(tutCell(s, double(foe.StandX), double(foe.StandY))); }));
  testing::saveShot(img, "tutorial/phone-fight-move");
  tapCell(foe.StandX, foe.StandY);
  answerQuestion();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(frames([&] { return key() == "mil.attack"; })) << "the troop walks: " << key();

  // Arrived: the card's Attack button, then the creature.
  peer_->world()->finishMoves();
  ASSERT_TRUE(frames([&] { return tutArrived(s) && phoneModeButton(s, g, "attack").first; }));
  const rect attack = phoneModeButton(s, g, "attack").second;
  ASSERT_TRUE(frames([&] { return lit(attack); })) << "the card's Attack button is the place to tap";
  EXPECT_TRUE(shown().starts_with("Now attack the Ruined creature: tap the Attack button")) << shown();
  tapRect(attack);
  ASSERT_EQ(phoneOf(s).pmode, "attack");
  EXPECT_EQ(shown(), "Now tap the Ruined creature, then press Attack in the question that appears.");
  ASSERT_TRUE(frames([&] { return lit(tutCell(s, double(foe.X), double(foe.Y))); }));
  testing::saveShot(img, "tutorial/phone-fight-attack");
  tapCell(foe.X, foe.Y);
  answerQuestion();
  if (HasFatalFailure()) return;

  // The creature is gone: the farewell of the fight, and Next goes on.
  ASSERT_TRUE(frames([&] { return key() == "mil.warn" && t().entered; })) << key();
  EXPECT_FALSE(t().foeFailed);
  EXPECT_TRUE(shown().starts_with("Well done, the Ruined creature is gone!"));
  ASSERT_TRUE(frames([&] { return t().winR.w > 0; }));
  const tutMetrics m = tutMetricsFor(g);
  const rect w = t().winR;
  tapRect({w.x + w.w - 116 - m.A, w.y + w.h - m.foot, 100 + m.A, m.rh});
  ASSERT_TRUE(frames([&] { return key() != "mil.warn"; }));
  EXPECT_TRUE(tutActive(s)) << "the tour after the fight";
}

}  // namespace
}  // namespace qm::desk
