// The castle, work-site, training, queue and activity sections against the
// local test peer as ada: the orders go out, the peer checks and answers
// them, and the column shows what came back, on the peer's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/orders/activity.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/queues.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/kit/state.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class queuesPeer : public testing::playPeerTest {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installOrders();
    playPeerTest::SetUp();
    g.w = 1280, g.h = 1600;
    enter("w1", "ada", testing::kAdaPassword, [&] { return scene_->cat && scene_->m->Get(5003); });
    kit.recording = true;
  }
  void TearDown() override {
    resetPlayHooks();
    playPeerTest::TearDown();
  }
  // One frame of the side panel with id selected; a click at the middle of
  // a label drawn last frame when one is given.
  void show(int64_t id, const std::string& clickOn = "") {
    scene_->sel = id;
    int x = -100, y = -100;
    if (!clickOn.empty()) {
      ASSERT_TRUE(kit.noted.contains(clickOn)) << clickOn;
      const rect r = kit.noted[clickOn];
      x = int(r.x + r.w / 2), y = int(r.y + r.h / 2);
    }
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(g.w, g.h);
      if (!clickOn.empty()) clickAt(x, y);
      drawSideBody(*scene_, g, img, 0);
      endFrame();
    });
  }
  // Frames until cond holds.
  bool showUntil(int64_t id, const std::function<bool()>& cond) {
    return pump([&] {
      show(id);
      return cond();
    });
  }
  int sentOps(const std::string& op) const {
    int n = 0;
    for (const std::string& m : peer_->world()->received()) n += json::parse(m, nullptr, false).value("op", "") == op;
    return n;
  }
  bool shown(const std::string& label) const { return kit.noted.contains(label); }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "orders/" + name); }
  Image img = Image();
};

TEST_F(queuesPeer, AWorkerAndASettlerAreTrainedAndTheQueueCountsOnThePeersClock) {
  peer::WorldServer& w = *peer_->world();
  ASSERT_TRUE(w.patchPlayer("w1", 1001, {{"food", 9000}, {"iron", 9000}, {"gold", 9000}, {"wood", 9000}, {"max_castles", 20}}));
  ASSERT_TRUE(w.change("research", {{"id", 5001}, {"techs", {5, 6}}}));
  // The peer's clock runs 10 minutes ahead of ours.
  advanceClock(600000);
  show(5001);
  // Sent with the first draw; the peer may take a moment to read it.
  ASSERT_TRUE(pump([&] { return sentOps("queue") >= 1; })) << "the queue is read at once";
  EXPECT_EQ(sentOps("queue"), 1);
  ASSERT_TRUE(showUntil(5001, [&] { return ordersOf(*scene_).queues[5001].answered; }));
  EXPECT_NEAR(double(scene_->m->Skew()), 600000, 10000);
  ASSERT_TRUE(showUntil(5001, [&] { return scene_->player() && scene_->player()->Food == 9000; }));

  show(5001);
  show(5001, "Lumberjack (4, 1 idle)");
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "Training a lumberjack."; }));
  // The order marked the queue stale: read again at the next draw, and then
  // the job counts down from its own minute on the peer's clock.
  ASSERT_TRUE(showUntil(5001, [&] { return shown("Training Queue (1 / 2)"); }));
  bool ticking = false;
  for (const auto& [label, at] : kit.noted) ticking = ticking || label.starts_with("1. Lumberjack  ");
  EXPECT_TRUE(ticking);
  EXPECT_NE(queueStatusText(*scene_, *scene_->m->Get(5001)), "");
  const std::string status = queueStatusText(*scene_, *scene_->m->Get(5001));
  EXPECT_TRUE(status.starts_with("Training: ")) << status;
  EXPECT_TRUE(status.find("remaining") != std::string::npos) << "not 10 minutes past: " << status;

  show(5001, "Settler (founds a new castle)");
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "A settler is on its way."; }));
  ASSERT_TRUE(showUntil(5001, [&] { return shown("Training Queue (2 / 2)"); }));
  shot(img, "column-castle-peer");
  EXPECT_EQ(w.entity(5001).value("queue", 0), 2);

  // While shown, the queue is read again about every 4 s.
  const int reads = sentOps("queue");
  ASSERT_TRUE(pump([&] {
    show(5001);
    return sentOps("queue") > reads;
  }));
}

TEST_F(queuesPeer, AFourthSawmillWorkerBarracksReasonsAndAKingThatAsksFirst) {
  peer::WorldServer& w = *peer_->world();
  show(5003);
  ASSERT_TRUE(showUntil(5003, [&] { return shown("Workers: 3 of 5"); }));
  show(5003, "+1");
  ASSERT_TRUE(pump([&] { return scene_->toast.text == "4 lumberjacks at work."; }));
  EXPECT_EQ(w.entity(5003).value("workers", 0), 4);
  ASSERT_TRUE(showUntil(5003, [&] { return shown("Workers: 4 of 5"); }));
  shot(img, "column-worksite-peer");

  // The barracks: the pikeman (tier 2) needs its drill; nothing is sent for it.
  ASSERT_TRUE(showUntil(5002, [&] { return shown("Spearman (tier 2)"); }));
  const int trains = sentOps("train");
  show(5002, "Spearman (tier 2)");
  drainFor(300ms);
  EXPECT_EQ(sentOps("train"), trains);

  // Kings: a question first, then 1000 gold and 1100 for the next.
  ASSERT_TRUE(w.patchPlayer("w1", 1001, {{"gold", 5000}}));
  ASSERT_TRUE(w.change("research", {{"id", 5001}, {"techs", {5, 6}}}));
  ASSERT_TRUE(showUntil(5001, [&] { return scene_->player()->Gold == 5000 && shown("Human King"); }));
  for (int64_t price : {1000, 1100}) {
    ASSERT_TRUE(w.change("done", {{"id", 5001}, {"jobs", json::array()}, {"queue", 0}}));
    ASSERT_TRUE(showUntil(5001, [&] { return scene_->m->Get(5001)->Queue == 0 && shown("Human King"); }));
    const int64_t gold = scene_->player()->Gold;
    show(5001, "Human King");
    ASSERT_TRUE(scene_->dlg);
    EXPECT_EQ(scene_->dlg->title, "Train a king?");
    if (price == 1000) shot(img, "column-king-peer");
    scene_->dlg->buttons[0].fn();
    scene_->dlg.reset();
    ASSERT_TRUE(pump([&] { return scene_->toast.text == "Training a Human King."; }));
    ASSERT_TRUE(pump([&] { return scene_->player()->Gold == gold - price; })) << price;
    scene_->toast.text.clear();
  }
}

TEST_F(queuesPeer, ActivityShowsForAdasOwnThingsOnly) {
  ASSERT_TRUE(showUntil(5003, [&] {
    for (const auto& [label, at] : kit.noted)
      if (label.ends_with("  Raided by mira.")) return true;
    return false;
  }));
  shot(img, "activity-log-peer");
  game::Entity theirs = *scene_->m->Get(5003);
  theirs.Owner = 1003;
  EXPECT_FALSE(canReadActivity(*scene_, theirs));
  peer_->world()->keepActivity(false);
  ordersOf(*scene_).act.at -= 11s;
  ASSERT_TRUE(showUntil(5003, [&] { return shown("Activity is not being kept in this world."); }));
}

}  // namespace
}  // namespace qm::desk
